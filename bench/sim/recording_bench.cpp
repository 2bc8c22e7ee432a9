// SPDX-License-Identifier: MIT
// Loading a recording as a replay starts it: the file read and parsed, its mode switches and
// times away indexed, and the first lookups of the tool answered. Each shape is loaded at two
// sizes; the time per byte ("bytes_per_second") stays the same when the loading is linear. The
// shapes: a session (lookups, commands, replies, image blocks, mode switches, over and over),
// lookups only (`0 LIST 1`), and mode switches each followed by a failed open (the lines that
// made the loading quadratic: 80,000 of them took 18 s).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "platform/clock.h"
#include "sim/recording.h"
#include "sim/sim_replay.h"

namespace {

enum Shape { kSession, kLookups, kSwitches };

std::string Hex(size_t count, char digit) {
  return std::string(2 * count, digit);
}

// About `size` bytes of lines of `shape`.
std::string Lines(Shape shape, size_t size) {
  std::string text;
  uint32_t ms = 1000;
  const std::string path = "\\\\?\\usb#vid_04cb&pid_5006#sim0001#{5a470000}";
  while (text.size() < size) {
    const std::string at = std::to_string(ms) + " ";
    switch (shape) {
      case kSession:
        text += at + "LIST 1\n" + at + "DEVICE 0 USB\\VID_04CB&PID_5006 " + path + "\n";
        text +=
            at + "OPEN PIPE00 path " + path + " ok\n" + at + "OPEN PIPE01 path " + path + " ok\n";
        text += at + "W PIPE00 4 1b563230\n" + at + "R PIPE01 256 " + Hex(256, 'e') + " took 50\n";
        text += at + "W PIPE00 4 1b666700\n" + at + "OFFBUS 1000\n";
        text += at + "OPEN PIPE00 index 0 failed\n";
        for (int block = 0; block < 20; ++block) {
          text += at + "W PIPE00 4096 " + Hex(4096, '5') + " took 20\n";
        }
        text += at + "W PIPE00 4 1b667200\n" + at + "OFFBUS 1000\n";
        ms += 1000;
        break;
      case kLookups:
        text += "0 LIST 1\n";
        break;
      case kSwitches:
        text += at + "W PIPE00 4 1b666700\n" + at + "OPEN PIPE00 index 0 failed\n";
        ++ms;
        break;
    }
  }
  return text;
}

// The recording of each shape and size, in a file of its own, made once.
const std::string& File(Shape shape, size_t size) {
  static std::map<std::pair<Shape, size_t>, std::string> files;
  std::string& path = files[{shape, size}];
  if (path.empty()) {
    path = "/tmp/zmr470-recording-bench-" + std::to_string(getpid()) + "-" + std::to_string(shape) +
           "-" + std::to_string(size);
    std::ofstream(path, std::ios::binary) << Lines(shape, size);
  }
  return path;
}

void BM_LoadRecording(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const auto size = static_cast<size_t>(state.range(1));
  const std::string& path = File(shape, size);
  zmr::VirtualClock clock;
  std::atomic<size_t> handles{0};
  size_t lines = 0;
  for (auto _ : state) {
    zmr::sim::Recording recording;
    std::string error;
    if (!zmr::sim::LoadRecording(path, recording, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    lines = recording.transfers.size() + recording.calls.size();
    auto replay =
        std::make_shared<zmr::sim::ReplayBus>(std::move(recording), clock, nullptr, handles);
    benchmark::DoNotOptimize(replay->DeviceCount());
    benchmark::DoNotOptimize(replay->Present());
  }
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file.tellg());
  state.counters["lines"] = static_cast<double>(lines);
}

constexpr int64_t kOneMb = 1 << 20;
BENCHMARK(BM_LoadRecording)
    ->ArgNames({"shape", "bytes"})
    ->ArgsProduct({{kSession, kLookups, kSwitches}, {kOneMb, 10 * kOneMb}})
    ->Args({kSwitches, 80000 * 29})  // the 80,000 lines
    ->Unit(benchmark::kMillisecond);

// The files go with the process.
struct RemoveFiles {
  ~RemoveFiles() {
    for (const Shape shape : {kSession, kLookups, kSwitches}) {
      for (const int64_t size : {kOneMb, 10 * kOneMb, int64_t{80000 * 29}}) {
        std::remove(("/tmp/zmr470-recording-bench-" + std::to_string(getpid()) + "-" +
                     std::to_string(shape) + "-" + std::to_string(size))
                        .c_str());
      }
    }
  }
} g_removeFiles;

}  // namespace

BENCHMARK_MAIN();
