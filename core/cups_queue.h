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

struct RawQueue {
  std::string name;
  std::string deviceUri;
};

// The queues of this machine's server that pass every byte on as it is,
// which a port can name as cups:QUEUE; none when there is no server.
std::vector<RawQueue> RawQueues(std::chrono::milliseconds stall);

}  // namespace kt7150
