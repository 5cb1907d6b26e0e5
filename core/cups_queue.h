// SPDX-License-Identifier: MIT
#pragma once
// What a CUPS server says of its queues, asked without sending a job.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/cups_connection.h"
#include "core/port_link.h"
#include "core/port_target.h"

namespace kt7150 {

struct QueueState {
  std::string state;    // "idle", "printing" or "stopped"
  std::string message;  // the server's, e.g. the reason given to cupsdisable -r
  bool accepting = false;
  int jobs = 0;  // waiting or printing
  std::string deviceUri;
};

// The queue as its server has it, answered `within` the time given;
// nullopt with `error` for an unknown queue, a question refused, or a
// server that stopped answering.
std::optional<QueueState> QueryQueue(PrintServer& server, const std::string& queue,
                                     std::chrono::milliseconds within, LinkError& error);

// The queue's message over a connection already made; "" when it has none
// or the server does not answer.
std::string QueueMessage(PrintServer& server, const std::string& queue, std::chrono::milliseconds stall);

// A queue that a port can name as cups:QUEUE: a raw one, which passes every
// byte on as it is, or one of the KT7150's driver, which passes raw jobs
// unchanged and prints text jobs too.
struct PortQueue {
  std::string name;
  std::string deviceUri;
  bool driver = false;
};

// The port queues of this machine's server; none when there is no server.
std::vector<PortQueue> PortQueues(std::chrono::milliseconds stall);

}  // namespace kt7150
