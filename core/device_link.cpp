// SPDX-License-Identifier: MIT
#include "core/device_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>

#include "core/device_io.h"
#include "core/printer_links.h"
#include "core/printer_state.h"
#include "core/system_calls.h"
#include "core/termios_line.h"
#include "core/trace.h"

namespace kt7150 {
namespace {

class DeviceLink final : public PortLink {
 public:
  DeviceLink(OwnedFd file, std::string path, std::chrono::milliseconds stall, FlowControl flow, bool held)
      : file_(std::move(file)), path_(std::move(path)), stall_(stall), flow_(flow), held_(held) {}
  ~DeviceLink() override { Abort(); }

  LinkError Write(std::string_view bytes) override;
  LinkError Finish(bool drain) override;
  // What is still queued would only lengthen a cut-off receipt, and a
  // terminal's close waits for its queue.
  void Abort() noexcept override;

 private:
  std::string PrinterSays() const;

  OwnedFd file_;
  std::string path_;
  std::chrono::milliseconds stall_;
  FlowControl flow_;
  bool held_;  // a serial port, held exclusively until it closes
};

bool IsFifo(const std::string& path) {
  struct stat info {};
  return System().stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

bool IsFifo(int fd) {
  struct stat info {};
  return System().fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

// After these nothing written while the device stays open can arrive.
bool NothingMoreCanArrive(std::error_code ec, int fd) {
  return ec == std::errc::timed_out || ec == std::errc::broken_pipe || ec == std::errc::no_space_on_device ||
         HungUp(fd);
}

// Opened, and held when `serial`. A FIFO opened for reading too is its own
// reader: the receipt would vanish at close. Write-only, it fails at once
// when nobody reads it. A port that took exclusive mode is a terminal, so
// only what did not is asked whether it is a FIFO.
OwnedFd OpenDevice(const std::string& path, int flags, bool serial, std::error_code& ec) {
  OwnedFd file = OwnedFd::Open(path, flags, ec);
  bool terminal = false;
  if (!ec && serial) ec = HoldExclusively(file.Fd(), terminal);
  if (file.IsOpen() && !terminal && (flags & O_ACCMODE) == O_RDWR && IsFifo(file.Fd())) {
    file.Close();
    file = OwnedFd::Open(path, (flags & ~O_ACCMODE) | O_WRONLY, ec);
    if (!ec && serial) ec = HoldExclusively(file.Fd(), terminal);
  }
  return file;
}

LinkError DeviceLink::Write(std::string_view bytes) {
  std::error_code ec = WriteAll(file_.Fd(), bytes, stall_);
  if (!ec) return {};
  return {ec, "", nullptr, NothingMoreCanArrive(ec, file_.Fd()), PrinterSays()};
}

LinkError DeviceLink::Finish(bool drain) {
  const auto start = TraceStart();
  std::error_code drained = drain ? DrainOutput(file_.Fd(), stall_) : std::error_code();
  if (drain)
    Trace(path_,
          [&] { return "drain " + std::string(drained ? "failed" : "done") + " in " + TookSince(start); });
  std::string says = drained ? PrinterSays() : "";
  if (drained) System().tcflush(file_.Fd(), TCOFLUSH);
  if (held_) LetGo(file_.Fd());
  std::error_code closed = file_.Close();
  if (drained) return {drained, "", nullptr, false, says};
  return {closed, "", "close"};
}

void DeviceLink::Abort() noexcept {
  if (!file_.IsOpen()) return;
  System().tcflush(file_.Fd(), TCOFLUSH);
  if (held_) LetGo(file_.Fd());
  file_.Close();
}

// Read while the device is still open, since the failure may be the
// printer's: out of paper, offline.
std::string DeviceLink::PrinterSays() const {
  PrinterLines lines = ReadPrinterLines(file_.Fd(), flow_);
  return lines.known ? lines.text : "";
}

}  // namespace

std::unique_ptr<PortLink> OpenDeviceLink(const std::string& path, const DeviceAccess& access,
                                         const LineSettings& line, std::chrono::milliseconds stall,
                                         LinkError& error) {
  const int flags = (access.read ? O_RDWR : O_WRONLY) | (access.append ? O_APPEND : 0) | O_NONBLOCK;
  // Held before it is configured: a port that another program prints
  // through keeps its line.
  OwnedFd file = OpenDevice(path, flags, access.serial, error.code);
  if (error.code == std::errc::no_such_device_or_address && IsFifo(path)) error.reason = "no reader";
  if (!error && access.serial) {
    error.code = ConfigureSerialLine(file.Fd(), line);
    error.step = "configure";
    if (error) LetGo(file.Fd());
    if (!error) Trace(path, [&] { return "configure " + LineText(line); });
  }
  if (error) return nullptr;
  return std::make_unique<DeviceLink>(std::move(file), path, stall, line.flow, access.serial);
}

PrinterLines AskDevice(const std::string& path, FlowControl flow, LinkError& error) {
  error = CheckPrinterLink(path);
  if (error) return {};
  const OwnedFd file = OwnedFd::Open(path, O_WRONLY | O_NONBLOCK, error.code);
  if (error) return {};
  return ReadPrinterLines(file.Fd(), flow);
}

}  // namespace kt7150
