// SPDX-License-Identifier: MIT
#pragma once
// The files that the programs and the simulated printer open by a name from the environment (a
// recording to replay, a trace, the windows' log of the process tests): opened without waiting,
// so that a FIFO or a device in their place cannot hold a program up, and refused unless they
// are regular files. A name that is not a regular file is not opened at all when that shows
// beforehand (opening some devices does something); the check after the open is the one that
// counts. On Windows a file is one when GetFileType says FILE_TYPE_DISK.
#include <cstdint>
#include <cstdio>
#include <string>

namespace zmr::platform {

struct RegularFile {
  std::FILE* file = nullptr;  // the caller's to close (fclose); null when refused
  uint64_t size = 0;          // its size when it was opened
  // Then why, after the name: "is a FIFO, not a regular file", "cannot be read: No such file or
  // directory".
  std::string problem;
};

// For reading from its start, in binary.
RegularFile OpenRegularFileToRead(const std::string& path);
// For appending (each write goes to the file's end), in text mode; made when it does not exist,
// with the permissions the process's umask leaves of read and write for everyone (0666).
RegularFile OpenRegularFileToAppend(const std::string& path);

}  // namespace zmr::platform
