// SPDX-License-Identifier: MIT
#pragma once
// What both front ends do before they show anything: take the single-instance lock and bind the
// driver library that is loaded by name.
#include <memory>
#include <string>

#include "driver_api/usb_timeout.h"
#include "link/driver_library.h"
#include "platform/instance_lock.h"
#include "platform/ui_language.h"
#include "update/product.h"
#include "update/string_table.h"  // kDriverNotFoundText and its title

namespace zmr {

// The lock's name is the main window's title.
inline constexpr const char* kInstanceName = kProductName;
enum class StartupOutcome {
  kReady,            // all five entry points bound; the lock held
  kAlreadyRunning,   // another instance holds the lock: end silently
  kLockUnavailable,  // the lock cannot be taken for another reason: say so (LockNotice), then end
  kDriverNotFound,   // show kDriverNotFoundText, then end
};

struct Startup {
  StartupOutcome outcome;
  // Held for the life of the process once taken; the system frees it when the process ends.
  std::unique_ptr<platform::InstanceLock> lock;
  // With kLockUnavailable: why the lock cannot be taken (no folder of the user's for it, one that
  // others may write to, a file that does not open), as the system said it. A program that
  // cannot tell whether another copy drives the printer must not drive it too, so it ends. With
  // kAlreadyRunning (a mutex of the name that this process may not open) what went wrong, for
  // the run log; nothing is shown.
  std::string lockProblem;
  // The real printers' transfer limit as the environment sets it; when it is set but not usable
  // the program says so once and the limit stays driver_api::kDefaultUsbTimeoutMs.
  driver_api::UsbTimeoutSetting usbTimeout;
};

// "The single-instance lock cannot be taken: <the problem> ..." in `language`; the problem
// (a path may hold any byte) escaped as the run log's lines are (RunRecord::Printable).
std::string LockNotice(const Startup& startup, platform::Language language);

// Takes the lock, then binds `library` (when it is not bound yet).
Startup StartUp(CDriverLibrary& library);

}  // namespace zmr
