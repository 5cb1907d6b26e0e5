// SPDX-License-Identifier: MIT
#include "ports/status.h"

#include <fcntl.h>

#include <algorithm>

#include "core/advice.h"
#include "core/cups_link.h"
#include "core/cups_queue.h"
#include "core/device_io.h"
#include "core/port_target.h"
#include "core/printer_links.h"
#include "core/printer_state.h"
#include "core/tcp_link.h"
#include "ports/device_check.h"

namespace ports {
namespace {

using kt7150::LinkError;

PortStatus Failed(std::string text, std::string advice, Readiness readiness = Readiness::NotReady) {
  PortStatus status{readiness, std::move(text), {}};
  if (!advice.empty()) status.advice.push_back(std::move(advice));
  return status;
}

Readiness ReadyIf(bool ready) { return ready ? Readiness::Ready : Readiness::NotReady; }

std::string Reason(const LinkError& error) {
  return error.reason.empty() ? error.code.message() : error.reason;
}

// Opened for writing as a job opens it; O_NONBLOCK keeps a parallel port
// from waiting for paper and a serial one from waiting for its carrier.
PortStatus Opened(const std::string& path, const kt7150::LineSettings& line) {
  if (const LinkError dead = kt7150::CheckPrinterLink(path))
    return Failed("cannot open " + path + ": " + dead.reason, kt7150::DeviceAdvice(path, dead.code));
  std::error_code ec;
  kt7150::OwnedFd file = kt7150::OwnedFd::Open(path, O_WRONLY | O_NONBLOCK, ec);
  if (ec) return Failed("cannot open " + path + ": " + ec.message(), kt7150::DeviceAdvice(path, ec));
  const kt7150::PrinterLines lines = kt7150::ReadPrinterLines(file.Fd(), line.flow);
  if (!lines.known) return {Readiness::Ready, path + " opens; it has no status lines to read", {}};
  return {ReadyIf(lines.ready), path + " opens; the printer reports: " + lines.text, {}};
}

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

PortStatus TcpStatus(const kt7150::TcpTarget& target, std::chrono::milliseconds limit) {
  const std::string where = kt7150::HostPort(target.host, target.port);
  LinkError error;
  // Dropped at once: connected, then closed with nothing sent.
  if (!kt7150::ConnectTcpLink(target.host, target.port, limit, error))
    return Failed("cannot connect to " + where + ": " + Reason(error), kt7150::NetworkAdvice(error.code));
  return {Readiness::Ready, "connects to " + where, {}};
}

// The server's refusal, an unknown queue or a question it may not be asked,
// is its answer; anything else left the question unanswered.
bool Answered(const LinkError& error) {
  return error.code == std::errc::no_such_file_or_directory || error.code == std::errc::permission_denied;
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
  PortStatus status{ReadyIf(queue->state != "stopped" && queue->accepting), text, {}};
  if (queue->state == "stopped") status.advice.push_back("cupsenable " + target.queue + " starts it again");
  if (!queue->accepting) status.advice.push_back("cupsaccept " + target.queue + " lets it take jobs again");
  return status;
}

}  // namespace

PortStatus StatusOf(const kt7150::PortSetting& setting, std::chrono::milliseconds limit,
                    const std::string& root) {
  const kt7150::ParsedTarget& parsed = setting.device.Parsed();
  if (!parsed.target) return Failed(parsed.error, kt7150::SettingAdvice(), Readiness::CannotAsk);
  if (const auto* device = std::get_if<kt7150::DeviceTarget>(&*parsed.target))
    return DeviceStatus(device->path, setting.line, root);
  if (const auto* tcp = std::get_if<kt7150::TcpTarget>(&*parsed.target)) return TcpStatus(*tcp, limit);
  return QueueStatus(std::get<kt7150::CupsTarget>(*parsed.target), limit);
}

}  // namespace ports
