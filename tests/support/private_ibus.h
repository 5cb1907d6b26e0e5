// SPDX-License-Identifier: MIT
#pragma once
// An IBus of the test's own: a display (Xvfb, which the engines need), a
// private session bus (dbus-daemon) and ibus-daemon on an address in a
// folder of its own, all stopped when the test is done. The test's
// IBUS_ADDRESS points there meanwhile.

#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace kt7150::test {

class PrivateIBus {
 public:
  // Not running when something could not be started, with the reason in
  // Problem().
  PrivateIBus();
  ~PrivateIBus();
  PrivateIBus(const PrivateIBus&) = delete;
  PrivateIBus& operator=(const PrivateIBus&) = delete;

  bool Running() const { return ibus_.has_value(); }
  const std::string& Problem() const { return problem_; }

  // The engine in use as `ibus engine` tells it; "" for none.
  std::string Engine() const;
  // Sets it with `ibus engine NAME`; false when that fails.
  bool Use(const std::string& engine) const;
  // The engines installed, as `ibus list-engine` names them.
  std::string EngineList() const;

 private:
  Ran Ibus(std::vector<std::string> args) const;

  TempFolder dir_;
  std::optional<ChildProcess> xvfb_, bus_, ibus_;
  std::string display_;
  std::optional<ScopedEnv> address_;
  std::string problem_;
};

}  // namespace kt7150::test
