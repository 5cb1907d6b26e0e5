// SPDX-License-Identifier: MIT
#pragma once
// SIGINT, SIGTERM and SIGHUP as a readable descriptor, so that the printer
// stops in its own time, between two reads, and saves what it holds.

#include <signal.h>

#include <array>

#include "core/device_io.h"

namespace virtual_printer {

class StopSignals {
 public:
  static constexpr std::array kSignals = {SIGINT, SIGTERM, SIGHUP};

  // Throws std::system_error with the system's reason. One at a time.
  StopSignals();
  // Puts back what the signals did before.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Readable once one of the signals has come.
  int Fd() const { return read_.Fd(); }

 private:
  kt7150::OwnedFd read_;
  kt7150::OwnedFd write_;
  std::array<struct sigaction, kSignals.size()> previous_{};
};

}  // namespace virtual_printer
