// SPDX-License-Identifier: MIT
#include "platform/user_folders_posix.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace zmr::platform {

std::string HomeDirectory() {
  // An unset, empty or relative HOME is not used; the account database is asked instead.
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // If getpwuid_r fails for any reason, such as too small a buffer or no entry for the user, the
  // result is empty and is not retried.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

std::string StateDirectory() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') return state;
  const std::string home = HomeDirectory();
  return home.empty() ? std::string() : home + "/.local/state";
}

bool MakeUserFolderAt(int parentFd, const std::string& name) {
  struct stat parent {};
  if (fstat(parentFd, &parent) != 0) return false;
  // Because links are not followed, a name that is there already, even a dangling link, is
  // reported as EEXIST; any absent name is reported as EACCES.
  if (geteuid() == 0 && parent.st_uid != 0) {
    struct stat there {};
    errno = fstatat(parentFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 ? EEXIST : EACCES;
    return false;
  }
  return mkdirat(parentFd, name.c_str(), 0700) == 0;
}

bool MakeUserFolder(const std::string& dir) {
  // For "/var/x" the slash is at 4, so the parent is "/var" and the name is "x"; for "/x" the
  // parent is "/". A path with no slash, or one ending in a slash, gives EINVAL.
  const size_t slash = dir.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == dir.size()) {
    errno = EINVAL;
    return false;
  }
  const std::string parent = slash == 0 ? "/" : dir.substr(0, slash);
  const int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool made = MakeUserFolderAt(fd, dir.substr(slash + 1));
  // close may change errno, so the error from making the folder is saved and put back for the
  // caller.
  const int error = errno;
  close(fd);
  errno = error;
  return made;
}

void MakeUserFolders(const std::string& dir) {
  // The search starts at 1 to skip the root's slash, so "/a/b" makes "/a" and then "/a/b". Each
  // step's failure is ignored, so an existing part is passed over. A part ending in a slash, such
  // as "/a/" from "/a//b", is skipped.
  for (size_t at = dir.find('/', 1);; at = dir.find('/', at + 1)) {
    const std::string part = at == std::string::npos ? dir : dir.substr(0, at);
    if (!part.empty() && part.back() != '/') MakeUserFolder(part);
    if (at == std::string::npos) return;
  }
}

}  // namespace zmr::platform
