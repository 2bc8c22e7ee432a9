// SPDX-License-Identifier: MIT
#include "ui/cli/cli_options.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

#include "tests/cli/documented_exit_statuses.h"
#include "update/string_table.h"

namespace zmr::cli {
namespace {

// Puts the program's name in front of the options, so they begin at the second element as in the
// argv that main receives.
Arguments Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "zmr470-update-cli");
  return ParseArguments(static_cast<int>(args.size()), args.data());
}

TEST(ParseArguments, TheUsualOptions) {
  // Each row gives the options, the command they must yield, and the exact error text, which is
  // empty when there is no error.
  const struct {
    std::vector<const char*> args;
    Command command;
    const char* error;
  } cases[] = {
      {{}, Command::kRun, ""},
      {{"--"}, Command::kRun, ""},
      {{"-h"}, Command::kHelp, ""},
      {{"--help"}, Command::kHelp, ""},
      {{"--he"}, Command::kHelp, ""},  // an unambiguous abbreviation
      {{"-V"}, Command::kVersion, ""},
      {{"--version"}, Command::kVersion, ""},
      {{"--help", "--version"}, Command::kHelp, ""},  // the first one acts
      {{"-Vh"}, Command::kVersion, ""},
      {{"--bogus"}, Command::kUsage, "zmr470-update-cli: unrecognized option '--bogus'"},
      {{"--Help"}, Command::kUsage, "zmr470-update-cli: unrecognized option '--Help'"},
      {{"-x", "--help"}, Command::kUsage, "zmr470-update-cli: invalid option -- 'x'"},
      {{"-hx"}, Command::kHelp, ""},
      {{"--help=1"},
       Command::kUsage,
       "zmr470-update-cli: option '--help' doesn't allow an argument"},
      {{"download"}, Command::kUsage, "zmr470-update-cli: extra operand 'download'"},
      {{""}, Command::kUsage, "zmr470-update-cli: extra operand ''"},
      {{"--", "--help"}, Command::kUsage, "zmr470-update-cli: extra operand '--help'"},
      {{"-"}, Command::kUsage, "zmr470-update-cli: extra operand '-'"},
  };
  for (int round = 0; round < 2; ++round) {  // parsing again starts afresh
    for (const auto& c : cases) {
      const Arguments parsed = Parse(c.args);
      std::string shown;
      // Joins the options with spaces so that a failing check names its row; for example {"-x",
      // "--help"} shows as "-x --help ".
      for (const char* arg : c.args) shown += std::string(arg) + " ";
      EXPECT_EQ(parsed.command, c.command) << shown;
      EXPECT_EQ(parsed.error, c.error) << shown;
    }
  }
  // A zero count with no array counts as no options at all, so the result is the plain run.
  EXPECT_EQ(ParseArguments(0, nullptr).command, Command::kRun);
  // The caller's arguments stay as they were.
  std::vector<const char*> args = {"zmr470-update-cli", "x", "-h"};
  // The copy is taken before parsing, so any reordering of the caller's array shows as a mismatch;
  // "x" before "-h" is an order that a permuting parser would change.
  const std::vector<const char*> copy = args;
  ParseArguments(3, args.data());
  EXPECT_EQ(args, copy);
}

// -f/--force runs the update in force mode; it takes no argument and does not outrank the help.
TEST(ParseArguments, ForceMode) {
  // Force is expected to be true only where the command stays kRun; a help or usage result leaves
  // it false, as "-fh" and "--force=1" show.
  const struct {
    std::vector<const char*> args;
    Command command;
    bool force;
  } cases[] = {
      {{"-f"}, Command::kRun, true},
      {{"--force"}, Command::kRun, true},
      {{"--fo"}, Command::kRun, true},
      {{"-f", "-f"}, Command::kRun, true},
      {{}, Command::kRun, false},
      {{"-fh"}, Command::kHelp, false},
      {{"--force=1"}, Command::kUsage, false},
      {{"-f", "now"}, Command::kUsage, false},
  };
  for (const auto& c : cases) {
    const Arguments parsed = Parse(c.args);
    std::string shown;
    for (const char* arg : c.args) shown += std::string(arg) + " ";
    EXPECT_EQ(parsed.command, c.command) << shown;
    EXPECT_EQ(parsed.force, c.force) << shown;
  }
  // The help must list the option with its short and long form together, indented by two spaces
  // and followed by a space.
  EXPECT_NE(HelpText().find("  -f, --force "), std::string::npos);
}

