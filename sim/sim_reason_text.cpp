// SPDX-License-Identifier: MIT
#include "sim/sim_reason_text.h"

#include <cstdio>

namespace zmr::sim {

// The width of "%0*X" comes from digits and is a minimum, so a wider value prints in full:
// Hex(0xABC, 2) is "0xABC"; the 16 bytes hold "0x", up to eight digits and the NUL.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string TypeName(char type) {
  const char* name = type == 'p'   ? "DATA1"
                     : type == 't' ? "DATA2"
                     : type == 'f' ? "DATA3"
                     : type == 'c' ? "type 'c'"
                                   : nullptr;
  // The cast to uint8_t keeps a code above 0x7F from being sign-extended: char -1 prints as "data
  // type 0xFF".
  if (!name) return "data type " + Hex(static_cast<uint8_t>(type), 2);
  return type == 'c' ? name : std::string(name) + " ('" + type + "')";
}

std::string PrintableText(std::string_view text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string printable;
  printable.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, so every \x in the result starts an escape; a newline becomes
    // "\x0A".
    if (byte < 0x20 || byte > 0x7E || byte == '\\') {
      printable += "\\x";
      printable += kDigits[byte >> 4];
      printable += kDigits[byte & 0x0F];
    } else {
      printable += c;
    }
  }
  return printable;
}

}  // namespace zmr::sim
