// SPDX-License-Identifier: MIT
#include "settings/profile_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace settings {
namespace {

std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A settings folder of the test's own, and ports.lock in it held as another
// writer holds it: locks of LockFileEx go with the handle, so the test's
// own handle stands in for another program.
class HeldLock : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("profile_win32_test." + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    file_ = (folder_ / "ports.conf").string();
    WriteProfile("COM1", {{"baud", "19200"}}, file_);
    lock_ =
        CreateFileA((folder_ / "ports.lock").string().c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock_, INVALID_HANDLE_VALUE);
    OVERLAPPED whole{};
    ASSERT_TRUE(LockFileEx(lock_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole));
  }
  void TearDown() override {
    CloseHandle(lock_);
    std::filesystem::remove_all(folder_);
  }
  void Release() {
    OVERLAPPED whole{};
    UnlockFileEx(lock_, 0, 1, 0, &whole);
  }

  std::filesystem::path folder_;
  std::string file_;
  HANDLE lock_ = INVALID_HANDLE_VALUE;
};

TEST_F(HeldLock, AWriteWaitsSaysSoOnceAndGoesOnWhenTheLockIsLetGo) {
  int said = 0;
  // The other writer ends as soon as the write says it waits.
  WriteProfile("COM1", {{"parity", "even"}}, file_, [&](const std::string& what) {
    ++said;
    EXPECT_NE(what.find("ports.lock"), std::string::npos) << what;
    Release();
  });
  EXPECT_EQ(said, 1);
  const ProfilePorts read = ReadProfile(file_);
  EXPECT_EQ(read.ports.com1.line.parity, kt7150::Parity::Even);
  EXPECT_EQ(read.ports.com1.line.baud, 19200);
}

TEST_F(HeldLock, AWriteHeldUpTooLongFailsAndLeavesTheFileAsItWas) {
  const std::string before = Read(file_);
  try {
    WriteProfile("COM1", {{"parity", "even"}}, file_);
    FAIL() << "the write went through a held lock";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("has held it for 5 s; once that program ends, set again"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Read(file_), before);
  EXPECT_FALSE(std::filesystem::exists(file_ + ".new"));
}

}  // namespace
}  // namespace settings
