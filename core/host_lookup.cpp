// SPDX-License-Identifier: MIT
#include "core/host_lookup.h"

#include <condition_variable>
#include <mutex>

#include "core/detached_thread.h"
#include "core/tcp_link.h"

namespace kt7150 {
namespace {

// Shared with the lookup's thread, which may outlive the wait.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  // Guarded by `mutex`; `rc` and `result` are only read once it is true.
  bool finished = false;
  int rc = 0;
  Addresses result;
};

}  // namespace

Addresses LookUpHost(const std::string& host, uint16_t port, const Deadline& deadline, std::error_code& ec,
                     const AddressLookup& lookup) {
  const std::string service = std::to_string(port);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // With AI_NUMERICHOST only a literal address is accepted, so this first call never goes to a
  // name server and returns at once.
  hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
  addrinfo* list = nullptr;
  int rc = lookup(host.c_str(), service.c_str(), &hints, &list);
  // Success and every error except EAI_NONAME are final; EAI_NONAME means the host is not a
  // literal address and needs a real lookup.
  if (rc != EAI_NONAME) {
    ec = rc ? std::error_code(rc, ResolverCategory()) : std::error_code();
    return Addresses(list);
  }
  // Shared ownership keeps the state alive for the thread after this function has timed out and
  // returned.
  auto shared = std::make_shared<Lookup>();
  hints.ai_flags = AI_NUMERICSERV;
  // Everything is captured by value, since the caller's strings, hints and lookup may be gone
  // before the thread runs.
  RunDetached([shared, lookup, host, service, hints] {
    addrinfo* found = nullptr;
    int result = lookup(host.c_str(), service.c_str(), &hints, &found);
    std::lock_guard lock(shared->mutex);
    shared->rc = result;
    shared->result.reset(found);
    shared->finished = true;
    shared->done.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  // The wait is taken in slices. Since `deadline` is only read and never advanced, the whole
  // lookup is bounded by its one stall limit. On timeout the thread is left running, and its late
  // result only lands in the shared state.
  while (!shared->done.wait_for(lock, std::chrono::milliseconds(deadline.NextWait()),
                                [&] { return shared->finished; })) {
    if (deadline.Expired()) {
      ec = std::make_error_code(std::errc::timed_out);
      return nullptr;
    }
  }
  ec = shared->rc ? std::error_code(shared->rc, ResolverCategory()) : std::error_code();
  // The result is moved out while the lock is still held.
  return std::move(shared->result);
}

}  // namespace kt7150
