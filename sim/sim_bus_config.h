// SPDX-License-Identifier: MIT
#pragma once
// The settings of the simulated bus (SimBus::Reset; ZMR470_SIM, sim_env.h), and what the bus's
// printers can see of the tool's transfers on this system.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_printer_config.h"

namespace zmr::sim {

// What the printers can see of the tool's transfers. Where the handles are kernel pipes
// (Windows), a write that a printer takes only in part fails whole (0 bytes), a reply is read and
// traced when it goes into the pipe after its request (not when the tool reads it), and a read
// with no reply to take is not seen at all.
#ifdef _WIN32
inline constexpr bool kSeesShortWrites = false;
inline constexpr bool kSeesReadsWhenMade = false;
#else
inline constexpr bool kSeesShortWrites = true;
inline constexpr bool kSeesReadsWhenMade = true;
#endif

// A pipe open that fails: opens of `pipe` ("PIPE00", "PIPE01", or "" for both) of any printer
// through `via`; the first `after` such opens of each printer still succeed.
struct OpenFault {
  enum class Via { kAny, kListed, kIndexed };
  Via via = Via::kAny;
  std::string pipe;
  uint32_t after = 0;
};

// A listed device that is not a printer of ours (other IDs), or any hostile text.
struct OtherDevice {
  std::string deviceId;
  std::string devicePath;
};

struct SimConfig {
  int listed = 1;   // printers listed by libTUsbPrIf
  int indexed = 0;  // printers openable by index through libZUsbXpIf
  // Printers openable by index that are plugged in while the first printer is off the bus after
  // its first mode switch (counted and opened like `indexed` ones from then on).
  int pluggedAtModeSwitch = 0;
  // Non-matching devices listed before the printers: `others` generated ones, then `extra`.
  int others = 0;
  std::vector<OtherDevice> extra;

  uint16_t vendorId = 0x04CB;
  uint16_t productId = 0x5006;
  // Texts of the listed printers; empty: generated. The generated ID is
  // "USB\VID_04CB&PID_5006&REV_0100" (the second listed printer's in lower case), the path
  // "\\?\usb#vid_04cb&pid_5006#sim000N#{...}". Texts longer than 255 bytes are handed out cut at
  // 256 bytes with no NUL; with a fixed path every listed printer has the same one.
  std::string printerDeviceId;
  std::string printerDevicePath;
  // After a mode switch a listed printer comes back under a new device path.
  bool newPathAfterModeSwitch = false;
  bool vendorIdRefused = false;  // SetVenderID returns 0
  std::vector<OpenFault> openFaults;

  PrinterConfig printer;  // every printer's settings and transfer faults

  bool trace = false;          // keep a trace in memory (SimBus::TraceEntries)
  bool traceAllBytes = false;  // with every byte of each transfer, not only the first 16 (both);
                               // the file is then a recording (lookups included)
  std::string traceFile;       // append the trace to this file (ZMR470_SIM_TRACE)

  // Play this recording instead (sim_replay.h): the bus then has no printer of its own, and the
  // settings above other than the trace's do not count.
  std::string replayFile;
};

}  // namespace zmr::sim
