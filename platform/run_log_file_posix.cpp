// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/run_log_file.h"
#include "platform/user_folders_posix.h"

namespace zmr::platform {
namespace {

// A step of the wait for the log's lock.
constexpr uint32_t kLockPollMs = 50;

bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

std::string Reason(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// A descriptor that is closed when it goes out of scope unless it was handed on.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) close(fd_);
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The newest `keep` bytes of the file, from the first whole line among them on (all of it when
// it is no longer than `keep`).
bool KeptTail(int fd, size_t size, size_t keep, std::string& tail) {
  keep = std::min(size, keep);
  tail.assign(keep, '\0');
  size_t got = 0;
  while (got < keep) {
    const ssize_t n =
        pread(fd, tail.data() + got, keep - got, static_cast<off_t>(size - keep + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  if (keep < size) {
    // The first line may be cut, unless the byte before it ends a line.
    char before = '\n';
    if (pread(fd, &before, 1, static_cast<off_t>(size - keep - 1)) != 1) return false;
    if (before != '\n') {
      const size_t nl = tail.find('\n');
      tail.erase(0, nl == std::string::npos ? tail.size() : nl + 1);
    }
  }
  return true;
}

// Puts the newest lines of the log (`fd`, `name` in `dirFd`, locked) in a new file beside it,
// written whole and synced before it is renamed over the log: a process that ends at any moment
// leaves either the log as it was or the trimmed one. The new file is locked before it takes
// the log's name; it is handed back in `fd` (the old descriptor closed). False, with errno set
// and nothing changed, when any step fails.
bool ReplaceWithTail(int dirFd, const std::string& name, Fd& fd, size_t size, size_t keep) {
  std::string tail;
  if (!KeptTail(fd.get(), size, keep, tail)) return false;
  const std::string temporary = name + ".trim";
  // What a trim that was cut short left behind goes first; O_EXCL then makes a new file.
  unlinkat(dirFd, temporary.c_str(), 0);
  Fd next(openat(dirFd, temporary.c_str(),
                 O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
  if (next.get() < 0) return false;
  const bool written = flock(next.get(), LOCK_EX | LOCK_NB) == 0 &&
                       WriteAll(next.get(), tail.data(), tail.size()) && fsync(next.get()) == 0 &&
                       renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) == 0;
  if (!written) {
    const int error = errno;
    unlinkat(dirFd, temporary.c_str(), 0);
    errno = error;
    return false;
  }
  fsync(dirFd);  // the new name on disk too; the log is whole either way
  fd = std::move(next);
  return true;
}

// A log that does not end with a line break (a write cut short by a full disk, a size limit or
// a crash) gets one, so that the next line starts a line of its own; when even that cannot be
// written, the piece of a line is cut off.
bool EndWithWholeLine(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  auto size = static_cast<off_t>(info.st_size);
  char last = '\n';
  if (size == 0 || (pread(fd, &last, 1, size - 1) == 1 && last == '\n')) return true;
  if (WriteAll(fd, "\n", 1)) return true;
  const int error = errno;
  char chunk[4096];
  while (size > 0) {
    const off_t from = std::max<off_t>(0, size - static_cast<off_t>(sizeof chunk));
    const ssize_t got = pread(fd, chunk, static_cast<size_t>(size - from), from);
    if (got <= 0) break;
    const void* nl = memrchr(chunk, '\n', static_cast<size_t>(got));
    if (nl) {
      size = from + (static_cast<const char*>(nl) - chunk) + 1;
      break;
    }
    size = from;
  }
  [[maybe_unused]] const int rc = ftruncate(fd, size < 0 ? 0 : size);
  errno = error;
  return false;
}

// The last `bytes` of the file, from a line's start.
std::string Tail(int fd, size_t bytes) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size <= 0) return {};
  const auto size = static_cast<size_t>(info.st_size);
  const size_t take = std::min(size, bytes);
  std::string text(take, '\0');
  const ssize_t got = pread(fd, text.data(), take, static_cast<off_t>(size - take));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  if (take < size) {
    const size_t nl = text.find('\n');
    text.erase(0, nl == std::string::npos ? text.size() : nl + 1);
  }
  return text;
}

}  // namespace

std::string LocalTimeText() {
  const time_t now = time(nullptr);
  tm local{};
  char text[64];
  if (localtime_r(&now, &local) == nullptr || strftime(text, sizeof text, "%F %T %z", &local) == 0)
    return "?";
  return text;
}

std::string RunLogPath() {
  const std::string state = StateDirectory();
  return state.empty() ? std::string() : state + "/zmr470-update/zmr470-update.log";
}

RunLogFile::Opened RunLogFile::Open(const std::string& path, Clock& clock, size_t maxBytes,
                                    uint32_t lockWaitMs) {
  Opened opened;
  const size_t slash = path.rfind('/');
  if (path.empty() || slash == std::string::npos || slash + 1 == path.size()) {
    opened.problem = "no place for the log";
    return opened;
  }
  // A file size limit (ulimit -f) must not end the process in the middle of an update: a write
  // past it fails like one to a full disk instead.
  std::signal(SIGXFSZ, SIG_IGN);

  // The folders above the log's own may be links (a home folder elsewhere); the log's own folder
  // may not: a link there would let the file be made wherever it points.
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  const size_t up = dir.rfind('/');
  const std::string parent = up == std::string::npos ? "." : up == 0 ? "/" : dir.substr(0, up);
  const std::string folder = up == std::string::npos ? dir : dir.substr(up + 1);
  if (parent != "/") MakeUserFolders(parent);
  const Fd parentFd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parentFd.get() < 0) {
    opened.problem = Reason(parent, errno);
    return opened;
  }
  if (!folder.empty()) MakeUserFolderAt(parentFd.get(), folder);
  const Fd dirFd(folder.empty() ? dup(parentFd.get())
                                : openat(parentFd.get(), folder.c_str(),
                                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dirFd.get() < 0) {
    const int error = errno;
    opened.problem = error == ELOOP || error == ENOTDIR
                         ? dir + " is not a folder (a symbolic link is not followed)"
                         : Reason(dir, error);
    return opened;
  }
  struct stat info {};
  if (fstat(dirFd.get(), &info) != 0 || info.st_uid != geteuid()) {
    opened.problem = dir + " does not belong to this user";
    return opened;
  }

  // Both programs share one lock of the user, but a log may also be shared by hand: take turns,
  // for a while. A trim of another run may put a new file in the log's place while this one
  // waits: the lock then counts only once it is held on the file that bears the log's name.
  const uint32_t start = clock.TickCount();
  Fd fd;
  for (;;) {
    // O_NONBLOCK: a FIFO or a device in the log's place must not hold the run up while it opens.
    fd = Fd(openat(dirFd.get(), name.c_str(),
                   O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                   0600));
    if (fd.get() < 0) {
      const int error = errno;
      opened.problem = error == ELOOP ? path + " is a symbolic link" : Reason(path, error);
      return opened;
    }
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
      opened.problem = path + " is not a regular file of this user";
      return opened;
    }
    fcntl(fd.get(), F_SETFL, O_APPEND);
    while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        opened.problem = Reason(path, errno);
        return opened;
      }
      const uint32_t waited = clock.TickCount() - start;
      if (waited >= lockWaitMs) {
        opened.problem = path + " is locked by another process (waited " +
                         std::to_string(waited / 1000) + "." + std::to_string(waited % 1000 / 100) +
                         " s)";
        return opened;
      }
      clock.Sleep(std::min(kLockPollMs, lockWaitMs - waited));
    }
    struct stat named {};
    if (fstatat(dirFd.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == info.st_dev && named.st_ino == info.st_ino) {
      break;
    }
  }

  if (!EndWithWholeLine(fd.get())) {
    opened.problem = Reason(path, errno);
    return opened;
  }
  if (fstat(fd.get(), &info) == 0 && static_cast<size_t>(info.st_size) + maxBytes / 16 > maxBytes &&
      !ReplaceWithTail(dirFd.get(), name, fd, static_cast<size_t>(info.st_size), maxBytes / 2)) {
    opened.problem = Reason(path, errno);
    return opened;
  }
  opened.tail = Tail(fd.get(), kRunLogTailBytes);
  opened.log.reset(new RunLogFile(fd.release(), path));
  return opened;
}

bool RunLogFile::AppendLine(std::string_view line) {
  if (!problem_.empty()) return false;
  std::string text(line);
  text += '\n';
  const int fd = static_cast<int>(handle_);
  const off_t before = lseek(fd, 0, SEEK_END);
  if (before >= 0 && WriteAll(fd, text.data(), text.size())) return true;
  const int error = errno;
  // What went in of the line is taken back: the log ends after its last whole line.
  [[maybe_unused]] const int rc = before >= 0 ? ftruncate(fd, before) : 0;
  problem_ = Reason(path_, error);
  return false;
}

RunLogFile::~RunLogFile() {
  close(static_cast<int>(handle_));  // also gives the lock back
}

}  // namespace zmr::platform
