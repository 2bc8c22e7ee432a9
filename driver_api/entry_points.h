// SPDX-License-Identifier: MIT
#pragma once
/* The entry points of each driver library, by the plain names under which it exports them, in
 * the order the tool binds them. ZMR_<LIBRARY>_ENTRY_POINTS(X) expands X(name) for each.
 *
 * The one list of them: the build reads it (driver_api/CMakeLists.txt) for the Windows builds'
 * module-definition files (the import library of TUsbPrIf.dll, the simulated DLLs' exports) and
 * for entry_points.txt in the build folder, from which scripts/check-windows-binaries.sh knows
 * what the built programs must import and the simulated DLLs export; CDriverLibrary binds the
 * library loaded by name from it. Keep one X(name) per line: the build reads them so. */
#define ZMR_TUSBPRIF_ENTRY_POINTS(X) \
  X(UsbGetDeviceNum)                 \
  X(UsbGetDeviceInfo)                \
  X(UsbOpenBulk3)

#define ZMR_ZUSBXPIF_ENTRY_POINTS(X) \
  X(SetVenderID)                     \
  X(SetProductID)                    \
  X(UsbOpenCont)                     \
  X(UsbOpenBulk)                     \
  X(UsbDeviceIoControl)
