#include "test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace kt7150::test {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (saved_)
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

std::string WireReceipt(bool serial, const Behaviour& behaviour, char pitch, std::string_view body) {
  auto build = serial ? BuildSerialStream : BuildParallelStream;
  std::string out;
  for (const Piece& p : build(pitch, body, behaviour, Noon, CodePage("WINDOWS-1252")))
    out += WireBytes(p);
  return out;
}

namespace {

// Runs a program found on PATH with its output dropped; whether it exited 0.
bool RunQuietly(std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

CompiledLocale::CompiledLocale(const std::string& locale, const std::string& charmap) {
  std::string dir = ::testing::TempDir() + "kt7150-locale-XXXXXX";
  if (!::mkdtemp(dir.data())) return;
  dir_ = dir;
  const std::string name = locale + "." + charmap;
  if (!RunQuietly({"localedef", "-i", locale, "-f", charmap, dir_ + "/" + name})) return;
  name_ = name;
  locpath_.emplace("LOCPATH", dir_);
}

CompiledLocale::~CompiledLocale() {
  locpath_.reset();
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

}  // namespace kt7150::test
