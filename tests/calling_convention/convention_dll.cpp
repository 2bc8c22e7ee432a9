// SPDX-License-Identifier: MIT
// A DLL of entry points in one calling convention, exported by their plain names (module-definition
// file), as a maker's driver library would be: built once with __stdcall and once with __cdecl
// (ZMR_TEST_CALL), the call thunk's test loads both. The entries are those of the test's own
// table: the result shows each argument in its own digits, and the tag which DLL answered.
#include <cstdint>
#include <cstring>

#define ZMR_ENTRY extern "C" __attribute__((ZMR_TEST_CALL, noinline))

ZMR_ENTRY uint32_t Entry0() {
  return ZMR_TEST_TAG;
}
ZMR_ENTRY uint32_t Entry1(uint32_t a) {
  return ZMR_TEST_TAG + a;
}
ZMR_ENTRY uint32_t Entry2(uint32_t a, uint32_t b) {
  return ZMR_TEST_TAG + a + (b << 4);
}
ZMR_ENTRY uint32_t Entry3(uint32_t a, uint32_t b, uint32_t c) {
  return ZMR_TEST_TAG + a + (b << 4) + (c << 8);
}

// Entry points of the driver contract, with its argument types.
ZMR_ENTRY int SetVenderID(uint16_t vendorId) {
  return vendorId == 0x04CB ? 1 : 0;
}
ZMR_ENTRY int UsbGetDeviceNum() {
  return -1;
}
ZMR_ENTRY int UsbGetDeviceInfo(int index, char* id, char* path) {
  if (index != 2 || !id || !path) return 0;
  std::strcpy(id, "USB\\VID_04CB&PID_5006");
  std::strcpy(path, "usb:2");
  return 1;
}
ZMR_ENTRY intptr_t UsbOpenBulk(const char* pipeName, int index) {
  return pipeName && std::strcmp(pipeName, "PIPE01") == 0 && index == 0 ? 0x104 : -1;
}
