// SPDX-License-Identifier: MIT
#pragma once
// RunOutcome on Linux with options on the tool's command line.
#include <string>
#include <vector>

#include "tests/cli/cli_outcomes.h"

namespace zmr::test {

// Runs the tool as the row says, with `options` on its command line after the row's own, in a
// folder of its own named after the row and `folder` (so that the same row can run twice at once).
CliRun RunOutcomeWith(const CliOutcome& outcome, const std::vector<std::string>& options,
                      const std::string& folder);

}  // namespace zmr::test
