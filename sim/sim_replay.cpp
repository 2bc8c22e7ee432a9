// SPDX-License-Identifier: MIT
#include "sim/sim_replay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>

#include "driver_api/driver_api.h"
#include "driver_api/trace_format.h"
#include "sim/sim_bus_config.h"

namespace zmr::sim {
namespace {

bool ByPath(const RecordedCall& call) {
  return call.kind == RecordedCall::Kind::kOpenByPath;
}

bool IsOpen(const RecordedCall& call) {
  return call.kind == RecordedCall::Kind::kOpenByPath ||
         call.kind == RecordedCall::Kind::kOpenByIndex || call.kind == RecordedCall::Kind::kControl;
}

// The state of the printer as the answers are kept by: its generation (the mode switches before)
// and whether it is on the bus.
uint32_t State(uint32_t generation, bool present) {
  return generation * 2 + (present ? 1 : 0);
}

// A driver text handed out as the recording has it: at most the buffer, with its NUL when it
// fits.
void CopyText(std::string_view text, char* buffer) {
  const size_t n = std::min(text.size(), size_t{ZMR_DRIVER_TEXT_SIZE});
  std::memcpy(buffer, text.data(), n);
  if (n < ZMR_DRIVER_TEXT_SIZE) buffer[n] = '\0';
}

// A caller's text up to its NUL or `limit` bytes, whichever comes first; empty for none.
std::string Text(const char* text, size_t limit) {
  return text ? std::string(text, strnlen(text, limit)) : std::string();
}

#ifndef _WIN32
// The programs never tear the bus down: the replay that is current when the process ends says
// then what the tool left out. (Not on Windows, where other threads are gone at that point and
// may have left a lock taken.)
std::mutex g_exitMutex;
std::weak_ptr<ReplayBus> g_atExit;
struct FinishAtExit {
  ~FinishAtExit() {
    std::shared_ptr<ReplayBus> replay;
    {
      std::lock_guard lock(g_exitMutex);
      replay = g_atExit.lock();
    }
    if (replay) replay->Finish();
  }
} g_finishAtExit;
#endif

}  // namespace

// One pipe of the replayed printer. It holds the replay, which may outlive the bus's use of it.
class ReplayBus::Pipe final : public driver_api::Channel {
 public:
  Pipe(std::shared_ptr<ReplayBus> replay, bool out)
      : replay_(std::move(replay)), out_(out), count_(replay_->openHandles_) {
    ++count_;
  }
  ~Pipe() override { --count_; }

  bool Read(uint8_t* buffer, uint32_t length, uint32_t& done) override {
    done = 0;
    return !out_ && replay_->Read(buffer, length, done, false);
  }
  bool Write(const uint8_t* buffer, uint32_t length, uint32_t& done) override {
    done = 0;
    return out_ && replay_->Write(buffer, length, done);
  }
  bool ReadsOnly() override { return !out_; }
  uint32_t ReplyLength() override { return out_ ? 0 : replay_->ReplyLength(); }
  bool ReadReply(uint8_t* buffer, uint32_t length, uint32_t& done) override {
    done = 0;
    return !out_ && replay_->Read(buffer, length, done, true);
  }

