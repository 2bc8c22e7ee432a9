// SPDX-License-Identifier: MIT
#include "ui/cli/cli_options.h"

#include <getopt.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string_view>
#include <vector>

#include "images/image_set.h"
#include "update/product.h"

#ifndef ZMR_VERSION
// Used when the build defines no version of its own.
#define ZMR_VERSION "0.0.0"
#endif

namespace zmr::cli {
namespace {

constexpr const char* kProgramName = "zmr470-update-cli";

// The message carries the program's name, e.g. "zmr470-update-cli: extra operand 'x'"; json starts
// false and is set by the caller.
Arguments UsageError(const std::string& what) {
  return {Command::kUsage, false, std::string(kProgramName) + ": " + what};
}

// Whether the options before the first operand ask for --json (or an abbreviation of it), with
// an argument too: a usage error then still ends with the object a script waits for.
bool AsksForJson(const std::vector<char*>& args) {
  // Starts at 1 to skip the program's name and stops before the last entry, the nullptr that
  // ParseArguments appends. Like getopt with "+", it stops at "--", an empty argument or the first
  // operand. A name of 3 or more characters that begins "--json" matches: "--j", "--js" and
  // "--json=1" do, "--jsonx" does not.
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--" || arg.empty() || arg[0] != '-') return false;
    const std::string_view name = arg.substr(0, arg.find('='));
    if (name.size() >= 3 && std::string_view("--json").substr(0, name.size()) == name) return true;
  }
  return false;
}

}  // namespace

Arguments ParseArguments(int argc, const char* const* argv) {
  // With no arguments after the program's name, or no argv at all, the result is a
  // default-constructed Arguments.
  if (argc <= 1 || argv == nullptr) return {};
  // getopt_long reorders what it is given; it gets a copy. "+": stop at the first operand.
  std::vector<char*> args;
  // Null entries become "" so the string_views built from args later never see a null pointer.
  for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i] ? argv[i] : ""));
  // getopt_long expects argv[argc] to be null, and AsksForJson stops before this entry.
  args.push_back(nullptr);
  // Above every char value, so it cannot collide with a short option's letter.
  static constexpr int kJson = 0x100;  // a long option only
  static const option kOptions[] = {{"force", no_argument, nullptr, 'f'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, 'V'},
                                    {"json", no_argument, nullptr, kJson},
                                    {nullptr, 0, nullptr, 0}};
  Arguments run;
  opterr = 0;  // the messages are ours
  // With GNU getopt, 0 also resets its internal scanning state, so a second call parses from the
  // start.
  optind = 0;  // start afresh, also when called again
  const auto usageError = [&args](const std::string& what) {
    Arguments error = UsageError(what);
    error.json = AsksForJson(args);
    return error;
  };
  for (;;) {
    const int option = getopt_long(argc, args.data(), "+fhV", kOptions, nullptr);
    if (option == -1) break;
    // --json counts only if it came before: "--json --help" gives json true, "--help --json" gives
    // false.
    if (option == 'h') return {Command::kHelp, run.json, {}};
    if (option == 'V') return {Command::kVersion, run.json, {}};
    if (option == kJson) {
      run.json = true;
      continue;
    }
    if (option == 'f') {
      run.force = true;
      continue;
    }
    // Any other value is '?', and the element getopt has just stepped past is taken as the
    // offending one.
    const std::string_view given = args[optind - 1];
    if (given.substr(0, 2) == "--") {
      const std::string_view name = given.substr(0, given.find('='));
      // GNU getopt_long sets optopt to the option's value when a long option got an argument it
      // does not allow ("--force=1" gives 'f'), and to 0 for an unknown name.
      if (optopt != 0)
        return usageError("option '" + std::string(name) + "' doesn't allow an argument");
      return usageError("unrecognized option '" + std::string(given) + "'");
    }
    // Here optopt holds the unknown letter: "-x" gives "invalid option -- 'x'".
    return usageError("invalid option -- '" + std::string(1, static_cast<char>(optopt)) + "'");
  }
  // Because of "+", parsing stops at the first operand, so any operand, including one after "--",
  // is an error.
  if (optind < argc) return usageError("extra operand '" + std::string(args[optind]) + "'");
  return run;
}

std::string UsageLine() {
  return std::string("Usage: ") + kProgramName + " [OPTION]";
}

std::string TryHelpLine() {
  return std::string("Try '") + kProgramName + " --help' for more information.";
}

std::string HelpText() {
  std::string text = UsageLine() + "\n";
  text += "Update the one " ZMR_PRINTER " printer on the USB bus, as the Download button of the\n";
  text +=
      "desktop tool does: check the printer, switch it to download mode, check its version,\n"
      "send DATA1(M), DATA2(T) and DATA3(F), read the versions back and verify them.\n"
      "Progress, the printer's versions and the closing message go to standard output. The\n"
      "update takes about a minute; do not power off the printer meanwhile.\n\n"
      "  -f, --force    force mode: skip the checks of the printer's status and version\n"
      "                 (Shift+K at the desktop tool's Download); for a printer that an\n"
      "                 interrupted update left in download mode\n"
      "  -h, --help     display this help and exit\n"
      "  -V, --version  display the version and the versions carried, and exit\n"
      "      --json     at every exit, usage errors included, print exactly one JSON object\n"
      "                 on standard output (the closing message in English, the exit status\n"
      "                 and reason, the versions before and after, the driver folders, the\n"
      "                 run log); the progress and the closing message go to standard\n"
      "                 error; an object that cannot be written ends with status 5\n\n"
      "The texts are in the user's language: LANGUAGE, then LC_ALL, LC_MESSAGES and LANG, as\n"
      "gettext chooses (LANGUAGE is ignored in the C locale); Japanese or English.\n\n"
      "Exit status:\n";
  // Statuses are right-aligned in a field of 3: 4 becomes "    4", 10 becomes "   10".
  for (const ExitStatusEntry& entry : ExitStatuses()) {
    std::string status = std::to_string(entry.status);
    text += "  " + std::string(3 - status.size(), ' ') + status + "  " + entry.meaning + "\n";
  }
  return text;
}

std::string VersionText() {
  std::string text = std::string(kProgramName) + " " + ZMR_VERSION + "\n";
  text +=
      "Copyright (C) 2026 The zmr470-update authors.\n"
      "License MIT: <https://opensource.org/license/mit>.\n"
      "This is free software: you are free to change and redistribute it.\n"
      "There is NO WARRANTY, to the extent permitted by law.\n\n"
      "Data carried:\n";
  // One line for each image carried: its label, two spaces, its version.
  for (const ImageInfo& image : kImages) {
    text += std::string(image.label) + "  " + image.version + "\n";
  }
  return text;
}

int WriteText(std::ostream& out, std::ostream& err, const std::string& text) {
  // Cleared so that any errno seen after a failed write comes from that write.
  errno = 0;
  out << text << std::flush;
  if (out.good()) return kExitSuccess;
  const int error = errno;
  err << kProgramName << ": write error";
  // A stream can fail without setting errno; the message then ends at "write error".
  if (error != 0) err << ": " << std::strerror(error);
  err << "\n" << std::flush;
  return kExitOutputFailed;
}

}  // namespace zmr::cli
