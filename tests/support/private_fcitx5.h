// SPDX-License-Identifier: MIT
#pragma once
// A Fcitx 5 of the test's own: fcitx5 on a private session bus, with a
// folder of its own for its configuration, a profile whose input method
// group is US English and, where asked, Chewing. Fcitx 5 has an input
// method in use only for an input context that has had the focus: the
// test holds one, focused, standing in for a program's window, as no
// input method module is loaded offscreen. The test's
// DBUS_SESSION_BUS_ADDRESS points there meanwhile.

#include <optional>
#include <string>
#include <vector>

#include "tests/support/private_session.h"

namespace kt7150::test {

class PrivateFcitx5 final : public PrivateInputMethod {
 public:
  // Chewing in the input method group, or installed but left out of it (a
  // package once installed cannot be hidden from Fcitx 5: it reads its own
  // folder under /usr/share whatever the environment says).
  enum class Group { KeyboardAndChewing, KeyboardOnly };
  explicit PrivateFcitx5(Group group = Group::KeyboardAndChewing);
  ~PrivateFcitx5() override;

  bool Running() const override { return session_.DaemonRunning() && !inputContext_.empty(); }
  const std::string& Problem() const override { return problem_.empty() ? session_.Problem() : problem_; }
  // As `fcitx5-remote -n` tells it, and sets it with `fcitx5-remote -s`.
  std::string Engine() const override;
  bool Use(const std::string& engine) const override;
  // Chewing, where `fcitx5-remote` can switch to it.
  std::string ZhuyinEngine() const override;

 private:
  Ran Remote(std::vector<std::string> args) const;
  // The input context's path; "" when it cannot be made or focused.
  std::string FocusedInputContext();

  PrivateSession session_;
  std::string connection_, inputContext_, problem_;
  std::optional<ScopedEnv> address_;
};

}  // namespace kt7150::test
