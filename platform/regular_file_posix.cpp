// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/regular_file.h"

namespace zmr::platform {
namespace {

// What a file that is not a regular one is, in words.
std::string NotRegular(mode_t mode) {
  const char* kind = S_ISDIR(mode)    ? "a folder"
                     : S_ISFIFO(mode) ? "a FIFO"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "something else";
  return std::string("is ") + kind + ", not a regular file";
}

std::string Cannot(bool append, const char* reason) {
  return std::string(append ? "cannot be written: " : "cannot be read: ") + reason;
}

RegularFile Open(const std::string& path, bool append) {
  RegularFile opened;
  // Not opened at all when it is known not to be a regular file.
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    opened.problem = NotRegular(info.st_mode);
    return opened;
  }
  // O_NONBLOCK: a FIFO put in its place meanwhile opens at once (or fails), and so does a
  // device; O_NOCTTY: a terminal does not become the process's own.
  const int flags =
      (append ? O_WRONLY | O_APPEND | O_CREAT : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) {
    opened.problem = Cannot(append, std::strerror(errno));
    return opened;
  }
  if (fstat(fd, &info) != 0) {
    opened.problem = Cannot(append, std::strerror(errno));
    close(fd);
    return opened;
  }
  if (!S_ISREG(info.st_mode)) {
    opened.problem = NotRegular(info.st_mode);
    close(fd);
    return opened;
  }
  // A regular file never waits; the flag goes, as it would for anything else.
  const int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    opened.problem = Cannot(append, std::strerror(errno));
    close(fd);
    return opened;
  }
  opened.size = static_cast<uint64_t>(info.st_size);
  opened.file = fdopen(fd, append ? "a" : "rb");
  if (!opened.file) {
    opened.problem = Cannot(append, std::strerror(errno));
    close(fd);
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
