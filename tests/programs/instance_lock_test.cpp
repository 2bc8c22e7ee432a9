// SPDX-License-Identifier: MIT
// One lock per user wherever the program is started from: a copy started as from a desktop
// session (XDG_RUNTIME_DIR set) and one as from ssh, cron or a plain shell (without it), same
// user, same home, started together: one of them runs, the other ends at once with status 3 and
// prints nothing.
#include <filesystem>
#include <string>
#include <vector>

#include "programs.h"

namespace zmr::test {
namespace {

namespace fs = std::filesystem;

TEST(InstanceLock, OneLockWithAndWithoutARuntimeFolder) {
  const std::string home = RunFolder("instance-lock", "home");
  fs::remove_all(home);
  fs::create_directories(home + "/runtime");
  fs::permissions(home + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  std::vector<ProgramRun> runs;
  for (const bool runtime : {true, false}) {
    ProgramRun run;
    run.name = runtime ? "with XDG_RUNTIME_DIR" : "without XDG_RUNTIME_DIR";
    run.folder = RunFolder("instance-lock", runtime ? "with" : "without");
    run.argv = {CliProgram()};
    // The copy that gets the lock stays a moment: busy for 2 s, then refused as printing.
    run.env["ZMR470_SIM"] = "busy=2000 printing=1";
    run.env["HOME"] = home;
    run.env["XDG_STATE_HOME"] = std::nullopt;
    if (runtime) run.env["XDG_RUNTIME_DIR"] = home + "/runtime";
    runs.push_back(std::move(run));
  }
  const std::vector<RunOutcome> outcomes = RunAll(runs, 60000);
  SCOPED_TRACE(outcomes[0].Describe() + "\n" + outcomes[1].Describe());
  const int first = outcomes[0].ShellStatus();
  const int second = outcomes[1].ShellStatus();
  EXPECT_TRUE((first == 3 && second == 12) || (first == 12 && second == 3))
      << first << " and " << second;
  for (const RunOutcome& run : outcomes) {
    if (run.ShellStatus() != 3) continue;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.trace.empty()) << "the second copy reached the printer";
  }
  // Both looked for it in the one place.
  EXPECT_TRUE(fs::exists(home + "/.local/state/zmr470-update/TALVERON_ZMR470_Update_Tool.lock"));
  EXPECT_TRUE(fs::is_empty(home + "/runtime"));
}

// Two copies with a lock folder of mode 0755 (the user's own, no one else may write to it): one
// runs, the other ends at once with status 3 and never reaches the printer.
TEST(InstanceLock, TwoCopiesWithAFolderOthersMayReadOneRuns) {
  const std::string state = RunFolder("instance-lock-0755", "state");
  fs::remove_all(state);
  fs::create_directories(state + "/zmr470-update");
  fs::permissions(state + "/zmr470-update", fs::perms(0755), fs::perm_options::replace);
  std::vector<ProgramRun> runs;
  for (const char* name : {"one", "two"}) {
    ProgramRun run;
    run.name = name;
    run.folder = RunFolder("instance-lock-0755", name);
    run.argv = {CliProgram()};
    run.env["ZMR470_SIM"] = "busy=2000 printing=1";
    run.env["XDG_STATE_HOME"] = state;
    runs.push_back(std::move(run));
  }
  const std::vector<RunOutcome> outcomes = RunAll(runs, 60000);
  SCOPED_TRACE(outcomes[0].Describe() + "\n" + outcomes[1].Describe());
  const int first = outcomes[0].ShellStatus();
  const int second = outcomes[1].ShellStatus();
  EXPECT_TRUE((first == 3 && second == 12) || (first == 12 && second == 3))
      << first << " and " << second;
  for (const RunOutcome& run : outcomes) {
    if (run.ShellStatus() == 3) {
      EXPECT_TRUE(run.trace.empty()) << "both drove the printer";
    }
  }
}

// A lock that cannot be taken for another reason than another copy is never skipped: the run
// ends at once with status 6 and says why, on standard error (and in --json's object), before
// anything reaches the printer.
struct UnavailableCase {
  const char* name;
  void (*prepare)(const std::string& lockFolder);
  bool json;
};

const UnavailableCase kUnavailable[] = {
    {"a folder everyone may write to",
     [](const std::string& folder) {
       fs::create_directories(folder);
       fs::permissions(folder, fs::perms(0777), fs::perm_options::replace);
     },
     false},
    // Run as root with the folder linked elsewhere, the lock would be made there.
    {"the folder a link",
     [](const std::string& folder) {
       fs::create_directories(folder + "-elsewhere");
       fs::create_directories(fs::path(folder).parent_path());
       fs::create_directory_symlink(folder + "-elsewhere", folder);
     },
     true},
    {"a folder in the lock's place",
     [](const std::string& folder) {
       fs::create_directories(folder + "/TALVERON_ZMR470_Update_Tool.lock");
       fs::permissions(folder, fs::perms(0700), fs::perm_options::replace);
     },
     true},
};

TEST(InstanceLock, ALockThatCannotBeTakenEndsTheRun) {
  std::vector<ProgramRun> runs;
  for (const UnavailableCase& c : kUnavailable) {
    ProgramRun run;
    run.name = c.name;
    run.folder = RunFolder("instance-lock-unavailable", std::to_string(runs.size()));
    run.argv = {CliProgram()};
    if (c.json) run.argv.push_back("--json");
    run.env["ZMR470_SIM"] = "busy=0 speed=0";
    run.prepare = [prepare = c.prepare](const std::string& folder) {
      prepare(folder + "/state/zmr470-update");
    };
    runs.push_back(std::move(run));
  }
  const std::vector<RunOutcome> outcomes = RunAll(runs, 60000);
  for (size_t k = 0; k < runs.size(); ++k) {
    const UnavailableCase& c = kUnavailable[k];
    const RunOutcome& run = outcomes[k];
    SCOPED_TRACE(std::string(c.name) + "\n" + run.Describe());
    EXPECT_EQ(run.ShellStatus(), 6);
    EXPECT_TRUE(
        run.ErrHas("zmr470-update-cli: The single-instance lock cannot be taken: "
                   ".*/state/zmr470-update.*\\. The tool ends, so that no two copies "
                   "drive the printer at once\\."));
    EXPECT_TRUE(run.trace.empty()) << "the run reached the printer";
    if (c.json) {
      EXPECT_TRUE(
          run.OutHas("\\{\"tool\":.*,\"exit_status\":6,\"message\":\\{\"id\":null,"
                     "\"title\":\"Error\",\"text\":\"The single-instance lock cannot be "
                     "taken: .*\"\\},\"reason\":\"LockUnavailable\".*\\}"));
    } else {
      EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(fs::exists(runs[k].folder + "/state/zmr470-update-elsewhere/"
                                             "TALVERON_ZMR470_Update_Tool.lock"));
  }
}

}  // namespace
}  // namespace zmr::test
