// SPDX-License-Identifier: MIT
#pragma once
// What a CUPS server says of its queues, asked without sending a job.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/port_link.h"
#include "core/port_target.h"

typedef struct _http_s http_t;

namespace kt7150 {

struct QueueState {
  std::string state;    // "idle", "printing" or "stopped"
  std::string message;  // the server's, e.g. the reason given to cupsdisable -r
  bool accepting = false;
  int jobs = 0;  // waiting or printing
  std::string deviceUri;
};

// The queue as its server has it; nullopt with `error` for an unknown
// queue or a server that cannot be reached.
std::optional<QueueState> QueryQueue(const CupsTarget& target, std::chrono::milliseconds stall,
                                     LinkError& error);

// The queue's message over a connection already made; "" when it has none.
std::string QueueMessage(http_t* http, const std::string& queue);

struct RawQueue {
  std::string name;
  std::string deviceUri;
};

// The queues of this machine's server that pass every byte on as it is,
// which a port can name as cups:QUEUE; none when there is no server.
std::vector<RawQueue> RawQueues(std::chrono::milliseconds stall);

}  // namespace kt7150
