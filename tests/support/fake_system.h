// SPDX-License-Identifier: MIT
#pragma once
// The system under the links, in memory: a device or a network printer that
// takes every byte at once, until a test scripts a call's next outcomes.
// While one lives its calls are in force, for every thread.

#include <sys/types.h>

#include <array>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>

#include "core/system_calls.h"

namespace kt7150::test {

// `calls` in force for one scope.
class ScopedSystemCalls {
 public:
  explicit ScopedSystemCalls(const SystemCalls& calls) : before_(UseSystemCalls(&calls)) {}
  ~ScopedSystemCalls() { UseSystemCalls(before_); }
  ScopedSystemCalls(const ScopedSystemCalls&) = delete;
  ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

 private:
  const SystemCalls* before_;
};

enum class Call {
  Open,
  Close,
  Read,
  Write,
  Poll,
  Ioctl,
  Stat,
  Fstat,
  TcGetAttr,
  TcSetAttr,
  TcDrain,
  TcFlush,
  Flock,
  Socket,
  Connect,
  Shutdown,
  GetSockOpt,
  SetSockOpt,
};
inline constexpr size_t kCallKinds = 18;

// How one call ends: with errno `error`, or, for a write, having taken only
// `taken` bytes.
struct Outcome {
  int error = 0;
  ssize_t taken = -1;
};
inline Outcome Fails(int error) { return {error}; }
inline Outcome Takes(ssize_t bytes) { return {0, bytes}; }

class FakeSystem {
 public:
  FakeSystem();
  ~FakeSystem();
  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  // The next calls of that kind end so, in turn; those after them succeed.
  void Script(Call call, std::initializer_list<Outcome> outcomes);
  // Every call of that kind ends so, after what was scripted.
  void Always(Call call, Outcome outcome);
  int Calls(Call call) const { return calls_[static_cast<size_t>(call)]; }

  // What the device and the peer look like.
  std::string written;                // every byte taken
  int outputQueue = 0;                // TIOCOUTQ, SIOCOUTQ
  short ready = POLLOUT;              // what poll finds, POLLHUP for a hang-up
  bool fifo = false;                  // stat and fstat say S_IFIFO, not S_IFCHR
  std::optional<int> modemLines;      // TIOCMGET; none: the device has no such lines
  std::optional<int> parallelStatus;  // LPGETSTATUS
  int pendingError = 0;               // SO_ERROR
  int tcpState = 1;                   // TCP_INFO's state, TCP_ESTABLISHED
  termios line{};                     // as tcsetattr left it

  // Runs the call of that kind: false with errno set when the script says
  // it fails; `taken` is what a write takes.
  bool Next(Call call, ssize_t& taken);

 private:
  std::array<int, kCallKinds> calls_{};
  std::array<std::deque<Outcome>, kCallKinds> scripts_;
  std::array<std::optional<Outcome>, kCallKinds> always_;
  std::optional<ScopedSystemCalls> inForce_;
};

}  // namespace kt7150::test
