// SPDX-License-Identifier: MIT
#include "tests/support/test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace kt7150::test {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is saved before any change, so the destructor can put it back.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  // A variable unset before the scope is removed again rather than left with the scope's value.
  if (saved_)
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

std::string WireReceipt(bool serial, const Behaviour& behaviour, char pitch, std::string_view body) {
  // Both builders share one signature, so the choice is one function; the pieces' wire bytes are
  // joined in order.
  auto build = serial ? BuildSerialStream : BuildParallelStream;
  std::string out;
  for (const Piece& p : build(pitch, body, behaviour, Noon, CodePage("WINDOWS-1252"))) out += WireBytes(p);
  return out;
}

std::string ClosedToOthers(const std::filesystem::path& dir) {
  // Walks from the absolute path up to the root; another user needs search permission (S_IXOTH) on
  // every folder on the way. For example /home/u/t with /home/u at mode 0700 gives "/home/u lets
  // no other user through".
  for (std::filesystem::path at = std::filesystem::absolute(dir);; at = at.parent_path()) {
    struct stat status {};
    if (::stat(at.c_str(), &status) < 0)
      return "cannot look at " + at.string() + ": " + std::generic_category().message(errno);
    if (!(status.st_mode & S_IXOTH)) return at.string() + " lets no other user through";
    // The root ends the walk only once every folder on the way let others through.
    if (at == at.root_path()) return "";
  }
}

TempFolder::TempFolder(Reach reach) {
  std::string base = ::testing::TempDir();
  // P_tmpdir and "/" join as string literals; this fallback is taken only when the tests' own
  // folder is closed to others.
  if (reach == Reach::Others && !ClosedToOthers(base).empty()) base = P_tmpdir "/";
  std::string pattern = base + "kt7150-test-XXXXXX";
  // mkdtemp fills in the X's in place and makes the folder 0700; the chmod to 0755 lets other
  // users read and enter it.
  if (!::mkdtemp(pattern.data()) || ::chmod(pattern.c_str(), 0755) < 0)
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing when removal fails.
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

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened leaves the stream failed, and the range then yields "".
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Ran Run(std::vector<std::string> args) {
  // The program's output goes to files in a folder of its own, removed when Run returns.
  const TempFolder output;
  Ran ran;
  try {
    ChildProcess child(std::move(args), {.outFile = output / "out", .errFile = output / "err"});
    const int status = child.Wait();
    // A program ended by a signal keeps status -1.
    if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  } catch (const std::system_error& e) {
    // A program that could not start leaves out empty and has the exception's text in err.
    ran.err = e.what();
    return ran;
  }
  ran.out = ReadFile(output / "out");
  ran.err = ReadFile(output / "err");
  return ran;
}

CompiledLocale::CompiledLocale(const std::string& locale, const std::string& charmap) {
  const std::string name = locale + "." + charmap;
  // For example "de_DE" with "ISO-8859-1" is built as "de_DE.ISO-8859-1" in the folder; a failing
  // localedef leaves Name() empty and LOCPATH as it was.
  if (Run({"localedef", "-i", locale, "-f", charmap, dir_.Path() + "/" + name}).status != 0) return;
  name_ = name;
  locpath_.emplace("LOCPATH", dir_.Path());
}

// LOCPATH is restored before dir_ removes the compiled locale it pointed to.
CompiledLocale::~CompiledLocale() { locpath_.reset(); }

}  // namespace kt7150::test
