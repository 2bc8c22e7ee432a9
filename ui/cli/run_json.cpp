// SPDX-License-Identifier: MIT
#include "ui/cli/run_json.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>

#include "images/image_set.h"
#include "update/string_table.h"
#include "update/version_text.h"

#ifndef ZMR_VERSION
#define ZMR_VERSION "0.0.0"
#endif

namespace zmr::cli {
namespace {

using json = nlohmann::ordered_json;

// The length of the valid UTF-8 sequence at `at`; 0 for a byte that does not start one.
size_t Utf8Length(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  uint32_t min = 0;
  uint32_t code = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A text of the system's (a path, an argument) for the object: valid UTF-8 as it stands, each
// byte that is not part of valid UTF-8 as \xNN, and a backslash that would read as such an
// escape as \x5C. Read back, every \xNN is the byte NN and everything else is as it stands.
std::string Escaped(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8Length(text, at);
    if (length == 0) {
      const auto u = static_cast<unsigned char>(text[at++]);
      out += std::string("\\x") + kDigits[u >> 4] + kDigits[u & 0xF];
    } else if (text[at] == '\\' && at + 3 < text.size() && text[at + 1] == 'x' &&
               IsHex(text[at + 2]) && IsHex(text[at + 3])) {
      out += "\\x5C";
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

json Text(const std::string& text) {
  return json(Escaped(text));
}

json TextOrNull(const std::string& text) {
  return text.empty() ? json(nullptr) : Text(text);
}

// The images the run read something of; null when it read nothing.
json Versions(const std::array<std::string, kImageCount>& versions,
              const std::array<std::string, kImageCount>& checkSums) {
  json images = json::object();
  static constexpr const char* kKeys[kImageCount] = {"data1", "data2", "data3"};
  for (int i = 0; i < kImageCount; ++i) {
    if (versions[i].empty() && checkSums[i].empty()) continue;
    images[kKeys[i]] = {{"label", kImages[i].label},
                        {"version", EscapedText(versions[i])},
                        {"check_sum", EscapedText(checkSums[i])}};
  }
  return images.empty() ? json(nullptr) : images;
}

}  // namespace

std::string FormatRunJson(const RunJson& run) {
  json message = nullptr;
  if (run.messageId || !run.title.empty()) {
    message = {{"id", run.messageId ? json(*run.messageId) : json(nullptr)},
               {"title", Text(run.title)},
               {"text", Text(run.text)}};
  }
  const json object = {
      {"tool", {{"name", "zmr470-update-cli"}, {"version", ZMR_VERSION}}},
      {"exit_status", run.exitStatus},
      {"message", message},
      {"reason", Text(run.reason)},
      {"step", TextOrNull(run.step)},
      {"detail", run.detail},  // escaped as the log's lines are already
      {"before", Versions(run.fields.beforeVersion, run.fields.beforeCheckSum)},
      {"after", Versions(run.fields.afterVersion, run.fields.afterCheckSum)},
      {"driver_folders",
       {{"TUsbPrIf", TextOrNull(run.linkedDriverFolder)},
        {"ZUsbXpIf", TextOrNull(run.loadedDriverFolder)}}},
      {"run_log", TextOrNull(run.runLog)},
  };
  // ASCII only; every byte of every text comes back (see run_json.h).
  return object.dump(-1, ' ', true, json::error_handler_t::replace) + "\n";
}

std::string EnglishText(const Message& message, platform::Language shownIn,
                        const DisplayFields& fields) {
  if (shownIn == platform::Language::kEnglish) return message.text;
  const std::string text = LoadString(message.stringId, platform::Language::kEnglish);
  if (message.stringId != IDS_NOT_APPLICABLE) return text;
  const uint32_t checkSum =
      static_cast<uint32_t>(std::strtoul(fields.beforeCheckSum[kData1].c_str(), nullptr, 16));
  return FormatVersionMessage(text, fields.beforeVersion[kData1], checkSum);
}

std::string FolderOf(const std::string& file) {
  const size_t cut = file.find_last_of("/\\");
  if (cut == std::string::npos) return file.empty() ? std::string() : std::string(".");
  return cut == 0 ? file.substr(0, 1) : file.substr(0, cut);
}

}  // namespace zmr::cli