TEST(WriteText, ReportsOutputThatCannotBeWritten) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(WriteText(out, err, "text\n"), 0);
  EXPECT_EQ(out.str(), "text\n");
  EXPECT_EQ(err.str(), "");

  std::ostringstream broken;
  // Setting badbit makes the write fail, so WriteText must return 5 and report the failure on err;
  // the rfind at position 0 tests the prefix.
  broken.setstate(std::ios::badbit);
  EXPECT_EQ(WriteText(broken, err, "text\n"), 5);
  EXPECT_EQ(err.str().rfind("zmr470-update-cli: write error", 0), 0u) << err.str();
}

TEST(ExitStatus, ZeroOnlyForSuccessAndDistinctForEveryOutcome) {
  EXPECT_EQ(ExitStatusFor(IDS_SUCCESS), 0);
  EXPECT_EQ(ExitStatusFor(std::nullopt), 1);
  // An ID that is no closing message falls back to the same status as no outcome.
  EXPECT_EQ(ExitStatusFor(IDS_PLEASE_WAIT), 1);  // never a closing message

  // Success, no outcome, usage, another instance, no driver library, output not written, no
  // single-instance lock.
  std::set<int> seen = {0, 1, 2, 3, 4, 5, 6};
  // This relies on the closing message IDs running without gaps from IDS_NOT_CONNECTED to
  // IDS_FAILED; each must add a new status between 1 and 125.
  for (uint32_t id = IDS_NOT_CONNECTED; id <= IDS_FAILED; ++id) {
    const int status = ExitStatusFor(id);
    EXPECT_TRUE(seen.insert(status).second) << "status " << status << " of " << id << " reused";
    EXPECT_GT(status, 0);
    EXPECT_LT(status, 126);  // above that the shell means something else
  }
  EXPECT_EQ(ExitStatusFor(IDS_NOT_CONNECTED), 10);
  EXPECT_EQ(ExitStatusFor(IDS_TIME_OUT), 17);

  // The help lists every status the tool can end with, and no other.
  std::set<int> listed;
  // By this point seen holds the fixed statuses plus every message status, so the entries must
  // list exactly these.
  for (const ExitStatusEntry& entry : ExitStatuses()) listed.insert(entry.status);
  EXPECT_EQ(listed, seen);
}

TEST(HelpText, ListsEveryExitStatusWithTheMessageItStandsFor) {
  const std::string help = HelpText();
  // The help must open with the usage line and its line break.
  EXPECT_EQ(help.rfind(UsageLine() + "\n", 0), 0u);
  for (const ExitStatusEntry& entry : ExitStatuses()) {
    EXPECT_NE(help.find(entry.meaning), std::string::npos) << entry.status;
  }
  // The meaning of each message status (as documented) starts as the English message itself
  // does.
  for (const test::DocumentedExitStatus& documented : test::kDocumentedExitStatuses) {
    // Statuses without a message, where the ID is 0, have no English text to compare.
    if (documented.messageId == 0) continue;
    const std::string text = LoadString(documented.messageId, platform::Language::kEnglish);
    // Keeps the text up to the first line break, full stop or exclamation mark; "Ab. Cd" gives
    // "Ab".
    const std::string firstWords = text.substr(0, text.find_first_of("\n.!"));
    bool listed = false;
    for (const ExitStatusEntry& entry : ExitStatuses()) {
      // Several entries may share a status: each one must hold the first words, and at least one
      // must exist.
      if (entry.status != documented.status) continue;
      listed = true;
      EXPECT_NE(std::string(entry.meaning).find(firstWords), std::string::npos)
          << documented.messageId;
    }
    EXPECT_TRUE(listed) << documented.status;
  }
}

}  // namespace
}  // namespace zmr::cli
