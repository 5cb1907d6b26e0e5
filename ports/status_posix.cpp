// SPDX-License-Identifier: MIT
// status on Linux: the devices that are never a printer's, and CUPS queues.
#include <algorithm>

#include "core/advice.h"
#include "core/cups_link.h"
#include "core/cups_queue.h"
#include "ports/device_check.h"
#include "ports/status_parts.h"

namespace ports {
namespace {

using kt7150::LinkError;

// The server's refusal, an unknown queue or a question it may not be asked,
// is its answer; anything else left the question unanswered.
bool Answered(const LinkError& error) {
  return error.code == std::errc::no_such_file_or_directory || error.code == std::errc::permission_denied;
}

}  // namespace

// A device that opens may still be no printer's: the kernel's console, or
// one that swallows every byte, is never ready for receipts.
// Those are not opened at all: opening the console could make it this
// program's terminal.
PortStatus DeviceStatus(const std::string& path, const kt7150::LineSettings& line, const std::string& root) {
  const DeviceCheck check = CheckDevice(path, root);
  if (check.neverReady) return Failed(path + " is not a printer's port", check.warning);
  PortStatus status = Opened(path, line);
  if (!check.warning.empty() && status.advice.empty()) status.advice.push_back(check.warning);
  if (check.refused && status.readiness == Readiness::Ready) status.readiness = Readiness::NotReady;
  return status;
}

PortStatus QueueStatus(const kt7150::CupsTarget& target, std::chrono::milliseconds limit) {
  const std::string name = kt7150::CupsLink::Describe(target);
  LinkError error;
  // The whole question within the one limit, however the server answers.
  const auto start = std::chrono::steady_clock::now();
  const std::unique_ptr<kt7150::PrintServer> server =
      kt7150::PrintServer::Connect(kt7150::ServerOf(target), limit, error);
  std::optional<kt7150::QueueState> queue;
  if (server) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + limit -
                                                                            std::chrono::steady_clock::now());
    queue = kt7150::QueryQueue(*server, target.queue, std::max(left, std::chrono::milliseconds(1)), error);
  }
  if (!queue && server && Answered(error))
    return Failed(name + ": " + Reason(error), kt7150::QueueAdvice(error.code));
  if (!queue)
    return Failed("cannot ask about " + name + ": " + Reason(error), kt7150::QueueAdvice(error.code),
                  Readiness::CannotAsk);
  std::string text = name + ": " + queue->state;
  if (!queue->message.empty()) text += " (" + queue->message + ")";
  text += queue->accepting ? ", accepting jobs" : ", not accepting jobs";
  text += ", " + std::to_string(queue->jobs) + (queue->jobs == 1 ? " job" : " jobs") + " waiting";
  if (!queue->deviceUri.empty()) text += ", device " + queue->deviceUri;
  PortStatus status{
      queue->state != "stopped" && queue->accepting ? Readiness::Ready : Readiness::NotReady, text, {}};
  if (queue->state == "stopped") status.advice.push_back("cupsenable " + target.queue + " starts it again");
  if (!queue->accepting) status.advice.push_back("cupsaccept " + target.queue + " lets it take jobs again");
  return status;
}

}  // namespace ports
