// SPDX-License-Identifier: MIT
#include "ports/status.h"

#include "core/advice.h"
#include "core/device_link.h"
#include "core/tcp_link.h"
#include "ports/status_parts.h"

namespace ports {
namespace {

using kt7150::LinkError;

PortStatus TcpStatus(const kt7150::TcpTarget& target, std::chrono::milliseconds limit) {
  // The target is opened and closed without writing, so a TCP port is ready just when a connection
  // is made within `limit`.
  const std::string where = kt7150::HostPort(target.host, target.port);
  LinkError error;
  // Dropped at once: connected, then closed with nothing sent.
  if (!kt7150::ConnectTcpLink(target.host, target.port, limit, error))
    return Failed("cannot connect to " + where + ": " + Reason(error), kt7150::NetworkAdvice(error.code));
  return {Readiness::Ready, "connects to " + where, {}};
}

}  // namespace

std::string Reason(const LinkError& error) {
  // A non-empty reason wins over the error code's generic message.
  return error.reason.empty() ? error.code.message() : error.reason;
}

PortStatus Failed(std::string text, std::string advice, Readiness readiness) {
  PortStatus status{readiness, std::move(text), {}};
  // Empty advice adds no line, so a status can end up with no advice at all.
  if (!advice.empty()) status.advice.push_back(std::move(advice));
  return status;
}

PortStatus Opened(const std::string& path, const kt7150::LineSettings& line) {
  LinkError error;
  // The device is opened with the port's flow setting. Failing to open it means NotReady, with
  // advice chosen by path and error code.
  const kt7150::PrinterLines lines = kt7150::AskDevice(path, line.flow, error);
  if (error)
    return Failed("cannot open " + path + ": " + Reason(error), kt7150::DeviceAdvice(path, error.code));
  // A device without readable status lines counts as ready once it opens.
  if (!lines.known) return {Readiness::Ready, path + " opens; it has no status lines to read", {}};
  return {lines.ready ? Readiness::Ready : Readiness::NotReady,
          path + " opens; the printer reports: " + lines.text,
          {}};
}

PortStatus StatusOf(const kt7150::PortSetting& setting, std::chrono::milliseconds limit,
                    const std::string& root) {
  const kt7150::ParsedTarget& parsed = setting.device.Parsed();
  // A setting that names no printer means CannotAsk. Only the TCP and CUPS checks are given
  // `limit`.
  if (!parsed.target) return Failed(parsed.error, kt7150::SettingAdvice(), Readiness::CannotAsk);
  if (const auto* device = std::get_if<kt7150::DeviceTarget>(&*parsed.target))
    return DeviceStatus(device->path, setting.line, root);
  if (const auto* tcp = std::get_if<kt7150::TcpTarget>(&*parsed.target)) return TcpStatus(*tcp, limit);
  // Whatever is neither a device nor TCP is taken to be a CUPS queue; std::get throws if it is
  // not.
  return QueueStatus(std::get<kt7150::CupsTarget>(*parsed.target), limit);
}

}  // namespace ports
