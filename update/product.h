// SPDX-License-Identifier: MIT
#pragma once
// The product's names, written once: the printer's maker and model and the tool's name. The
// string table, the main window's title, the single-instance lock, the about box and the version
// resource take them from here; the build reads this file (cmake/ProductFacts.cmake) for the
// manifest, the installer, the manual pages, the README.txt and the packages' descriptions.
//
// Each is a string literal or a join of literals and the names above it (the two forms the build
// reads), so that a text of the string table can be joined from them where it is written. The
// resource compiler reads this file too (RC_INVOKED): it sees the macros only.
#define ZMR_MAKER "TALVERON"
#define ZMR_MODEL "ZMR470"
#define ZMR_PRINTER ZMR_MAKER " " ZMR_MODEL
#define ZMR_PRODUCT_NAME ZMR_PRINTER " Update Tool"

#ifndef RC_INVOKED
namespace zmr {

// "TALVERON ZMR470 Update Tool": the main window's title, the single-instance lock's name, the
// version resource's product name.
inline constexpr const char* kProductName = ZMR_PRODUCT_NAME;

}  // namespace zmr
#endif
