// SPDX-License-Identifier: MIT
// Each row of the outcome table run again with --json: the process ends with the row's status,
// and standard output is one object whose exit status, message ID and message are the ones
// documented for that status (documented_exit_statuses.h), in English whatever the language.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "tests/cli/cli_outcome_run_posix.h"
#include "tests/cli/documented_exit_statuses.h"

namespace zmr::test {
namespace {

class CliOutcomeJsonTest : public testing::TestWithParam<CliOutcome> {};

TEST_P(CliOutcomeJsonTest, TheDocumentedStatusAndMessage) {
  const CliOutcome& outcome = GetParam();
  const DocumentedExitStatus* documented = DocumentedStatus(outcome.status);
  ASSERT_NE(documented, nullptr) << outcome.status << " is not documented";
  const CliRun run = RunOutcomeWith(outcome, {"--json"}, std::string(outcome.name) + "-json");
  EXPECT_EQ(run.status, documented->status);
  ASSERT_EQ(run.out.find('\n'), run.out.size() - 1) << "not one line:\n" << run.out << run.err;
  const nlohmann::json object = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_TRUE(object.is_object()) << run.out;
  EXPECT_EQ(object.value("exit_status", -1), documented->status);
  const nlohmann::json& message = object["message"];
  ASSERT_TRUE(message.is_object()) << run.out;
  EXPECT_EQ(message.value("id", 0u), documented->messageId);
  // The help says a closing message by its title and first line (the title once when the two
  // are the same).
  const std::string title = message.value("title", "");
  const std::string text = message.value("text", "");
  const std::string firstLine = text.substr(0, text.find('\n'));
  EXPECT_TRUE(documented->help == title || documented->help == title + ": " + firstLine)
      << "title \"" << title << "\", text \"" << text << "\", documented: " << documented->help;
  EXPECT_NE(object.value("reason", ""), "");
}

std::string RowName(const testing::TestParamInfo<CliOutcome>& row) {
  return row.param.name;
}

// The time-budget row (over two minutes) is left to the outcome table: with --json its status
// and message come out of the same lines as the other rows'.
INSTANTIATE_TEST_SUITE_P(JsonQuick, CliOutcomeJsonTest, testing::ValuesIn(CliOutcomes(Wait::kNone)),
                         RowName);
INSTANTIATE_TEST_SUITE_P(JsonSlow, CliOutcomeJsonTest, testing::ValuesIn(CliOutcomes(Wait::kFixed)),
                         RowName);

}  // namespace
}  // namespace zmr::test
