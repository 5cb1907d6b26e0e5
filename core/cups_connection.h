// SPDX-License-Identifier: MIT
#pragma once
// A connection to a CUPS server, shared by the jobs sent to its queues and
// the questions asked of them.

#include <chrono>
#include <memory>
#include <string>

#include "core/port_link.h"
#include "core/port_target.h"

typedef struct _http_s http_t;

namespace kt7150 {

struct HttpClose {
  void operator()(http_t* http) const;
};
using Http = std::unique_ptr<http_t, HttpClose>;

// The server a target's queue is on: the one it names, else this machine's
// default, a domain socket's path with no port or a host and port. An empty
// host when libcups cannot be loaded.
struct CupsServer {
  std::string host;
  int port = 0;
};
CupsServer ServerOf(const CupsTarget& target);

// A connection that never asks for a password: a prompt on the terminal
// would hang the window. nullptr with `error` when libcups cannot be loaded
// or the server cannot be reached.
Http ConnectToServer(const CupsServer& server, std::chrono::milliseconds stall, LinkError& error);

// The server's answer to the last request, as a failure.
LinkError ServerError();

}  // namespace kt7150
