// SPDX-License-Identifier: MIT
#pragma once
// The user's folders as POSIX programs find them, shared by the services that keep files of the
// user (the instance lock, the run log). Only platform's POSIX files use it.
#include <string>

namespace zmr::platform {

// $HOME when it is absolute, else the home directory of the user's account; empty when neither.
std::string HomeDirectory();

// $XDG_STATE_HOME when it is absolute, else ~/.local/state; empty without a home directory.
std::string StateDirectory();

// Makes the folder `name` (0700) in the open folder `parentFd` when it is missing. A program run
// as root makes nothing in a folder of another user (root with a user's HOME): a folder of root's
// there would keep the user's own runs, and every other program of the user, out of it. True
// when it was made; false with errno set otherwise (EEXIST when it is there already, EACCES for
// a folder of another user).
bool MakeUserFolderAt(int parentFd, const std::string& name);
// The same for a path: the folder above is looked up through links.
bool MakeUserFolder(const std::string& dir);
// Makes each missing folder of the absolute path `dir`, from the top, as MakeUserFolder does.
void MakeUserFolders(const std::string& dir);

}  // namespace zmr::platform
