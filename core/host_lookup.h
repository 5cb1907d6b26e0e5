// SPDX-License-Identifier: MIT
#pragma once
// A printer's host looked up within the link's time limit, on every
// platform: getaddrinfo has no time limit of its own.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "core/deadline.h"

namespace kt7150 {

struct AddressesFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using Addresses = std::unique_ptr<addrinfo, AddressesFree>;

// getaddrinfo, or a test's stand-in for it.
using AddressLookup =
    std::function<int(const char* host, const char* service, const addrinfo* hints, addrinfo** found)>;

// The stream addresses of `host` (a name, or an address taken as it is).
// A name is looked up on a thread of its own, which is left to finish alone
// once the lookup has taken longer than `deadline` allows: `ec` is then
// std::errc::timed_out, and a lookup that failed has a code of
// ResolverCategory(). Winsock must have been started.
Addresses LookUpHost(const std::string& host, uint16_t port, const Deadline& deadline, std::error_code& ec,
                     const AddressLookup& lookup = ::getaddrinfo);

}  // namespace kt7150
