// SPDX-License-Identifier: MIT
// Opening a file named by the environment: without waiting, and only when it is a regular file.
// Whatever is in its place (a FIFO with or without a reader, a folder, a device), the open
// returns at once and says what it is.
#include "platform/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <future>
#include <string>

namespace zmr::platform {
namespace {

std::string Scratch(const std::string& name) {
  return testing::TempDir() + "zmr470-regular-file-" + std::to_string(getpid()) + "-" + name;
}

// The open on a thread of its own, so that one that waits fails the test instead of hanging it;
// `unblock` frees it then.
RegularFile OpenSoon(const std::string& path, bool append, const std::function<void()>& unblock) {
  auto opening = std::async(std::launch::async, [&] {
    return append ? OpenRegularFileToAppend(path) : OpenRegularFileToRead(path);
  });
  if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << path << ": the open waited";
    unblock();
  }
  RegularFile opened = opening.get();
  if (opened.file) std::fclose(opened.file);
  opened.file = nullptr;
  return opened;
}

TEST(RegularFileTest, ARegularFileIsReadAndAppendedTo) {
  const std::string path = Scratch("plain");
  std::remove(path.c_str());
  RegularFile absent = OpenRegularFileToRead(path);
  EXPECT_EQ(absent.file, nullptr);
  EXPECT_EQ(absent.problem, "cannot be read: No such file or directory");

  for (const char* line : {"one\n", "two\n"}) {
    RegularFile appended = OpenRegularFileToAppend(path);  // made the first time
    ASSERT_NE(appended.file, nullptr) << appended.problem;
    std::fputs(line, appended.file);
    std::fclose(appended.file);
  }
  RegularFile read = OpenRegularFileToRead(path);
  ASSERT_NE(read.file, nullptr) << read.problem;
  EXPECT_EQ(read.size, 8u);
  char text[16] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, read.file), 8u);
  EXPECT_STREQ(text, "one\ntwo\n");
  // No longer non-blocking once known to be a regular file.
  EXPECT_EQ(fcntl(fileno(read.file), F_GETFL) & O_NONBLOCK, 0);
  std::fclose(read.file);
  std::remove(path.c_str());
}

TEST(RegularFileTest, WhatIsNotARegularFileIsRefusedAtOnce) {
  const std::string fifo = Scratch("fifo");
  const std::string folder = Scratch("folder");
  std::remove(fifo.c_str());
  rmdir(folder.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // Frees an open that waits on the FIFO: its other side opened and closed again.
  const std::function<void()> unblockReader = [&] {
    close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  };
  const std::function<void()> unblockWriter = [&] {
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    usleep(100000);
    close(fd);
  };

  struct Case {
    const char* name;
    std::string path;
    bool append;
    const char* problem;
  };
  const Case cases[] = {
      {"a FIFO to read", fifo, false, "is a FIFO, not a regular file"},
      {"a FIFO to append to", fifo, true, "is a FIFO, not a regular file"},
      {"a folder to read", folder, false, "is a folder, not a regular file"},
      {"a folder to append to", folder, true, "is a folder, not a regular file"},
      {"/dev/null to read", "/dev/null", false, "is a character device, not a regular file"},
      {"/dev/null to append to", "/dev/null", true, "is a character device, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RegularFile opened = OpenSoon(c.path, c.append, c.append ? unblockWriter : unblockReader);
    EXPECT_EQ(opened.problem, c.problem);
  }

  // A FIFO with a reader waiting opens at once: it is refused all the same, and gets nothing.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const RegularFile opened = OpenSoon(fifo, true, [] {});
  EXPECT_EQ(opened.problem, "is a FIFO, not a regular file");
  char byte = 0;
  EXPECT_LE(read(reader, &byte, 1), 0);
  close(reader);

  std::remove(fifo.c_str());
  rmdir(folder.c_str());
}

}  // namespace
}  // namespace zmr::platform
