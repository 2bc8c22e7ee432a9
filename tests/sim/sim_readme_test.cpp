// SPDX-License-Identifier: MIT
// sim/README.md's table of ZMR470_SIM settings against the keys the parser knows: every key has
// its row, and every row names keys the parser takes.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <string>

#include "sim/sim_env.h"

namespace zmr::sim {
namespace {

// The keys named in the first column of the table that follows the "| Setting | Meaning |"
// header: in each code span (`busy=MS`, `nopipe=[listed:\|indexed:]PIPE0x[@N]`) the letters and
// digits it starts with.
std::set<std::string> DocumentedKeys(std::istream& readme) {
  std::set<std::string> keys;
  bool inTable = false;
  for (std::string line; std::getline(readme, line);) {
    if (!inTable) {
      inTable = line.rfind("| Setting | Meaning |", 0) == 0;
      continue;
    }
    if (line.empty() || line[0] != '|') break;
    const size_t cellEnd = line.find(" | ", 1);
    const std::string cell = line.substr(1, cellEnd == std::string::npos ? line.npos : cellEnd);
    for (size_t open = cell.find('`'); open != std::string::npos;) {
      const size_t close = cell.find('`', open + 1);
      if (close == std::string::npos) break;
      std::string key;
      for (size_t i = open + 1; i < close && std::isalnum(static_cast<unsigned char>(cell[i])); ++i)
        key += cell[i];
      if (!key.empty()) keys.insert(key);
      open = cell.find('`', close + 1);
    }
  }
  return keys;
}

TEST(SimReadme, SettingsTableHasEveryKeyTheParserTakes) {
  std::ifstream readme(ZMR_SIM_README);
  ASSERT_TRUE(readme) << "cannot read " << ZMR_SIM_README;
  const std::set<std::string> documented = DocumentedKeys(readme);
  ASSERT_FALSE(documented.empty()) << "no settings table in " << ZMR_SIM_README;
  std::set<std::string> parsed;
  for (const std::string_view key : SimSettingKeys()) parsed.emplace(key);
  for (const std::string& key : parsed)
    EXPECT_TRUE(documented.contains(key)) << "the table has no row for " << key << "=";
  for (const std::string& key : documented)
    EXPECT_TRUE(parsed.contains(key))
        << "the table has a row for " << key << "=, which the parser does not take";
}

}  // namespace
}  // namespace zmr::sim
