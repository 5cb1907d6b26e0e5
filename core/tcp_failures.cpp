// SPDX-License-Identifier: MIT
#include "core/tcp_failures.h"

#include <cstdint>
#include <string>

#include "core/advice.h"
#include "core/port_target.h"
#include "core/tcp_link.h"

namespace kt7150 {

// The link is labelled by its host and port, and the advice for any failure comes from the error
// code alone: the first argument the callback receives is ignored.
LinkName TcpLinkName(const std::string& host, uint16_t port) {
  return {HostPort(host, port), "connect to", "write to", "finish sending to",
          [](const std::string&, std::error_code ec) { return NetworkAdvice(ec); }};
}

// Only these three codes mean the printer went away. Any other, such as timed_out, is passed on
// without the dropped wording.
bool IsDrop(std::error_code ec) {
  return ec == std::errc::connection_reset || ec == std::errc::broken_pipe || ec == std::errc::not_connected;
}

namespace {

constexpr const char* kDropped = "the printer dropped the connection before taking the whole receipt";

}  // namespace

// The system's own words go in brackets after the fixed sentence, for example "...the whole
// receipt (Connection reset by peer)".
LinkError Dropped(std::error_code ec) { return {ec, kDropped + (" (" + ec.message() + ")"), nullptr, true}; }

LinkError Unanswered(std::chrono::milliseconds stall) {
  // A timed_out error is built first only so that LinkReason can word it together with the stall
  // limit.
  const LinkError stalled{std::make_error_code(std::errc::timed_out)};
  return {stalled.code, "no answer from the printer after the receipt (" + LinkReason(stalled, stall) + ")"};
}

// Unlike Dropped, this adds no system text in brackets, since no call failed here.
LinkError DroppedAtEnd() { return {std::make_error_code(std::errc::connection_aborted), kDropped}; }

}  // namespace kt7150
