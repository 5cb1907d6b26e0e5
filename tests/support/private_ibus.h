// SPDX-License-Identifier: MIT
#pragma once
// An IBus of the test's own: ibus-daemon on an address in a folder of its
// own, with a display (the engines need one) and a private session bus. The
// test's IBUS_ADDRESS points there meanwhile.

#include <optional>
#include <string>
#include <vector>

#include "tests/support/private_session.h"

namespace kt7150::test {

class PrivateIBus final : public PrivateInputMethod {
 public:
  // The engines installed, or the keyboards only, as where no other is.
  enum class Engines { Installed, KeyboardsOnly };
  explicit PrivateIBus(Engines engines = Engines::Installed);
  ~PrivateIBus() override;

  bool Running() const override { return session_.DaemonRunning(); }
  const std::string& Problem() const override { return session_.Problem(); }
  // As `ibus engine` tells it, and sets it.
  std::string Engine() const override;
  bool Use(const std::string& engine) const override;
  // libchewing's or libzhuyin's, as `ibus list-engine` names them.
  std::string ZhuyinEngine() const override;

 private:
  Ran Ibus(std::vector<std::string> args) const;

  PrivateSession session_;
  std::optional<ScopedEnv> address_;
};

}  // namespace kt7150::test
