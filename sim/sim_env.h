// SPDX-License-Identifier: MIT
#pragma once
// The ZMR470_SIM environment variable: a list of settings separated by spaces, for example
//   ZMR470_SIM="listed=1 indexed=0 data1=316B20:1A2B busy=3000 printing=1 second speed=200000"
// The README lists every key. ZMR470_SIM_TRACE=<file> appends a trace of every transfer to file.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_bus.h"

namespace zmr::sim {

// The settings the environment starts from: the C++ defaults with a transfer speed and a busy
// time that make the demo look like a real printer.
SimConfig EnvironmentDefaults();

// Every key a setting can have ("listed", "busy", "failwrite", ...): the keys the parser knows,
// each of them a row of the settings table in sim/README.md.
std::span<const std::string_view> SimSettingKeys();

// Applies `text` to `config`. Every setting it cannot use (unknown key, bad value) is added to
// `problems` and otherwise ignored. Of two settings of the same key the later wins whole
// (`busy=forever busy=0` is not busy; `data1=316G21:08A6 data1=316B20` has the sum that `config`
// had); the settings that add a fault (fault=, nopipe=, failwrite= and the other transfer faults)
// add up.
void ParseSimSettings(std::string_view text, SimConfig& config, std::vector<std::string>& problems);

// The line that says a setting is ignored, with every byte of it outside printable ASCII (and the
// backslash) written \xNN: what the environment holds never reaches the terminal raw.
std::string IgnoredSettingNotice(std::string_view setting);

// EnvironmentDefaults with ZMR470_SIM and ZMR470_SIM_TRACE applied; problems go to stderr.
SimConfig ConfigFromEnvironment();

}  // namespace zmr::sim
