// SPDX-License-Identifier: MIT
// The ZMR470_SIM settings.
#include "sim/sim_env.h"

#include <gtest/gtest.h>

#include <functional>

namespace zmr::sim {
namespace {

// Each text is parsed into a fresh SimConfig and must raise no problem. Hex checksums take either
// case (08a6 is 0x08A6), a version may come without a checksum, "busy=forever" sets staysBusy,
// bare words like "second" set a flag, "reenum" sets offBusMs as "offbus" does, "fault=" takes a
// comma list, and "fault=noprinter" zeroes both printer counts.
TEST(SimEnvTest, SettingsTable) {
  using Check = std::function<bool(const SimConfig&)>;
  const struct {
    const char* text;
    Check check;
  } cases[] = {
      {"listed=0 indexed=2 others=3",
       [](const SimConfig& c) { return c.listed == 0 && c.indexed == 2 && c.others == 3; }},
      {"data1=316A25:08a6 data2=318C21 data3=D11:EE03",
       [](const SimConfig& c) {
         return c.printer.data1Version == "316A25" && c.printer.data1CheckSum == 0x08A6 &&
                c.printer.data2Version == "318C21" && c.printer.data3Version == "D11" &&
                c.printer.data3CheckSum == 0xEE03;
       }},
      {"busy=3000", [](const SimConfig& c) { return c.printer.busyMs == 3000; }},
      {"busy=forever", [](const SimConfig& c) { return c.printer.staysBusy; }},
      {"printing=2 error=12 second",
       [](const SimConfig& c) {
         return !c.printer.unit1Printing && c.printer.unit2Printing && c.printer.unit1Error &&
                c.printer.unit2Error && c.printer.secondUnit;
       }},
      {"offbus=250", [](const SimConfig& c) { return c.printer.offBusMs == 250; }},
      {"speed=0 reenum=250 newpath",
       [](const SimConfig& c) {
         return c.printer.bytesPerSecond == 0 && c.printer.offBusMs == 250 &&
                c.newPathAfterModeSwitch;
       }},
      {"fault=reopen,vendorid fault=badversion,statustype,shortstatus",
       [](const SimConfig& c) {
         return !c.printer.backOnBus && c.vendorIdRefused && c.printer.badVersionHeader &&
                c.printer.wrongStatusType && c.printer.statusShortBy == 16;
       }},
      {"fault=noprinter", [](const SimConfig& c) { return c.listed == 0 && c.indexed == 0; }},
      {"nopipe=indexed:01@1 nopipe=PIPE00",
       [](const SimConfig& c) {
         // "indexed:01@1" becomes Via::kIndexed, pipe "PIPE01", after 1; a bare pipe name means
         // Via::kAny.
         return c.openFaults.size() == 2 && c.openFaults[0].via == OpenFault::Via::kIndexed &&
                c.openFaults[0].pipe == "PIPE01" && c.openFaults[0].after == 1 &&
                c.openFaults[1].via == OpenFault::Via::kAny && c.openFaults[1].pipe == "PIPE00";
       }},
      {"failwrite=x1b666574",
       [](const SimConfig& c) {
         // After 'x' the hex digits are the prefix bytes a write must start with; without a
         // trailing '+' the fault does not repeat.
         const Fault& f = c.printer.faults.at(0);
         return f.match == Fault::Match::kPrefix && f.effect == Fault::Effect::kFail &&
                f.prefix == std::vector<uint8_t>{0x1B, 0x66, 0x65, 0x74} && !f.repeat;
       }},
      {"shortwrite=p7:100",
       [](const SimConfig& c) {
         const Fault& f = c.printer.faults.at(0);
         // "p7:100" matches the seventh block of data type 'p' and cuts it to 100 bytes; in "f3+"
         // below, the '+' makes the fault repeat.
         return f.match == Fault::Match::kBlock && f.dataType == 'p' && f.nth == 7 &&
                f.effect == Fault::Effect::kShort && f.bytes == 100;
       }},
      {"slow=f3+:121000",
       [](const SimConfig& c) {
         const Fault& f = c.printer.faults.at(0);
         return f.match == Fault::Match::kBlock && f.dataType == 'f' && f.nth == 3 && f.repeat &&
                f.effect == Fault::Effect::kSlow && f.delayMs == 121000;
       }},
      {"corruptwrite=t2:5 corruptread=x23",
       [](const SimConfig& c) {
         const auto& f = c.printer.faults;
         return f.size() == 2 && f[0].effect == Fault::Effect::kCorrupt && f[0].dataType == 't' &&
                f[0].nth == 2 && f[0].bytes == 5 && f[1].direction == Fault::Direction::kRead &&
                f[1].match == Fault::Match::kPrefix && f[1].bytes == 0;
       }},
      {"failread=2 shortread=1:40",
       [](const SimConfig& c) {
         const auto& f = c.printer.faults;
         return f.size() == 2 && f[0].direction == Fault::Direction::kRead && f[0].nth == 2 &&
                f[1].effect == Fault::Effect::kShort && f[1].bytes == 40;
       }},
      {"erase=12000 reply=1500 refuse=tf asleep=0 fulltrace",
       [](const SimConfig& c) {
         return c.printer.eraseMs == 12000 && c.printer.versionReplyMs == 1500 &&
                c.printer.refusedTransfers == "tf" && !c.printer.asleepUntilWake && c.traceAllBytes;
       }},
      {"speed=1000 speed=60000000 busy=60000 slow=p1:300000",
       [](const SimConfig& c) {
         // When a key repeats the later value wins; 60000000 bytes per second, 60000 ms busy and a
         // 300000 ms delay are accepted.
         return c.printer.bytesPerSecond == 60000000 && c.printer.busyMs == 60000 &&
                c.printer.faults.at(0).delayMs == 300000;
       }},
      {"downloadmode=pt",
       [](const SimConfig& c) { return c.printer.erasedInDownloadMode == "pt"; }},
      {"  id=USB\\VID_04CB&PID_5006  path=/dev/sim0 ",
       [](const SimConfig& c) {
         // Leading, trailing and doubled spaces between settings are skipped.
         return c.printerDeviceId == "USB\\VID_04CB&PID_5006" && c.printerDevicePath == "/dev/sim0";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SimConfig config;
    std::vector<std::string> problems;
    ParseSimSettings(c.text, config, problems);
    // gtest streams the message only on failure, so front() runs only when problems is not empty.
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_TRUE(c.check(config));
  }
}

// Each unusable setting is reported verbatim and in order, and the good ones among them still
// apply.
TEST(SimEnvTest, UnusableSettingsAreReportedAndIgnored) {
  SimConfig config;
  std::vector<std::string> problems;
  ParseSimSettings(
      "colour=red listed=x data1= busy=-1 printing=3 failwrite=0 failwrite=q1 shortwrite=x1 "
      "failread=p1 slow=3 fault=melt nopipe=PIPE02 vid=12345 indexed=2",
      config, problems);
  EXPECT_EQ(problems,
            (std::vector<std::string>{"colour=red", "listed=x", "data1=", "busy=-1", "printing=3",
                                      "failwrite=0", "failwrite=q1", "shortwrite=x1", "failread=p1",
                                      "slow=3", "fault=melt", "nopipe=PIPE02", "vid=12345"}));
  EXPECT_EQ(config.indexed, 2);  // the good one still counts
  EXPECT_EQ(config.listed, SimConfig{}.listed);
  EXPECT_TRUE(config.printer.faults.empty());
}

// A setting that is reported as ignored leaves nothing of itself behind, and numbers stay
// within what a device could do.
TEST(SimEnvTest, SettingsTakeWholeOrNotAtAll) {
  // Each text must be reported alone and change none of the fields checked below:
  // "fault=reopen,bogus" must not clear backOnBus even though "reopen" is valid, and numbers
  // outside what is accepted elsewhere (speed from 1000 to 60000000, 60000 ms for busy, offbus and
  // erase, 300000 ms for slow) are refused. "refuse=pp" names a type twice, and an empty or
  // unknown download-mode letter is refused.
  const char* refused[] = {
      "data1=316G21:zz",
      "data1=316G21X",
      "data3=D110",
      "fault=reopen,bogus",
      "fault=badversion,",
      "speed=1",
      "speed=999",
      "speed=60000001",
      "slow=1:4294967295",
      "slow=p7:300001",
      "busy=60001",
      "offbus=60001",
      "reenum=4294967295",  // offbus= under its former name
      "erase=60001",
      "reply=x",
      "refuse=x",
      "refuse=pp",
      "downloadmode=",
      "downloadmode=px",
      "shortwrite=3:2000000",
  };
  // The baseline here is a plain SimConfig, not EnvironmentDefaults.
  const SimConfig defaults;
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    SimConfig config;
    std::vector<std::string> problems;
    ParseSimSettings(text, config, problems);
    EXPECT_EQ(problems, std::vector<std::string>{text});
    EXPECT_EQ(config.printer.data1Version, defaults.printer.data1Version);
    EXPECT_EQ(config.printer.data1CheckSum, defaults.printer.data1CheckSum);
    EXPECT_EQ(config.printer.data3Version, defaults.printer.data3Version);
    EXPECT_TRUE(config.printer.backOnBus);
    EXPECT_FALSE(config.printer.badVersionHeader);
    EXPECT_EQ(config.printer.bytesPerSecond, defaults.printer.bytesPerSecond);
    EXPECT_EQ(config.printer.busyMs, defaults.printer.busyMs);
    EXPECT_EQ(config.printer.offBusMs, defaults.printer.offBusMs);
    EXPECT_EQ(config.printer.eraseMs, defaults.printer.eraseMs);
    EXPECT_EQ(config.printer.versionReplyMs, defaults.printer.versionReplyMs);
    EXPECT_TRUE(config.printer.refusedTransfers.empty());
    EXPECT_TRUE(config.printer.faults.empty());
  }
}

// Of two settings of the same key the later wins whole; what it leaves unsaid is as before any
// setting. The settings that add a fault add up.
TEST(SimEnvTest, ALaterSettingOfTheSameKeyWins) {
  // Each case starts from EnvironmentDefaults, so a setting that repeats a key without saying
  // everything falls back to these values: "data1=316D20" after "data1=316G21:08A6" brings back
  // the default checksum instead of keeping 08A6.
  const SimConfig defaults = EnvironmentDefaults();
  using Check = std::function<bool(const SimConfig&)>;
  const struct {
    const char* text;
    Check check;
  } cases[] = {
      {"busy=forever busy=0",
       [](const SimConfig& c) { return !c.printer.staysBusy && c.printer.busyMs == 0; }},
      {"busy=0 busy=forever", [](const SimConfig& c) { return c.printer.staysBusy; }},
      {"fault=busy busy=2000",
       [](const SimConfig& c) { return !c.printer.staysBusy && c.printer.busyMs == 2000; }},
      {"busy=forever busy=x", [](const SimConfig& c) { return c.printer.staysBusy; }},
      {"listed=3 listed=0", [](const SimConfig& c) { return c.listed == 0; }},
      {"fault=noprinter listed=1", [](const SimConfig& c) { return c.listed == 1; }},
      {"data1=316G21:08A6 data1=316D20",
       [&](const SimConfig& c) {
         return c.printer.data1Version == "316D20" &&
                c.printer.data1CheckSum == defaults.printer.data1CheckSum;
       }},
      {"data3=D11:EE03 data3=D12:0001",
       [](const SimConfig& c) {
         return c.printer.data3Version == "D12" && c.printer.data3CheckSum == 0x0001;
       }},
      {"printing=12 printing=2",
       [](const SimConfig& c) { return !c.printer.unit1Printing && c.printer.unit2Printing; }},
      {"refuse=pt refuse=f", [](const SimConfig& c) { return c.printer.refusedTransfers == "f"; }},
      {"speed=0 speed=1000 offbus=10 reenum=20 erase=1 erase=2 reply=1 reply=2",
       [](const SimConfig& c) {
         return c.printer.bytesPerSecond == 1000 && c.printer.offBusMs == 20 &&
                c.printer.eraseMs == 2 && c.printer.versionReplyMs == 2;
       }},
      {"fulltrace newpath second asleep=0 fulltrace=0 newpath=0 second=0 asleep=1",
       [](const SimConfig& c) {
         return !c.traceAllBytes && !c.newPathAfterModeSwitch && !c.printer.secondUnit &&
                c.printer.asleepUntilWake;
       }},
      {"replay=/a replay=/b id=A id=B path=/x path=/y vid=1 vid=2",
       [](const SimConfig& c) {
         return c.replayFile == "/b" && c.printerDeviceId == "B" && c.printerDevicePath == "/y" &&
                c.vendorId == 2;
       }},
      // Faults add up.
      {"fault=reopen fault=badversion nopipe=PIPE00 nopipe=PIPE01 failwrite=1 failread=2",
       [](const SimConfig& c) {
         return !c.printer.backOnBus && c.printer.badVersionHeader && c.openFaults.size() == 2 &&
                c.printer.faults.size() == 2;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SimConfig config = EnvironmentDefaults();
    std::vector<std::string> problems;
    ParseSimSettings(c.text, config, problems);
    // Only a case containing "=x" ("busy=x") should raise a problem.
    EXPECT_EQ(problems.empty(), std::string(c.text).find("=x") == std::string::npos);
    EXPECT_TRUE(c.check(config));
  }
}

// What the notice of an ignored setting quotes comes from the environment: no byte of it
// reaches the terminal as a control character.
TEST(SimEnvTest, TheNoticeOfAnIgnoredSettingEscapesWhatItQuotes) {
  // The notice names the variable and quotes the setting.
  EXPECT_EQ(IgnoredSettingNotice("colour=red"), "ZMR470_SIM: ignoring \"colour=red\"");
  // Control bytes, the backslash, DEL and bytes of 0x80 and above become \x with two uppercase hex
  // digits, so ESC prints as \x1B and '\' as \x5C; printable bytes such as '[' pass unchanged.
  EXPECT_EQ(IgnoredSettingNotice("busy=\x1b[2J\r\x07x\\y\x7f\xff"),
            "ZMR470_SIM: ignoring \"busy=\\x1B[2J\\x0D\\x07x\\x5Cy\\x7F\\xFF\"");
}

}  // namespace
}  // namespace zmr::sim
