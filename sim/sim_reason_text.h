// SPDX-License-Identifier: MIT
#pragma once
// How the reasons of protocol violations write numbers, bytes and data types, so that every part
// of the simulated printer names them alike (bytes as trace::HexBytes writes them); and how it
// writes a text that came from outside (a setting, a file's name) on standard error or in a trace.
#include <cstdint>
#include <string>
#include <string_view>

namespace zmr::sim {

// "0x" and `value` in at least `digits` upper-case hexadecimal digits: Hex(0x1B, 2) is "0x1B".
std::string Hex(uint32_t value, int digits);
// A data type code as people know it: "DATA1 ('p')", "DATA2 ('t')", "DATA3 ('f')", "type 'c'",
// and "data type 0x41" for a code that names no memory.
std::string TypeName(char type);
// `text` with every byte outside printable ASCII, and the backslash, written \xNN (as the run
// log writes the printer's texts): no control character of it reaches a terminal, and no line
// break splits a line.
std::string PrintableText(std::string_view text);

}  // namespace zmr::sim