 private:
  std::shared_ptr<ReplayBus> replay_;
  bool out_;
  std::atomic<size_t>& count_;
};

ReplayBus::ReplayBus(Recording recording, Clock& clock, Trace* trace,
                     std::atomic<size_t>& openHandles)
    : recording_(std::move(recording)),
      clock_(clock),
      trace_(trace),
      openHandles_(openHandles),
      startTick_(clock.TickCount()),
      matcher_(recording_) {
  Index();
}

ReplayBus::~ReplayBus() = default;

void ReplayBus::Index() {
  const auto& transfers = recording_.transfers;
  for (size_t i = 0; i < transfers.size(); ++i) {
    if (recording_.IsModeSwitch(transfers[i])) switches_.push_back(i);
  }
  offBus_.reserve(switches_.size());
  for (size_t k = 0; k < switches_.size(); ++k) offBus_.push_back(OffBusAfter(k));
}

ReplayBus::OffBus ReplayBus::OffBusAfter(size_t switchIndex) const {
  const auto& transfers = recording_.transfers;
  const auto& calls = recording_.calls;
  const size_t transfer = switches_[switchIndex];
  const RecordedTransfer& modeSwitch = transfers[transfer];
  const uint32_t nextTransferLine =
      transfer + 1 < transfers.size() ? transfers[transfer + 1].line : UINT32_MAX;
  const uint32_t endLine =
      switchIndex + 1 < switches_.size() ? transfers[switches_[switchIndex + 1]].line : UINT32_MAX;
  // The lookups after the switch, up to the next switch: for each switch another stretch of them,
  // so that the printer's times off the bus are found in one pass over the lookups.
  const auto after =
      std::upper_bound(calls.begin(), calls.end(), modeSwitch.line,
                       [](uint32_t line, const RecordedCall& call) { return line < call.line; });
  // The simulated printer says how long it is off the bus.
  for (auto it = after; it != calls.end() && it->line < nextTransferLine; ++it) {
    if (it->kind == RecordedCall::Kind::kOffBus) return {it->never, it->OffMs()};
  }
  // A real printer does not: it was back by the first open that worked, and away at the last
  // one of the same kind that failed before it.
  auto back = after;
  while (back != calls.end() && back->line < endLine && !(IsOpen(*back) && back->ok)) ++back;
  if (back == calls.end() || back->line >= endLine) return {true, 0};
  uint32_t gone = modeSwitch.atMs;
  for (auto it = after; it != back; ++it) {
    if (IsOpen(*it) && !it->ok && ByPath(*it) == ByPath(*back)) gone = std::max(gone, it->atMs);
  }
  const uint32_t backMs = std::max(back->atMs, gone);
  return {false, gone - modeSwitch.atMs + (backMs - gone + 1) / 2};
}

bool ReplayBus::Present() {
  std::lock_guard lock(mutex_);
  return PresentLocked();
}

bool ReplayBus::PresentLocked() {
  if (generation_ == 0) return true;
  const OffBus& offBus = offBus_[generation_ - 1];
  return !offBus.never && clock_.TickCount() - switchTick_ >= offBus.ms;
}

ReplayBus::Question ReplayBus::Asking(RecordedCall::Kind kind, int32_t number, std::string pipe,
                                      std::string path) {
  Question question;
  question.kind = kind;
  question.number = number;
  question.pipe = std::move(pipe);
  question.path = std::move(path);
  return question;
}

bool ReplayBus::Matches(const RecordedCall& call, const Question& question) const {
  if (call.kind != question.kind) return false;
  switch (call.kind) {
    case RecordedCall::Kind::kList:
      return true;
    case RecordedCall::Kind::kDevice:
    case RecordedCall::Kind::kControl:
      return call.number == question.number;
    case RecordedCall::Kind::kOpenByIndex:
      return call.number == question.number && recording_.Text(call.pipeAt) == question.pipe;
    case RecordedCall::Kind::kOpenByPath:
      return recording_.Text(call.pipeAt) == question.pipe &&
             recording_.Text(call.pathAt) == question.path;
    case RecordedCall::Kind::kOffBus:
      break;
  }
  return false;
}

ReplayBus::AnswersByState& ReplayBus::Gather(const Question& question) {
  if (const auto it = answers_.find(question); it != answers_.end()) return it->second;
  AnswersByState& found = answers_[question];
  // Each lookup belongs to the state the printer was in when it was made; the states follow one
  // another down the file, so one pass finds them all.
  const auto& transfers = recording_.transfers;
  const auto& calls = recording_.calls;
  uint32_t generation = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const RecordedCall& call = calls[i];
    if (!Matches(call, question)) continue;
    while (generation < switches_.size() && transfers[switches_[generation]].line < call.line) {
      ++generation;
    }
    bool present = true;
    if (generation > 0) {
      const OffBus& offBus = offBus_[generation - 1];
      const uint32_t since = call.atMs - transfers[switches_[generation - 1]].atMs;
      present = !offBus.never && since >= offBus.ms;
    }
    Answers& answers = found[State(generation, present)];
    const auto index = static_cast<uint32_t>(i);
    if (answers.count++ == 0) answers.next = index;
    answers.last = index;
  }
  return found;
}

