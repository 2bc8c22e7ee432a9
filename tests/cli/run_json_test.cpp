// SPDX-License-Identifier: MIT
#include "ui/cli/run_json.h"

#include <gtest/gtest.h>

#include <cctype>

#include <nlohmann/json.hpp>

#include <vector>

#include "ui/cli/cli_options.h"
#include "update/string_table.h"
#include "update/version_text.h"

namespace zmr::cli {
namespace {

using nlohmann::json;

// Each case is the argument list after the program's name and what parsing it must give. "--js"
// counts as "--json", and a usage error keeps the object only when "--json" comes before the
// faulty argument: "--json --bogus" keeps it, "now --json" does not.
TEST(JsonOption, RunsTheUpdateOrGivesWayToHelpAndVersion) {
  const struct {
    std::vector<const char*> args;
    Command command;
    bool json;
    const char* error;
  } cases[] = {
      {{"--json"}, Command::kRun, true, ""},
      {{"--js"}, Command::kRun, true, ""},
      {{"--json", "--json"}, Command::kRun, true, ""},
      {{"--json", "--help"}, Command::kHelp, true, ""},
      {{"-V", "--json"}, Command::kVersion, false, ""},
      // A usage error still ends with the object when the options ask for it.
      {{"--json=1"},
       Command::kUsage,
       true,
       "zmr470-update-cli: option '--json' doesn't allow an argument"},
      {{"--json", "now"}, Command::kUsage, true, "zmr470-update-cli: extra operand 'now'"},
      {{"--json", "--bogus"},
       Command::kUsage,
       true,
       "zmr470-update-cli: unrecognized option '--bogus'"},
      {{"--bogus"}, Command::kUsage, false, "zmr470-update-cli: unrecognized option '--bogus'"},
      {{"now", "--json"}, Command::kUsage, false, "zmr470-update-cli: extra operand 'now'"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> args = c.args;
    // Puts the program's name first so the list reads as argv does; the arguments under test then
    // start at index 1.
    args.insert(args.begin(), "zmr470-update-cli");
    const Arguments parsed = ParseArguments(static_cast<int>(args.size()), args.data());
    // A failure names only the case's first argument, so cases that start alike need the other two
    // columns to tell them apart.
    EXPECT_EQ(parsed.command, c.command) << c.args[0];
    EXPECT_EQ(parsed.json, c.json) << c.args[0];
    EXPECT_EQ(parsed.error, c.error) << c.args[0];
  }
  EXPECT_NE(HelpText().find("--json"), std::string::npos);
}

// Builds a run that ended with IDS_SUCCESS and read all three DATA sets before and after. The
// tests below start from it and change one field at a time.
RunJson Finished() {
  RunJson run;
  run.exitStatus = 0;
  run.messageId = IDS_SUCCESS;
  run.title = "Success!";
  run.text = "This DATA was downloaded properly on printer.";
  run.reason = "Success";
  run.fields.beforeVersion = {"316B20", "318C20", "D10"};
  run.fields.beforeCheckSum = {"1A2B", "3C4D", "5E6F"};
  run.fields.afterVersion = {"316G21", "318C21", "D11"};
  run.fields.afterCheckSum = {"08A6", "AF7C", "EE03"};
  run.linkedDriverFolder = "/usr/lib/zmr470-update";
  run.loadedDriverFolder = "C:\\Program Files\\ZMR470";
  run.runLog = "/home/u/.local/state/zmr470-update/zmr470-update.log";
  return run;
}

TEST(RunJson, OneObjectOnOneLine) {
  const std::string text = FormatRunJson(Finished());
  // The first line break must be the last character, so the object fills exactly one line and
  // nothing follows it.
  ASSERT_EQ(text.find('\n'), text.size() - 1);
  const json object = json::parse(text);
  EXPECT_EQ(object["exit_status"], 0);
  EXPECT_EQ(object["message"]["id"], 2024);
  EXPECT_EQ(object["message"]["title"], "Success!");
  EXPECT_EQ(object["reason"], "Success");
  EXPECT_TRUE(object["step"].is_null());
  EXPECT_EQ(object["before"]["data1"]["version"], "316B20");
  // "DATA2(T)" is set nowhere in Finished, so FormatRunJson supplies the label itself.
  EXPECT_EQ(object["after"]["data2"]["label"], "DATA2(T)");
  EXPECT_EQ(object["after"]["data3"]["check_sum"], "EE03");
  EXPECT_EQ(object["driver_folders"]["ZUsbXpIf"], "C:\\Program Files\\ZMR470");
  EXPECT_EQ(object["tool"]["name"], "zmr470-update-cli");
  EXPECT_FALSE(object["tool"]["version"].get<std::string>().empty());

  // A run that read nothing and wrote no log, and a start-up failure without a message.
  RunJson early;
  early.exitStatus = 3;
  early.reason = "AlreadyRunning";
  const json nothing = json::parse(FormatRunJson(early));
  for (const char* key : {"message", "before", "after", "run_log"}) {
    EXPECT_TRUE(nothing[key].is_null()) << key;
  }
  EXPECT_TRUE(nothing["driver_folders"]["TUsbPrIf"].is_null());
  // Only what was read: the After fields of the DATA2 that failed stay out.
  RunJson part = Finished();
  // An empty string in slot 1 marks DATA2's After values as not read, so "after" must leave out
  // "data2" while keeping data1 and data3.
  part.fields.afterVersion = {"316G21", "", "D11"};
  part.fields.afterCheckSum = {"08A6", "", "EE03"};
  EXPECT_FALSE(json::parse(FormatRunJson(part))["after"].contains("data2"));
}

// Whatever the bytes, the object is valid JSON in plain ASCII, and one rule reads every text back
// to its bytes (\xNN is the byte NN): a text from the printer as the log writes it, the same in
// `version` and in `detail`; a path as UTF-8 where it is, with every other byte as \xNN.
std::string ReadBack(const std::string& text) {
  // Turns each "\x" followed by two hex digits back into its byte and copies every other character
  // as it stands. For example, "31\xC3\xA9C2" gives the bytes 31, C3, A9, C2.
  std::string bytes;
  for (size_t at = 0; at < text.size(); ++at) {
    // The check at + 3 < size makes sure both digits exist before they are read. A "\x" at the
    // very end is copied as plain text.
    if (text.compare(at, 2, "\\x") == 0 && at + 3 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[at + 2])) &&
        std::isxdigit(static_cast<unsigned char>(text[at + 3]))) {
      bytes += static_cast<char>(std::stoi(text.substr(at + 2, 2), nullptr, 16));
      // Together with the loop's ++at, this skips the four characters of "\xNN".
      at += 3;
    } else {
      bytes += text[at];
    }
  }
  return bytes;
}

// A printer text escapes every byte from 0x80 up, and every backslash, as \xNN. A path keeps valid
// UTF-8 and a control byte as they are; there, only a backslash that would read as "\x" becomes
// \x5C ("C:\x41\b" keeps its "\b").
TEST(RunJson, EveryTextWrittenOneReversibleWay) {
  const struct {
    const char* name;
    std::string bytes;
    const char* asVersion;  // as the printer's text, in `version`
    const char* asPath;     // as a path, in `run_log`
  } cases[] = {
      {"not UTF-8",
       "\xff\xfe"
       "D20",
       "\\xFF\\xFED20", "\\xFF\\xFED20"},
      {"UTF-8",
       "31\xc3\xa9"
       "C2",
       "31\\xC3\\xA9C2",
       "31\xc3\xa9"
       "C2"},
      {"a control", std::string("D\x01\x80", 3), "D\\x01\\x80", "D\x01\\x80"},
      {"a backslash", "C:\\x41\\b", "C:\\x5Cx41\\x5Cb", "C:\\x5Cx41\\b"},
      {"a cut sequence", "\xe3\x81", "\\xE3\\x81", "\\xE3\\x81"},
      {"a surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunJson run = Finished();
    run.fields.beforeVersion = {c.bytes, "", ""};
    run.fields.beforeCheckSum = {"1A2B", "", ""};
    run.detail = "DATA1 " + EscapedText(c.bytes);
    run.runLog = c.bytes;
    const std::string text = FormatRunJson(run);
    // Control bytes kept in the path reach the text only in JSON's own escaped form, so every
    // character stays below 0x80.
    for (const char ch : text) EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << text;
    const json object = json::parse(text);
    EXPECT_EQ(object["before"]["data1"]["version"], c.asVersion);
    EXPECT_EQ(object["detail"], std::string("DATA1 ") + c.asVersion);
    EXPECT_EQ(object["run_log"], c.asPath);
    // Both forms must read back to the original bytes through the one ReadBack rule.
    EXPECT_EQ(ReadBack(object["before"]["data1"]["version"]), c.bytes);
    EXPECT_EQ(ReadBack(object["run_log"]), c.bytes);
  }
}

// A message shown in Japanese is rebuilt in English, with the DATA1 line added when the fields
// hold one. A message already shown in English keeps its shown text, "..." here.
TEST(RunJson, TheClosingMessageInEnglish) {
  DisplayFields fields;
  fields.beforeVersion[0] = "316D20";
  fields.beforeCheckSum[0] = "1A2B";
  const Message japanese{IDS_NOT_APPLICABLE, "...", MessageTitle::kVersionCheck,
                         MessageIcon::kInformation};
  EXPECT_EQ(EnglishText(japanese, platform::Language::kJapanese, fields),
            "This program is not applicable on this printer.\nDATA1(M) : 316D20 / 1A2B");
  const Message failed{IDS_FAILED, "...", MessageTitle::kError, MessageIcon::kWarning};
  EXPECT_EQ(EnglishText(failed, platform::Language::kJapanese, fields),
            LoadString(IDS_FAILED, platform::Language::kEnglish));
  EXPECT_EQ(EnglishText(failed, platform::Language::kEnglish, fields), "...") << "as shown";
}

// Returns what comes before the last "/" or "\". A file at the root gives "/", a bare name gives
// ".", and an empty path gives an empty folder.
TEST(RunJson, FolderOfALibrary) {
  EXPECT_EQ(FolderOf("/usr/lib/x86_64-linux-gnu/zmr470-update/libTUsbPrIf.so"),
            "/usr/lib/x86_64-linux-gnu/zmr470-update");
  EXPECT_EQ(FolderOf("C:\\Program Files\\ZMR470\\TUsbPrIf.dll"), "C:\\Program Files\\ZMR470");
  EXPECT_EQ(FolderOf("/libTUsbPrIf.so"), "/");
  EXPECT_EQ(FolderOf("TUsbPrIf.dll"), ".");
  EXPECT_EQ(FolderOf(""), "");
}

}  // namespace
}  // namespace zmr::cli
