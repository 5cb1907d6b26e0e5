// SPDX-License-Identifier: MIT
#pragma once
// What a private input method framework stands on: a folder of the test's
// own, a display (Xvfb) where the framework needs one, a private session bus
// (dbus-daemon) and the framework's daemon, each awaited once started and
// all stopped, the daemon first, when the test is done.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace kt7150::test {

// A private framework as a test sees it, through the framework's own tools.
class PrivateInputMethod {
 public:
  virtual ~PrivateInputMethod() = default;
  // Not running when something could not be started, with the reason in
  // Problem().
  virtual bool Running() const = 0;
  virtual const std::string& Problem() const = 0;
  // The engine in use; "" for none.
  virtual std::string Engine() const = 0;
  // Sets it; false when the tool fails.
  virtual bool Use(const std::string& engine) const = 0;
  // The Zhuyin engine the framework would switch to; "" for none.
  virtual std::string ZhuyinEngine() const = 0;
};

class PrivateSession {
 public:
  PrivateSession() = default;
  ~PrivateSession();
  PrivateSession(const PrivateSession&) = delete;
  PrivateSession& operator=(const PrivateSession&) = delete;

  // Each step returns false, with the reason in Problem(), when it fails.
  bool Installed(const std::vector<std::string>& tools);
  bool StartDisplay();
  bool StartBus();
  // Starts the daemon, its output into `log` in the folder, and waits until
  // `ready` holds.
  bool StartDaemon(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& environment, const std::string& log,
                   const std::function<bool()>& ready);

  const TempFolder& Folder() const { return dir_; }
  const std::string& Display() const { return display_; }
  const std::string& BusAddress() const { return busAddress_; }
  bool DaemonRunning() const { return daemon_.has_value(); }
  const std::string& Problem() const { return problem_; }

 private:
  TempFolder dir_;
  std::optional<ChildProcess> xvfb_, bus_, daemon_;
  std::string display_, busAddress_, problem_;
};

}  // namespace kt7150::test
