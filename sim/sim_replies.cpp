// SPDX-License-Identifier: MIT
#include "sim/sim_replies.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "sim/sim_wire.h"

namespace zmr::sim {
namespace {

// Copies text.size() bytes and nothing more, so a shorter text leaves the reply's fill behind it;
// the caller keeps the text within the reply.
void PutText(std::vector<uint8_t>& reply, size_t offset, const std::string& text) {
  std::memcpy(reply.data() + offset, text.data(), text.size());
}

// Big-endian: 0x1A2B puts 0x1A at offset and 0x2B after it.
void PutWord(std::vector<uint8_t>& reply, size_t offset, uint16_t value) {
  reply[offset] = static_cast<uint8_t>(value >> 8);
  reply[offset + 1] = static_cast<uint8_t>(value);
}

}  // namespace

std::vector<uint8_t> VersionReply(const ReportedVersions& v, bool badHeader) {
  // The space fill stays in every byte that no field writes, such as 18 to 29 between the DATA2
  // and DATA3 texts.
  std::vector<uint8_t> reply(wire::kVersionReplyLength, ' ');
  reply[0] = '#';
  reply[1] = '.';
  reply[2] = badHeader ? '0' : 0x00;
  reply[3] = 0x04;  // model number, not examined by the host
  reply[4] = 0x70;
  reply[5] = 0x00;
  PutText(reply, 6, v.data1);
  PutText(reply, 12, v.data2);
  PutText(reply, 30, v.data3);
  PutWord(reply, 36, v.data1CheckSum);
  PutWord(reply, 38, v.data2CheckSum);
  // Bytes 40 to 43 lie between the DATA2 and DATA3 checksums and are always zero.
  std::fill(reply.begin() + 40, reply.begin() + 44, uint8_t{0});
  PutWord(reply, 44, v.data3CheckSum);
  reply[46] = reply[47] = 0x00;
  return reply;
}

std::vector<uint8_t> StatusReply(char statusType, const StatusState& state,
                                 const PrinterConfig& config) {
  std::vector<uint8_t> reply(
      statusType == '0' ? wire::kStatusReplyLength : wire::kUnitStatusReplyLength, 0x00);
  reply[0] = 0xE4;
  reply[1] = 'V';
  reply[2] = '2';
  // With wrongStatusType, a request for '0' is answered as '1' and any other type as '0'.
  reply[3] =
      static_cast<uint8_t>(config.wrongStatusType ? (statusType == '0' ? '1' : '0') : statusType);
  // Common block: state bytes, model name, unit configuration.
  reply[4] = state.asleep ? 'S' : state.downloadMode ? 'D' : 'N';
  reply[5] = state.busy ? '@' : 0x00;
  PutText(reply, 8, "ZMR470");
  reply[32] = 0x01;
  reply[33] = config.secondUnit ? 0x80 : 0x00;
  // Unit blocks: bytes 0-1 jobs in progress, byte 2 present, byte 3 error code, byte 4 media level.
  auto unit = [&](size_t offset, bool printing, bool error) {
    reply[offset + 0] = 0x00;
    reply[offset + 1] = printing ? 0x01 : 0x00;
    reply[offset + 2] = 0x01;
    reply[offset + 3] = error ? 0x21 : 0x00;
    reply[offset + 4] = 0x64;
  };
  // Type '0' carries unit 1 at 128 and unit 2 at 192; types '1' and '2' each carry their own unit
  // at 128; any other type has no unit block.
  if (statusType == '0' || statusType == '1') unit(128, config.unit1Printing, config.unit1Error);
  if (statusType == '0') unit(192, config.unit2Printing, config.unit2Error);
  if (statusType == '2') unit(128, config.unit2Printing, config.unit2Error);
  // The cut is clamped to the length, so a statusShortBy larger than the reply gives an empty
  // reply.
  reply.resize(reply.size() - std::min<size_t>(config.statusShortBy, reply.size()));
  return reply;
}

// Replaces any reply not yet read, which is then read again from its first byte.
void PendingReply::Post(std::vector<uint8_t> bytes, uint32_t now, uint32_t delayMs) {
  bytes_ = std::move(bytes);
  offset_ = 0;
  pending_ = true;
  askedAt_ = now;
  delayMs_ = delayMs;
}

// askedAt_ and delayMs_ are left as they were; only pending_ says whether a reply is waiting.
void PendingReply::Drop() {
  bytes_.clear();
  offset_ = 0;
  pending_ = false;
}

std::vector<uint8_t> PendingReply::Rest() const {
  if (offset_ >= bytes_.size()) return {};
  return std::vector<uint8_t>(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_), bytes_.end());
}

uint32_t PendingReply::RestLength() const {
  // The min keeps an offset past the end from wrapping the length around: it gives 0.
  return static_cast<uint32_t>(bytes_.size() - std::min(offset_, bytes_.size()));
}

// Not clamped here; Rest and RestLength treat an offset past the end as nothing left.
void PendingReply::Consume(uint32_t count) {
  offset_ += count;
}

}  // namespace zmr::sim
