// SPDX-License-Identifier: MIT
#pragma once
// A CUPS server of the test's own on a free loopback port (the script
// private-cupsd beside this file), stopped when the test is done.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace kt7150::test {

// Runs one of the server's tools (lpadmin, lp, ...), which live in /usr/sbin
// too, and waits for it.
Ran CupsTool(const std::string& tool, std::vector<std::string> args);

class PrivateCups {
 public:
  // Empty when the server could not be started, with the reason in Problem().
  // `driver`, when given, is a folder of filter/ and model/ that the server
  // takes beside the system's (see private-cupsd).
  explicit PrivateCups(const std::string& driver = "");
  ~PrivateCups();
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;

  bool Running() const { return cupsd_.has_value(); }
  const std::string& Problem() const { return problem_; }
  uint16_t Port() const { return port_; }

  // A raw queue, as lpadmin -m raw makes it, sending to a loopback port.
  void AddRawQueue(const std::string& name, uint16_t printerPort) { AddQueue(name, printerPort, "raw"); }
  // A queue of the model `model` (lpadmin -m) sending to a loopback port.
  void AddQueue(const std::string& name, uint16_t printerPort, const std::string& model);
  // The states of the queue's jobs, oldest first ("completed", "canceled", ...).
  std::vector<std::string> JobStates(const std::string& queue) const;

 private:
  // Its backends run as the user lp, who must get to the spool.
  TempFolder dir_{Reach::Others};
  uint16_t port_ = 0;
  std::optional<ChildProcess> cupsd_;
  std::string problem_;
};

}  // namespace kt7150::test
