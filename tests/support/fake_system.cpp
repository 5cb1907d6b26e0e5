// SPDX-License-Identifier: MIT
#include "tests/support/fake_system.h"

#include <linux/lp.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kt7150::test {
namespace {

// Far above any descriptor the process really has, so that one never
// reaches the system by mistake.
constexpr int kFakeFd = 1 << 20;

// The one FakeSystem whose calls are in force, or null; the constructor claims it only while it is
// empty, and every fake call reads it through Fake().
std::atomic<FakeSystem*> current{nullptr};

// Unchecked. It is reached only from kFakeCalls, which are installed after `current` is set and
// removed before it is cleared again.
FakeSystem& Fake() { return *current.load(); }

// A call that only succeeds or fails: 0, or -1 with errno.
int Plain(Call call) {
  ssize_t taken = 0;
  // Only success or failure counts here, so the `taken` that Next may fill in is dropped.
  return Fake().Next(call, taken) ? 0 : -1;
}

// Every successful open and socket returns the same kFakeFd, which the other fakes ignore.
int Descriptor(Call call) { return Plain(call) < 0 ? -1 : kFakeFd; }

int StatOf(struct stat* info) {
  *info = {};
  // Every other stat field is zero: only the file type, a FIFO or a character device, reaches the
  // caller.
  info->st_mode = Fake().fifo ? S_IFIFO | 0600 : S_IFCHR | 0660;
  return 0;
}

int Ioctl(unsigned long request, void* argument) {
  // The script runs first, so a scripted failure wins over any answer below.
  if (Plain(Call::Ioctl) < 0) return -1;
  // Exclusive mode is granted to any terminal, and a FIFO is none.
  if (request == TIOCEXCL || request == TIOCNXCL) {
    if (!Fake().fifo) return 0;
    errno = ENOTTY;
    return -1;
  }
  auto* value = static_cast<int*>(argument);
  FakeSystem& fake = Fake();
  // TIOCOUTQ always answers with outputQueue; TIOCMGET and LPGETSTATUS answer only when the test
  // set a value, and any other request falls through to ENOTTY.
  const std::optional<int> answer = request == TIOCOUTQ      ? std::optional<int>(fake.outputQueue)
                                    : request == TIOCMGET    ? fake.modemLines
                                    : request == LPGETSTATUS ? fake.parallelStatus
                                                             : std::nullopt;
  if (!answer) {
    errno = ENOTTY;
    return -1;
  }
  *value = *answer;
  return 0;
}

int SocketOption(int name, void* value, socklen_t* size) {
  if (Plain(Call::GetSockOpt) < 0) return -1;
  // SO_ERROR reports pendingError; any other option name is answered as TCP_INFO with only
  // tcpi_state filled in.
  if (name == SO_ERROR) {
    *static_cast<int*>(value) = Fake().pendingError;
  } else {
    tcp_info info{};
    info.tcpi_state = static_cast<uint8_t>(Fake().tcpState);
    // At most `*size` bytes are copied, so a smaller buffer gets the start of tcp_info; `*size`
    // itself is left as it was.
    std::memcpy(value, &info, std::min<size_t>(*size, sizeof info));
  }
  return 0;
}

const SystemCalls kFakeCalls{
    [](const char*, int) { return Descriptor(Call::Open); },
    [](int) { return Plain(Call::Close); },
    // The printer has closed its side: nothing more to read.
    [](int, void*, size_t) -> ssize_t { return Plain(Call::Read); },
    [](int, const void* bytes, size_t size) -> ssize_t {
      // By default a write takes everything. Next overwrites this with a scripted Takes(n): a
      // 100-byte write under Takes(30) records and returns 30, and under Takes(500) it is cut to
      // 100 below.
      ssize_t taken = static_cast<ssize_t>(size);
      if (!Fake().Next(Call::Write, taken)) return -1;
      taken = std::min(taken, static_cast<ssize_t>(size));
      Fake().written.append(static_cast<const char*>(bytes), static_cast<size_t>(taken));
      return taken;
    },
    [](pollfd* fds, nfds_t count, int) {
      if (Plain(Call::Poll) < 0) return -1;
      int found = 0;
      for (nfds_t i = 0; i < count; ++i) {
        // POLLHUP and POLLERR count whatever was asked, as in real poll: ready = POLLHUP with
        // events = POLLOUT gives POLLHUP. Every descriptor gets the same answer.
        fds[i].revents = static_cast<short>(Fake().ready & (fds[i].events | POLLHUP | POLLERR));
        found += fds[i].revents != 0;
      }
      return found;
    },
    [](int, unsigned long request, void* argument) { return Ioctl(request, argument); },
    [](const char*, struct stat* info) { return Plain(Call::Stat) < 0 ? -1 : StatOf(info); },
    [](int, struct stat* info) { return Plain(Call::Fstat) < 0 ? -1 : StatOf(info); },
    [](int, termios* settings) {
      *settings = Fake().line;
      // `line` is copied out even when the call is scripted to fail.
      return Plain(Call::TcGetAttr);
    },
    [](int, int, const termios* settings) {
      if (Plain(Call::TcSetAttr) < 0) return -1;
      // Kept only on success, so a later tcgetattr returns what was last set.
      Fake().line = *settings;
      return 0;
    },
    [](int) { return Plain(Call::TcDrain); },
    [](int, int) { return Plain(Call::TcFlush); },
    [](int, int) { return Plain(Call::Flock); },
    [](int, int, int) { return Descriptor(Call::Socket); },
    [](int, const sockaddr*, socklen_t) { return Plain(Call::Connect); },
    [](int, int) { return Plain(Call::Shutdown); },
    [](int, int, int name, void* value, socklen_t* size) { return SocketOption(name, value, size); },
    [](int, int, int, const void*, socklen_t) { return Plain(Call::SetSockOpt); },
};

}  // namespace

FakeSystem::FakeSystem() {
  FakeSystem* none = nullptr;
  // This succeeds only when no other FakeSystem holds `current`.
  if (!current.compare_exchange_strong(none, this)) throw std::logic_error("one FakeSystem at a time");
  // kFakeCalls are in force for exactly this object's lifetime.
  inForce_.emplace(kFakeCalls);
}

FakeSystem::~FakeSystem() {
  // The calls in force before are restored before `current` is cleared.
  inForce_.reset();
  current.store(nullptr);
}

void FakeSystem::Script(Call call, std::initializer_list<Outcome> outcomes) {
  auto& script = scripts_[static_cast<size_t>(call)];
  // Outcomes are appended, so a second Script for the same call queues behind the first.
  script.insert(script.end(), outcomes.begin(), outcomes.end());
}

void FakeSystem::Always(Call call, Outcome outcome) { always_[static_cast<size_t>(call)] = outcome; }

bool FakeSystem::Next(Call call, ssize_t& taken) {
  const auto kind = static_cast<size_t>(call);
  // Every call is counted, including those that fail.
  ++calls_[kind];
  // The Always outcome is the fallback; a queued script entry takes precedence over it and is used
  // up.
  std::optional<Outcome> outcome = always_[kind];
  if (!scripts_[kind].empty()) {
    outcome = scripts_[kind].front();
    scripts_[kind].pop_front();
  }
  // With neither a script entry nor an Always outcome, the call succeeds and leaves `taken` as the
  // caller set it.
  if (!outcome) return true;
  if (outcome->error) {
    errno = outcome->error;
    return false;
  }
  // A negative `taken` (the default, and any Fails outcome) keeps the caller's value.
  if (outcome->taken >= 0) taken = outcome->taken;
  return true;
}

}  // namespace kt7150::test
