#pragma once
// Test helpers: a pseudo-terminal standing in for a printer port, scoped
// environment settings, locales built on demand.

#include <optional>
#include <string>

#include "fixed_clock.h"
#include "pseudo_terminal.h"
#include "receipt_stream.h"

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
  std::string dir_;
  std::string name_;
  std::optional<ScopedEnv> locpath_;
};

}  // namespace kt7150::test