const RecordedCall* ReplayBus::Answer(const Question& question) {
  const auto& calls = recording_.calls;
  const bool present = PresentLocked();
  AnswersByState& byState = Gather(question);
  if (const auto it = byState.find(State(generation_, present)); it != byState.end()) {
    // The n-th lookup gets the n-th answer, and every one after the last the last.
    Answers& answers = it->second;
    if (answers.asked >= answers.count) return &calls[answers.last];
    const uint32_t at = answers.next;
    if (++answers.asked < answers.count) {
      // The next answer is further down in the same state: no other state lies between.
      do {
        ++answers.next;
      } while (!Matches(calls[answers.next], question));
    }
    return &calls[at];
  }
  // Borrowed from the nearest state that has one: the other side of the same switch first, then
  // earlier and later generations, the nearest first and the earlier of two as near.
  if (const auto it = byState.find(State(generation_, !present)); it != byState.end()) {
    return &calls[it->second.last];
  }
  const auto below = byState.lower_bound(State(generation_, false));
  const auto above = byState.upper_bound(State(generation_, true));
  std::optional<uint32_t> nearest;
  if (below != byState.begin()) nearest = std::prev(below)->first / 2;
  if (above != byState.end()) {
    const uint32_t later = above->first / 2;
    if (!nearest || later - generation_ < generation_ - *nearest) nearest = later;
  }
  if (!nearest) return nullptr;
  const auto it = byState.find(State(*nearest, present));
  return &calls[(it != byState.end() ? it : byState.find(State(*nearest, !present)))->second.last];
}

int ReplayBus::DeviceCount() {
  std::lock_guard lock(mutex_);
  const RecordedCall* answer = Answer(Asking(RecordedCall::Kind::kList));
  return answer ? answer->number : 0;
}

bool ReplayBus::DeviceInfo(int index, char* deviceId, char* devicePath) {
  if (index < 0 || !deviceId || !devicePath) return false;
  std::lock_guard lock(mutex_);
  const RecordedCall* answer = Answer(Asking(RecordedCall::Kind::kDevice, index));
  if (!answer || !answer->ok) return false;
  CopyText(recording_.Text(answer->idAt), deviceId);
  CopyText(recording_.Text(answer->pathAt), devicePath);
  return true;
}

driver_api::ChannelHandle ReplayBus::OpenPipe(const Question& question) {
  if (question.pipe != "PIPE00" && question.pipe != "PIPE01") return driver_api::kInvalidHandle;
  {
    std::lock_guard lock(mutex_);
    if (!PresentLocked()) return driver_api::kInvalidHandle;
    const RecordedCall* answer = Answer(question);
    if (!answer || !answer->ok) return driver_api::kInvalidHandle;
  }
  // Registered without the lock: a pipe's server may ask for a reply meanwhile.
  return driver_api::RegisterChannel(
      std::make_unique<Pipe>(shared_from_this(), question.pipe == "PIPE00"));
}

driver_api::ChannelHandle ReplayBus::OpenByPath(const char* pipeName, const char* devicePath) {
  return OpenPipe(Asking(RecordedCall::Kind::kOpenByPath, 0, Text(pipeName, 16),
                         Text(devicePath, ZMR_DRIVER_TEXT_SIZE)));
}

driver_api::ChannelHandle ReplayBus::OpenByIndex(const char* pipeName, int index) {
  return OpenPipe(Asking(RecordedCall::Kind::kOpenByIndex, index, Text(pipeName, 16)));
}

driver_api::ChannelHandle ReplayBus::OpenControl(int index) {
  {
    std::lock_guard lock(mutex_);
    if (!PresentLocked()) return driver_api::kInvalidHandle;
    const RecordedCall* answer = Answer(Asking(RecordedCall::Kind::kControl, index));
    if (!answer || !answer->ok) return driver_api::kInvalidHandle;
  }
  return driver_api::RegisterChannel(std::make_unique<ControlChannel>(openHandles_));
}

void ReplayBus::DivergeLocked(std::vector<Divergence> divergences) {
  for (Divergence& divergence : divergences) {
    divergence.tick = clock_.TickCount();
    if (trace_ && trace_->HasFile()) {
      trace_->RecordLine(divergence.tick, trace::DivergeLine(divergence.Text()), false);
    } else {
      std::fprintf(stderr, "ZMR470_SIM replay: %s\n",
                   trace::DivergeLine(divergence.Text()).c_str());
    }
    divergences_.push_back(std::move(divergence));
  }
}

