// SPDX-License-Identifier: MIT
#include "drivers/usb_context.h"

#include <mutex>

#include "drivers/usb_open_device.h"

namespace zmr::drivers {

libusb_context* LibraryContext() {
  // Created on first use so that loading the library costs nothing; a failed start is tried again
  // at the next call. The last one is never freed: the library stays loaded until the process
  // ends (it is linked with -z nodelete) and a channel may still hold an open device while the
  // process shuts down.
  //
  // A context's device list follows the bus through udev's daemon: on a machine without one
  // running (a container, a minimal system) it never learns of a device that appeared later, and
  // the printer that left the bus for its mode switch is never found again. A new context scans
  // the bus itself, so while none of this library's devices is open each call starts afresh (the
  // tool calls a library from one thread; a listing holds no device past its call).
  static std::mutex mutex;
  static libusb_context* context = nullptr;
  std::lock_guard lock(mutex);
  if (context != nullptr && !AnyDeviceOpen()) {
    libusb_exit(context);
    context = nullptr;
  }
  if (context == nullptr) {
    libusb_context* created = nullptr;
    if (libusb_init(&created) == LIBUSB_SUCCESS) context = created;
  }
  return context;
}

}  // namespace zmr::drivers
