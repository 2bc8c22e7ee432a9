// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/regular_file.h"

namespace zmr::platform {
namespace {

// Turns a Windows error code into the same "cannot be read: reason" or "cannot be written: reason"
// text that the POSIX side gives; when the system has no message for the code, "error" and its
// number stand in.
std::string Cannot(bool append, DWORD error) {
  char text[256] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, text, sizeof text, nullptr);
  std::string reason(text, n);
  // Trailing line breaks, spaces and periods are dropped so that the reason ends cleanly after the
  // prefix.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return std::string(append ? "cannot be written: " : "cannot be read: ") +
         (reason.empty() ? "error " + std::to_string(error) : reason);
}

// Only pipes and character devices get a name of their own; any other type that is not a disk file
// reads as something else.
std::string NotRegular(DWORD type) {
  const char* kind = type == FILE_TYPE_PIPE   ? "a pipe"
                     : type == FILE_TYPE_CHAR ? "a character device"
                                              : "something else";
  return std::string("is ") + kind + ", not a regular file";
}

RegularFile Open(const std::string& path, bool append) {
  RegularFile opened;
  // A folder is refused before any open; when the attributes cannot be read, as for a missing
  // file, the open below reports why.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    opened.problem = "is a folder, not a regular file";
    return opened;
  }
  // Opening a pipe's or a device's name does not wait for the other side; what it is shows in
  // GetFileType.
  HANDLE handle = CreateFileA(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              append ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    opened.problem = Cannot(append, GetLastError());
    return opened;
  }
  // Whatever the open reached that is not a disk file is closed and refused, so a read never waits
  // on a pipe or device.
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    CloseHandle(handle);
    opened.problem = NotRegular(type);
    return opened;
  }
  LARGE_INTEGER size{};
  if (GetFileSizeEx(handle, &size)) opened.size = static_cast<uint64_t>(size.QuadPart);
  // From here the descriptor owns the handle; appending uses text mode and reading binary.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                 append ? _O_APPEND | _O_TEXT : _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    opened.problem = append ? "cannot be written" : "cannot be read";
    return opened;
  }
  opened.file = _fdopen(fd, append ? "a" : "rb");
  // Closing the descriptor also closes the handle it took over.
  if (!opened.file) {
    _close(fd);
    opened.problem = append ? "cannot be written" : "cannot be read";
  }
  return opened;
}

}  // namespace

RegularFile OpenRegularFileToRead(const std::string& path) {
  return Open(path, false);
}

RegularFile OpenRegularFileToAppend(const std::string& path) {
  return Open(path, true);
}

}  // namespace zmr::platform
