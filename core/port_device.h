// SPDX-License-Identifier: MIT
#pragma once
// A port's printer between Open and Close, whatever link reaches it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/channel_error.h"
#include "core/open_link.h"
#include "core/port_settings.h"

namespace kt7150 {

// A device that makes no progress for this long fails the step.
inline constexpr std::chrono::milliseconds kStallTimeout = std::chrono::seconds(10);

// One port's printer, reached between Open and Close through a device, a
// TCP connection or a CUPS job. Every failure becomes a ChannelError naming
// the device, HOST:PORT or queue and the system's or server's reason; a step
// on a port that is not open says why it is not. A failure that cannot heal
// while the port is open (no progress, a reader gone, a hang-up, no space, a
// connection lost) sticks: until the next Open every write and the close
// fail at once naming it, so a receipt cut off in the middle never goes on
// to look complete.
class PortDevice {
 public:
  // `open` makes the link for each Open.
  PortDevice(std::string source, std::chrono::milliseconds stall, LinkOpener open)
      : source_(std::move(source)), stall_(stall), open_(std::move(open)) {}

  // `setting` is the port's, nullptr for a name that stands for no port: a
  // device path, tcp://HOST[:PORT] or cups:QUEUE[@SERVER[:PORT]]. `access`
  // is for a device; a serial one gets the port's line, and when that fails
  // the device is closed again before the failure is raised.
  void Open(const std::string& portName, const PortSetting* setting, DeviceAccess access);
  void Write(std::string_view bytes);
  // With `drain`, waits for a terminal's output queue to empty first; if it
  // stalls, the queue is discarded so that closing cannot hang. A network
  // printer is always waited for.
  void Close(bool drain);
  bool IsOpen() const { return link_ != nullptr; }
  // The device path, HOST:PORT, or "queue Q at SERVER:PORT".
  const std::string& Path() const { return name_.path; }

  [[noreturn]] void Fail(int32_t number, std::string description, std::string advice = "") const;

 private:
  [[noreturn]] void FailNotOpen(const char* step) const;
  [[noreturn]] void FailBroken() const;
  [[noreturn]] void FailLink(const char* step, const LinkError& error) const;
  std::string Reason(const LinkError& error) const;
  std::string Describe(const char* step, const LinkError& error) const;
  // What the trace names: the link's target once known, else the port.
  const std::string& Subject() const;

  std::string source_;
  std::chrono::milliseconds stall_;
  LinkOpener open_;
  std::string portName_;
  LinkName name_{};
  std::unique_ptr<PortLink> link_;
  std::string whyNotOpen_;
  struct Broken {
    int32_t number;
    std::string reason;
  };
  std::optional<Broken> broken_;
};

}  // namespace kt7150
