// SPDX-License-Identifier: MIT
// The lookup of a printer's host, on every platform: addresses at once, a
// name on a thread that the link stops waiting for at its time limit.
#include "core/host_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>

#include "core/tcp_link.h"

namespace kt7150 {
namespace {

using namespace std::chrono_literals;

// Winsock, where there is one, for the system's own lookups.
void StartNetwork() {
#ifdef _WIN32
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  ASSERT_TRUE(started);
#endif
}

bool IsLoopback(const addrinfo& a) {
  if (a.ai_family == AF_INET)
    return ntohl(reinterpret_cast<const sockaddr_in*>(a.ai_addr)->sin_addr.s_addr) >> 24 == 127;
  if (a.ai_family != AF_INET6) return false;
  const in6_addr loopback = IN6ADDR_LOOPBACK_INIT;
  const in6_addr& address = reinterpret_cast<const sockaddr_in6*>(a.ai_addr)->sin6_addr;
  return std::equal(std::begin(address.s6_addr), std::end(address.s6_addr), std::begin(loopback.s6_addr));
}

uint16_t PortOf(const addrinfo& a) {
  return ntohs(a.ai_family == AF_INET ? reinterpret_cast<const sockaddr_in*>(a.ai_addr)->sin_port
                                      : reinterpret_cast<const sockaddr_in6*>(a.ai_addr)->sin6_port);
}

TEST(LookUpHost, AddressesAndTheLoopbackNameComeBackWithThePort) {
  StartNetwork();
  for (const char* host : {"127.0.0.1", "::1", "localhost"}) {
    SCOPED_TRACE(host);
    std::error_code ec;
    const Addresses found = LookUpHost(host, 9100, Deadline(10s, 10s), ec);
    ASSERT_EQ(ec, std::error_code()) << ec.message();
    ASSERT_TRUE(found);
    for (const addrinfo* a = found.get(); a; a = a->ai_next) {
      EXPECT_TRUE(IsLoopback(*a));
      EXPECT_EQ(PortOf(*a), 9100);
      EXPECT_EQ(a->ai_socktype, SOCK_STREAM);
    }
  }
}

TEST(LookUpHost, ANameTheResolverRefusesGivesItsCode) {
  for (const int refusal : {EAI_NONAME, EAI_FAIL}) {
    SCOPED_TRACE(refusal);
    std::error_code ec;
    const auto refuses = [refusal](const char*, const char*, const addrinfo* hints, addrinfo**) {
      return hints->ai_flags & AI_NUMERICHOST ? EAI_NONAME : refusal;
    };
    EXPECT_FALSE(LookUpHost("printer.example", 9100, Deadline(10s, 10s), ec, refuses));
    EXPECT_EQ(ec, std::error_code(refusal, ResolverCategory()));
    EXPECT_FALSE(ec.message().empty());
  }
}

// Each lookup's thread is a new one: none may be lost or run without its
// state, however many come one after another.
TEST(LookUpHost, EveryNameLookedUpInARowIsAnswered) {
  const AddressLookup refuses = [](const char*, const char*, const addrinfo*, addrinfo**) {
    return EAI_NONAME;
  };
  for (int round = 0; round < 300; ++round) {
    std::error_code ec;
    LookUpHost("printer.example", 9100, Deadline(10s, 10s), ec, refuses);
    ASSERT_EQ(ec, std::error_code(EAI_NONAME, ResolverCategory()))
        << "round " << round << ": " << ec.message();
  }
}

// A resolver that answers only once the test has stopped waiting.
struct HeldResolver {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  bool answered = false;
};

TEST(LookUpHost, ANameNotAnsweredWithinTheLimitTimesOut) {
  auto held = std::make_shared<HeldResolver>();
  const AddressLookup holds = [held](const char*, const char*, const addrinfo* hints, addrinfo**) {
    if (hints->ai_flags & AI_NUMERICHOST) return EAI_NONAME;
    std::unique_lock lock(held->mutex);
    held->changed.wait(lock, [&] { return held->released; });
    held->answered = true;
    held->changed.notify_all();
    return EAI_AGAIN;
  };
  std::error_code ec;
  EXPECT_FALSE(LookUpHost("printer.example", 9100, Deadline(200ms, 200ms), ec, holds));
  EXPECT_EQ(ec, std::errc::timed_out);
  // The lookup's thread ends alone, later.
  std::unique_lock lock(held->mutex);
  held->released = true;
  held->changed.notify_all();
  held->changed.wait(lock, [&] { return held->answered; });
}

}  // namespace
}  // namespace kt7150
