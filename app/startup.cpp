// SPDX-License-Identifier: MIT
#include "app/startup.h"

#include "update/run_record.h"

namespace zmr {

Startup StartUp(CDriverLibrary& library) {
  platform::InstanceLock::Attempt lock = platform::InstanceLock::TryAcquire(kInstanceName);
  // Starts as kAlreadyRunning with whatever lock the attempt returned; the other outcomes
  // overwrite the field below.
  Startup result{StartupOutcome::kAlreadyRunning, std::move(lock.lock), {}, {}};
  if (lock.outcome == platform::InstanceLock::Outcome::kHeldElsewhere) {
    if (!lock.problem.empty()) result.lockProblem = lock.problem;
    return result;
  }
  if (lock.outcome == platform::InstanceLock::Outcome::kUnavailable) {
    result.outcome = StartupOutcome::kLockUnavailable;
    result.lockProblem = lock.problem;
    return result;
  }
  // A library that loaded but lacks an entry point stays loaded until the process ends.
  const bool bound = library.IsLoaded() ? library.AllBound() : library.Bind();
  result.outcome = bound ? StartupOutcome::kReady : StartupOutcome::kDriverNotFound;
  // The environment is read only after the lock is taken; the early returns leave usbTimeout at
  // its default.
  result.usbTimeout = driver_api::UsbTimeoutFromEnvironment();
  return result;
}

std::string LockNotice(const Startup& startup, platform::Language language) {
  return FillText(LoadString(IDS_LOCK_NOT_TAKEN, language),
                  {RunRecord::Printable(startup.lockProblem)});
}

}  // namespace zmr
