// SPDX-License-Identifier: MIT
#pragma once
// The wire facts the printer model knows, in one place: the bytes of its commands, the size of an
// image block and the lengths of its replies (the replies' layouts are in sim_replies.cpp). The
// model keeps its own copy, apart from the tool's protocol/, on purpose: HACKING.md says why.
#include <cstddef>
#include <cstdint>

namespace zmr::sim::wire {

// Every command is one write of 4 bytes: ESC, a group, a code, an argument.
inline constexpr uint32_t kCommandLength = 4;
inline constexpr uint8_t kEsc = 0x1B;
// ESC 'f' <code> <argument>: the mode switches (argument 0) and the erase and transfer of a data
// type's memory (argument: the type).
inline constexpr uint8_t kModeGroup = 'f';
inline constexpr uint8_t kEnterDownloadMode = 'g';
inline constexpr uint8_t kLeaveDownloadMode = 'r';
inline constexpr uint8_t kErase = 'e';
inline constexpr uint8_t kTransfer = 't';
// ESC 'V' <code> <argument>: the version request ('#', 0) and the status request ('2', type).
inline constexpr uint8_t kQueryGroup = 'V';
inline constexpr uint8_t kVersion = '#';
inline constexpr uint8_t kStatus = '2';
// ESC 'E' 'W' 'U': the wake command.
inline constexpr uint8_t kWake[kCommandLength] = {kEsc, 'E', 'W', 'U'};

// Image data comes in writes of this many bytes; only the last may be shorter, zero-padded after
// the end mark to the next multiple of kTailGranule.
inline constexpr uint32_t kBlockSize = 4096;
inline constexpr uint32_t kTailGranule = 64;
// The replies: the version reply, and the status reply to type '0' (both units) and to '1' or
// '2' (one unit).
inline constexpr size_t kVersionReplyLength = 48;
inline constexpr size_t kStatusReplyLength = 256;
inline constexpr size_t kUnitStatusReplyLength = 192;

// `b` (4 bytes) is the enter- or leave-download-mode command: the printer drops off the bus.
inline bool IsModeSwitch(const uint8_t* b) {
  return b[0] == kEsc && b[1] == kModeGroup &&
         (b[2] == kEnterDownloadMode || b[2] == kLeaveDownloadMode) && b[3] == 0x00;
}

}  // namespace zmr::sim::wire
