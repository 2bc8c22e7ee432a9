// SPDX-License-Identifier: MIT
#pragma once
// The terminal tool's exit statuses as its users read them in `zmr470-update-cli --help` and the
// manual page's EXIT STATUS, written out here by hand, one row per outcome: what scripts and
// fleet tools act on. The tests check the tool against these rows; nothing here is taken from
// the tool's own table, so an exchange of two statuses there cannot go unnoticed.
#include <cstdint>
#include <string_view>

namespace zmr::test {

struct DocumentedExitStatus {
  int status;
  // The closing message that ends a run with this status, as --json gives its ID; 0: none.
  uint32_t messageId;
  // The status's line in --help, after the number.
  std::string_view help;
};

inline constexpr DocumentedExitStatus kDocumentedExitStatuses[] = {
    {0, 2024, "Success!"},
    {1, 0, "The update ended without a closing message."},
    {2, 0, "Usage error: an unknown option or an operand."},
    {3, 0,
     "Another instance of the tool is running; nothing is printed (with --json, its object)."},
    {4, 0, "\"Error: WUsbXpIf.dll Not Found\": the driver library is missing."},
    {5, 0, "The help text, the version text or the --json object could not be written."},
    {6, 0, "The single-instance lock cannot be taken; nothing was sent to the printer."},
    {10, 2000, "Error: Printer is not connected."},
    {11, 2001, "Error: Two or more printers are connected."},
    {12, 2002, "Error: It is under printing."},
    {13, 2003, "Error: Printer Error."},
    {14, 2004, "Error: Failed Version Information!"},
    {15, 2005, "Version Check: DATA in the printer is the newest version."},
    {16, 2006, "Version Check: This program is not applicable on this printer."},
    {17, 2007, "Error: Failed! Time out Error!"},
    {18, 2008, "Error: Failed!"},
};

// The row of `status`; null when none is documented.
inline const DocumentedExitStatus* DocumentedStatus(int status) {
  for (const DocumentedExitStatus& row : kDocumentedExitStatuses) {
    if (row.status == status) return &row;
  }
  return nullptr;
}

// The row of the closing message `messageId`; null when no status stands for it.
inline const DocumentedExitStatus* DocumentedStatusOfMessage(uint32_t messageId) {
  for (const DocumentedExitStatus& row : kDocumentedExitStatuses) {
    if (row.messageId != 0 && row.messageId == messageId) return &row;
  }
  return nullptr;
}

}  // namespace zmr::test
