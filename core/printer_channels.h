#pragma once
// The two ways a receipt leaves the machine: the parallel port and the serial
// line, on Linux devices, network printers or CUPS queues.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "behaviour.h"
#include "device_io.h"
#include "port_link.h"
#include "port_settings.h"
#include "port_target.h"
#include "printer_state.h"

namespace kt7150 {

// A device that makes no progress for this long fails the step.
inline constexpr std::chrono::milliseconds kStallTimeout = std::chrono::seconds(10);

// Failure numbers, in the style of the component errors they stand in for.
enum FailureNumber : int32_t {
  kInvalidArgument = 5,         // e.g. an unknown code page setting
  kFileNotFound = 53,           // ENOENT, ENXIO, ENODEV: no such device
  kDeviceIoError = 57,          // any other system failure
  kPermissionDenied = 70,       // EACCES, EPERM, EROFS
  kPathAccessError = 75,        // EISDIR, ENOTDIR, ENOTTY: not a device of that kind
  kInvalidPortNumber = 8002,    // a port number or name that maps to no device
  kPortAlreadyOpen = 8005,      // opening, or changing the port, while open
  kPortNotOpen = 8012,          // writing or closing a device that is not open
  kTimedOut = 8020,             // no progress for kStallTimeout
};

struct Failure {
  int32_t number = 0;
  std::string source;
  std::string description;
  std::string helpFile;
  int32_t helpContext = 0;
  // What the user can do about it; "" when nothing is known to help.
  std::string advice = "";
};

class ChannelError : public std::runtime_error {
 public:
  explicit ChannelError(Failure failure)
      : std::runtime_error(failure.description), failure_(std::move(failure)) {}
  const Failure& failure() const { return failure_; }

 private:
  Failure failure_;
};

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
  // `status` reads a device's status lines when a step on it fails.
  PortDevice(std::string source, std::chrono::milliseconds stall,
             StatusIoctl status = KernelStatusIoctl)
      : source_(std::move(source)), stall_(stall), status_(std::move(status)) {}

  // `setting` is the port's, nullptr for a name that stands for no port: a
  // device path, tcp://HOST[:PORT] or cups:QUEUE[@SERVER[:PORT]]. `flags` and
  // `configure` are for a device; `configure` runs on the new descriptor
  // with the port's line, and when it fails the device is closed again
  // before the failure is raised.
  using Configure = std::error_code (*)(int fd, const LineSettings& line);
  void Open(const std::string& portName, const PortSetting* setting, int flags,
            Configure configure = nullptr);
  void Write(std::string_view bytes);
  // With `drain`, waits for a terminal's output queue to empty first; if it
  // stalls, the queue is discarded so that closing cannot hang. A network
  // printer is always waited for.
  void Close(bool drain);
  bool IsOpen() const { return link_ != nullptr; }
  // The device path, HOST:PORT, or "queue Q at SERVER:PORT".
  const std::string& Path() const { return path_; }

  [[noreturn]] void Fail(int32_t number, std::string description, std::string advice = "") const;

 private:
  // What each step is called in a failure, by the kind of target.
  struct Steps {
    const char* open;
    const char* write;
    const char* finish;
  };

  [[noreturn]] void FailNotOpen(const char* step) const;
  [[noreturn]] void FailBroken() const;
  [[noreturn]] void FailLink(const char* step, const LinkError& error) const;
  std::string Reason(const LinkError& error) const;
  std::string Describe(const char* step, const LinkError& error) const;
  std::string Advice(const LinkError& error) const;

  std::string source_;
  std::chrono::milliseconds stall_;
  StatusIoctl status_;
  std::optional<PortTarget> target_;
  std::string portName_;
  std::string path_;
  Steps steps_{};
  std::unique_ptr<PortLink> link_;
  std::string whyNotOpen_;
  struct Broken {
    int32_t number;
    std::string reason;
  };
  std::optional<Broken> broken_;
};

// What the print job uses of the serial component on each window.
class SerialControl {
 public:
  virtual ~SerialControl() = default;
  virtual int16_t CommPort() const = 0;
  virtual void SetCommPort(int16_t port) = 0;  // 1 is COM1, 2 is COM2
  virtual bool PortOpen() const = 0;
  virtual void SetPortOpen(bool open) = 0;     // closing sends everything first
  virtual void Output(std::string_view bytes) = 0;
  // The devices and lines of COM1 and COM2, from the next open on.
  virtual void SetPorts(const PortSettings& ports) = 0;
};

// The serial component: raw, so every byte leaves as it is, on the port's
// line; by default 9600 baud, 8 data bits, no parity, 1 stop bit, no
// handshaking. Until SetPorts, the ports are those of the environment when
// it was made.
class SerialComm final : public SerialControl {
 public:
  explicit SerialComm(std::string source = "MSComm1",
                      std::chrono::milliseconds stall = kStallTimeout)
      : device_(std::move(source), stall) {}

  int16_t CommPort() const override { return port_; }
  void SetCommPort(int16_t port) override;
  bool PortOpen() const override { return device_.IsOpen(); }
  void SetPortOpen(bool open) override;
  void Output(std::string_view bytes) override { device_.Write(bytes); }
  void SetPorts(const PortSettings& ports) override { ports_ = ports; }

 private:
  int16_t port_ = 1;
  PortSettings ports_ = EnvironmentSettings();
  PortDevice device_;
};

// One device, opened, written and closed within one receipt.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void Open() = 0;
  virtual void Write(std::string_view bytes) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
};

class ParallelPort final : public Channel {
 public:
  ParallelPort(std::string portName, ParallelAccess access,
               std::chrono::milliseconds stall = kStallTimeout,
               PortSettings ports = EnvironmentSettings(),
               StatusIoctl status = KernelStatusIoctl)
      : portName_(std::move(portName)), access_(access), ports_(std::move(ports)),
        device_("KT7150", stall, std::move(status)) {}

  void Open() override;
  void Write(std::string_view bytes) override { device_.Write(bytes); }
  void Close() override { device_.Close(false); }
  bool IsOpen() const override { return device_.IsOpen(); }

 private:
  std::string portName_;
  ParallelAccess access_;
  PortSettings ports_;
  PortDevice device_;
};

}  // namespace kt7150
