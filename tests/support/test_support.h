// SPDX-License-Identifier: MIT
#pragma once
// Test helpers: a pseudo-terminal standing in for a printer port, scoped
// environment settings, locales built on demand.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/receipt_stream.h"
#include "tests/support/child_process.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/pseudo_terminal.h"

namespace kt7150::test {

// Sets (or, with nullopt, removes) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// The bytes a whole receipt puts on the wire, in WINDOWS-1252, clock at Noon.
std::string WireReceipt(bool serial, const Behaviour& behaviour, char pitch, std::string_view body);

// Who must get into a temporary folder: this user only, or others too (a
// test's child that drops to nobody, a private cupsd's backends run as lp).
enum class Reach { User, Others };

// Why another user cannot get into `dir`: the first folder on the way that
// lets no other user through; empty when they can.
std::string ClosedToOthers(const std::filesystem::path& dir);

// A new folder of the test's that anyone may read; removed with what it
// holds. Every test's temporary folder is one. One that others must get
// into is made in the tests' folder when they can get through to it, and
// in the system's shared one when not (a TMPDIR of mode 0700, as
// libpam-tmpdir sets it).
class TempFolder {
 public:
  explicit TempFolder(Reach reach = Reach::User);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& relative) const {
    return std::filesystem::path(path_) / relative;
  }
  // Writes a file, or a symbolic link, at a path inside, making its folders.
  void Write(const std::string& relative, const std::string& text) const;
  void Link(const std::string& relative, const std::string& target) const;

 private:
  std::string path_;
};

// What a file holds; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

struct Ran {
  int status = -1;  // the exit status; -1 when it did not start or end normally
  std::string out;
  std::string err;
};

// Runs a program, by path or found on PATH, and waits for it to end; one
// that cannot start has its reason in `err`.
Ran Run(std::vector<std::string> args);

// Compiles a locale such as "de_DE" with charmap "ISO-8859-1" into a folder
// of its own and points LOCPATH there; both are undone when it goes.
class CompiledLocale {
 public:
  CompiledLocale(const std::string& locale, const std::string& charmap);
  ~CompiledLocale();
  CompiledLocale(const CompiledLocale&) = delete;
  CompiledLocale& operator=(const CompiledLocale&) = delete;

  // The name to put into LC_ALL; empty when localedef could not build it.
  const std::string& Name() const { return name_; }

 private:
  TempFolder dir_;
  std::string name_;
  std::optional<ScopedEnv> locpath_;
};

}  // namespace kt7150::test
