// SPDX-License-Identifier: MIT
#pragma once
// The lines the process tests read from a program run over the simulated printer: the printer's
// trace (one line per transfer: "<ms> W PIPE00 4 1b666700", a protocol violation, a divergence
// from a recording) and the UI log that ZMR470_UI_LOG makes the windowed programs write (one line
// per window and message box: "window\t102\t<title>", "message\t<title>\t<icon>\t<text>").
#include <string>

namespace zmr::test {

// Commands in the trace, as the hexadecimal bytes of their write.
inline constexpr const char* kEnterHex = "1b666700";   // enter download mode
inline constexpr const char* kLeaveHex = "1b667200";   // leave download mode
inline constexpr const char* kStatusHex = "1b563230";  // the status request

// The trace line of a command write (its bytes in hexadecimal) as a POSIX extended pattern.
inline std::string CommandLinePattern(const std::string& hex) {
  return "[0-9]+ W PIPE00 4 " + hex;
}
inline const std::string kEnterLine = CommandLinePattern(kEnterHex);
inline const std::string kLeaveLine = CommandLinePattern(kLeaveHex);

// A trace pattern given on a command line (a test's CMake call) may name a command's line as
// "<enter>", "<leave>" or "<status>" instead of spelling it out; this puts the pattern in.
inline std::string ExpandCommandNames(std::string pattern) {
  static const struct {
    const char* name;
    const char* hex;
  } kNames[] = {{"<enter>", kEnterHex}, {"<leave>", kLeaveHex}, {"<status>", kStatusHex}};
  for (const auto& [name, hex] : kNames) {
    const std::string token = name;
    const std::string line = CommandLinePattern(hex);
    for (size_t at = pattern.find(token); at != std::string::npos;
         at = pattern.find(token, at + line.size())) {
      pattern.replace(at, token.size(), line);
    }
  }
  return pattern;
}

// Whether a trace line is the write of the command `hex`.
inline bool IsCommandLine(const std::string& line, const std::string& hex) {
  const std::string tail = " W PIPE00 4 " + hex;
  return line.size() >= tail.size() &&
         line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}
// Whether a trace line is any command write, or a block of image data.
inline bool IsAnyCommandLine(const std::string& line) {
  return line.find(" W PIPE00 4 ") != std::string::npos;
}
inline bool IsBlockLine(const std::string& line) {
  return line.find(" W PIPE00 4096 ") != std::string::npos;
}

// Whether a trace line is a protocol violation by the tool: one that follows a write the printer
// itself garbled (corruptwrite) is not the tool's.
inline bool IsToolViolation(const std::string& line) {
  return line.find(" VIOLATION ") != std::string::npos &&
         line.find("(after a write fault)") == std::string::npos;
}
// A replay's divergence from its recording.
inline bool IsDivergence(const std::string& line) {
  return line.find(" DIVERGE ") != std::string::npos;
}

// The UI log.
inline constexpr const char* kMainWindowTitle = "TALVERON ZMR470 Update Tool";
inline const std::string kMainWindowLine = std::string("window\t102\t") + kMainWindowTitle;
// The progress window with its caption.
inline std::string ProgressWindowLine(const std::string& caption) {
  return "window\t103\t" + caption;
}
// A message box: its title, "warning" or "information", its text with each line break as "\n".
inline std::string MessageLine(const std::string& title, const std::string& icon,
                               const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return "message\t" + title + "\t" + icon + "\t" + escaped;
}
inline bool IsMessageLine(const std::string& line) {
  return line.rfind("message\t", 0) == 0;
}

}  // namespace zmr::test