ReplayAnswer ReplayBus::MatchLocked(ToolTransfer transfer) {
  if (anyTransfer_) transfer.gapMs = clock_.TickCount() - lastEndTick_;
  ReplayAnswer answer = matcher_.Transfer(transfer);
  DivergeLocked(std::move(answer.divergences));
  answer.divergences.clear();
  return answer;
}

bool ReplayBus::Write(const uint8_t* data, uint32_t length, uint32_t& done) {
  done = 0;
  if (!data && length > 0) return false;
  ReplayAnswer answer;
  {
    std::lock_guard lock(mutex_);
    ToolTransfer transfer;
    transfer.data = data;
    transfer.length = length;
    answer = MatchLocked(transfer);
  }
  if (answer.takesMs > 0) clock_.Sleep(answer.takesMs);
  std::optional<OffBus> offBus;
  uint32_t endTick = 0;
  {
    std::lock_guard lock(mutex_);
    endTick = lastEndTick_ = clock_.TickCount();
    anyTransfer_ = true;
    if (answer.modeSwitch && generation_ < offBus_.size()) {
      offBus = offBus_[generation_++];
      switchTick_ = lastEndTick_;
    }
  }
  done = answer.done;
  if (trace_ && trace_->Active()) {
    TraceEntry entry;
    entry.tick = clock_.TickCount();
    entry.direction = 'W';
    entry.length = length;
    entry.done = done;
    entry.ok = answer.ok;
    entry.tookMs = answer.takesMs;
    if (data) entry.offered.assign(data, data + std::min<uint32_t>(length, 4));
    trace_->Record(std::move(entry), data);
    // As the printer said it: a replay's recording is the recording it played.
    if (offBus) {
      trace_->RecordLine(
          endTick, trace::OffBusLine(offBus->never ? std::nullopt : std::optional(offBus->ms)),
          true);
    }
  }
  return answer.ok;
}

bool ReplayBus::Read(uint8_t* buffer, uint32_t length, uint32_t& done, bool forPipe) {
  done = 0;
  if (!buffer && length > 0) return false;
  ReplayAnswer answer;
  {
    std::lock_guard lock(mutex_);
    ToolTransfer transfer;
    transfer.write = false;
    transfer.length = length;
    transfer.forPipe = forPipe;
    answer = MatchLocked(transfer);
  }
  if (answer.takesMs > 0) clock_.Sleep(answer.takesMs);
  {
    std::lock_guard lock(mutex_);
    lastEndTick_ = clock_.TickCount();
    anyTransfer_ = true;
  }
  // The reply's bytes are the recording's, which stays as it is for the replay's life.
  if (!answer.reply.empty()) std::memcpy(buffer, answer.reply.data(), answer.reply.size());
  done = static_cast<uint32_t>(answer.reply.size());
  if (trace_ && trace_->Active()) {
    TraceEntry entry;
    entry.tick = clock_.TickCount();
    entry.direction = 'R';
    entry.length = length;
    entry.done = done;
    entry.ok = answer.ok;
    entry.tookMs = answer.takesMs;
    trace_->Record(std::move(entry), answer.reply.data());
  }
  return answer.ok;
}

uint32_t ReplayBus::ReplyLength() {
  std::lock_guard lock(mutex_);
  return matcher_.ReplyLength();
}

std::vector<Divergence> ReplayBus::Divergences() const {
  std::lock_guard lock(mutex_);
  return divergences_;
}

void ReplayBus::Finish() {
  std::lock_guard lock(mutex_);
  if (std::optional<Divergence> left = matcher_.Finish()) DivergeLocked({std::move(*left)});
}

std::shared_ptr<ReplayBus> StartReplay(const std::string& file, Clock& clock, Trace* trace,
                                       std::atomic<size_t>& openHandles, std::string& problem) {
  Recording recording;
  if (!LoadRecording(file, recording, problem)) {
    std::fprintf(stderr, "ZMR470_SIM: replay not started: %s\n", problem.c_str());
    if (trace) trace->RecordComment("replay not started: " + problem);
    return nullptr;
  }
  auto replay = std::make_shared<ReplayBus>(std::move(recording), clock, trace, openHandles);
#ifndef _WIN32
  std::lock_guard lock(g_exitMutex);
  g_atExit = replay;
#endif
  return replay;
}

}  // namespace zmr::sim
