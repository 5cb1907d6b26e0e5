#include "test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <filesystem>
#include <fstream>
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

TempFolder::TempFolder() {
  std::string pattern = ::testing::TempDir() + "kt7150-test-XXXXXX";
  if (!::mkdtemp(pattern.data()) || ::chmod(pattern.c_str(), 0755) < 0)
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempFolder::Write(const std::string& relative, const std::string& text) const {
  const std::filesystem::path file = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

void TempFolder::Link(const std::string& relative, const std::string& target) const {
  const std::filesystem::path link = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(link.parent_path());
  std::filesystem::create_symlink(target, link);
}

Ran Run(std::vector<std::string> args) {
  namespace fs = std::filesystem;
  const std::string out = ::testing::TempDir() + "kt7150-run-" + std::to_string(::getpid());
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (out + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  Ran ran;
  int status = 0;
  if (spawned == 0) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  }
  for (auto [suffix, text] : {std::pair{".out", &ran.out}, std::pair{".err", &ran.err}}) {
    std::ifstream in(out + suffix, std::ios::binary);
    text->assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(out + suffix);
  }
  return ran;
}


CompiledLocale::CompiledLocale(const std::string& locale, const std::string& charmap) {
  std::string dir = ::testing::TempDir() + "kt7150-locale-XXXXXX";
  if (!::mkdtemp(dir.data())) return;
  dir_ = dir;
  const std::string name = locale + "." + charmap;
  if (Run({"localedef", "-i", locale, "-f", charmap, dir_ + "/" + name}).status != 0) return;
  name_ = name;
  locpath_.emplace("LOCPATH", dir_);
}

CompiledLocale::~CompiledLocale() {
  locpath_.reset();
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

}  // namespace kt7150::test
