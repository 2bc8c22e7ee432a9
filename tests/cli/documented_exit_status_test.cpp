// SPDX-License-Identifier: MIT
// The exit statuses against the ones written out by hand from the help and the manual page
// (documented_exit_statuses.h): what --help lists, which status each closing message ends a run
// with, and that the outcome table, whose rows run the tool as a process, expects of every
// outcome the documented status.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli/cli_outcomes.h"
#include "tests/cli/documented_exit_statuses.h"
#include "ui/cli/cli_options.h"
#include "ui/cli/exit_status.h"

namespace zmr::test {
namespace {

// The block "Exit status:" of the help, as (status, meaning), in the order it lists them.
std::vector<std::pair<int, std::string>> HelpStatuses() {
  const std::string help = cli::HelpText();
  const std::string head = "\nExit status:\n";
  const size_t at = help.find(head);
  if (at == std::string::npos) return {};
  std::vector<std::pair<int, std::string>> listed;
  std::istringstream lines(help.substr(at + head.size()));
  const std::regex row(R"( +([0-9]+)  (.+))");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, row)) break;
    listed.emplace_back(std::stoi(match[1]), match[2]);
  }
  return listed;
}

TEST(DocumentedExitStatus, TheHelpListsEachAsDocumented) {
  std::vector<std::pair<int, std::string>> documented;
  for (const DocumentedExitStatus& row : kDocumentedExitStatuses)
    documented.emplace_back(row.status, std::string(row.help));
  EXPECT_EQ(HelpStatuses(), documented);
}

TEST(DocumentedExitStatus, EachClosingMessageEndsTheRunWithItsStatus) {
  for (const DocumentedExitStatus& row : kDocumentedExitStatuses) {
    if (row.messageId != 0) {
      EXPECT_EQ(cli::ExitStatusFor(row.messageId), row.status) << row.help;
    }
  }
  // No closing message, or a text that is never one ("Please wait."): the run did not end as
  // it should.
  EXPECT_EQ(cli::ExitStatusFor(std::nullopt), 1);
  EXPECT_EQ(cli::ExitStatusFor(2020), 1);
}

// The rows of the outcome table end each with the status documented for the closing message
// they expect, and between them every status that a closing message stands for is reached.
TEST(DocumentedExitStatus, TheOutcomeTableExpectsTheDocumentedStatuses) {
  std::set<int> reached;
  for (const CliOutcome& outcome : CliOutcomes()) {
    const DocumentedExitStatus* documented =
        outcome.message != 0 ? DocumentedStatusOfMessage(outcome.message) : nullptr;
    for (const std::string& line : outcome.lines) {
      for (const DocumentedExitStatus& row : kDocumentedExitStatuses) {
        if (!documented && row.messageId != 0 && line == row.help) documented = &row;
      }
    }
    if (!documented) {
      ADD_FAILURE() << outcome.name << " expects no documented closing message";
      continue;
    }
    EXPECT_EQ(outcome.status, documented->status) << outcome.name;
    reached.insert(outcome.status);
  }
  for (const DocumentedExitStatus& row : kDocumentedExitStatuses) {
    if (row.messageId != 0) {
      EXPECT_EQ(reached.count(row.status), 1u) << "no row ends with " << row.help;
    }
  }
}

}  // namespace
}  // namespace zmr::test
