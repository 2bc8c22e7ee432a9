// SPDX-License-Identifier: MIT
// The real clock on Windows: the system tick count and Sleep.
#include <windows.h>

#include "platform/clock.h"

namespace zmr {

uint32_t RealClock::TickCount() {
  return GetTickCount();
}

void RealClock::Sleep(uint32_t ms) {
  ::Sleep(ms);
}

// Never destroyed: what runs at the process's exit (the simulated printer's replay says then what
// the tool left out) may still read the time after the statics of this library are gone.
Clock& SystemClock() {
  static RealClock& clock = *new RealClock;
  return clock;
}

}  // namespace zmr
