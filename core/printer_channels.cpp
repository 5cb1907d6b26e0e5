/*
 * Opens what a port's device setting names (a device file, a TCP connection or a CUPS job) behind
 * PortDevice, and turns each link failure into a ChannelError carrying a Failure number, a
 * description and advice. Open parses the setting, picks the link and the verbs its messages use
 * for opening, writing and finishing. Write and Close go through that link. A failure after which
 * nothing more can arrive is kept in broken_, so later writes and the close repeat it without
 * touching the device. whyNotOpen_ keeps why the last Open failed, for a later write or close on
 * the unopened port.
 */
#include "printer_channels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>

#include <cerrno>

#include "advice.h"
#include "cups_link.h"
#include "port_target.h"
#include "shown_text.h"
#include "tcp_link.h"

namespace kt7150 {
namespace {

int32_t NumberFor(std::error_code ec) {
  // timed_out is compared as an error condition first; the switch then reads the raw errno value,
  // so ENXIO (a FIFO with no reader) becomes kFileNotFound and any unlisted code kDeviceIoError.
  if (ec == std::errc::timed_out) return kTimedOut;
  switch (ec.value()) {
    case ENOENT: case ENXIO: case ENODEV: return kFileNotFound;
    case EACCES: case EPERM: case EROFS: return kPermissionDenied;
    case EISDIR: case ENOTDIR: case ENOTTY: return kPathAccessError;
    default: return kDeviceIoError;
  }
}

bool IsFifo(const std::string& path) {
  struct stat info{};
  // Looked up by path, after an open has already failed, so there is no descriptor to ask.
  return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// After these nothing written while the device stays open can arrive.
bool CannotHeal(std::error_code ec, int fd) {
  // A full capture file (ENOSPC) or a reader that went away (EPIPE) stays that way while the
  // descriptor is open, so the write is marked lasting and PortDevice stops sending.
  return ec == std::errc::timed_out || ec == std::errc::broken_pipe ||
         ec == std::errc::no_space_on_device || HungUp(fd);
}

// A FIFO opened for reading too is its own reader: the receipt would vanish
// at close. Write-only, it fails at once when nobody reads it.
OwnedFd OpenDevice(const std::string& path, int flags, std::error_code& ec) {
  OwnedFd file = OwnedFd::Open(path, flags, ec);
  struct stat info{};
  // Only a read-write open is reopened; serial ports ask for O_RDWR, parallel ones usually for
  // O_WRONLY.
  if (!ec && (flags & O_ACCMODE) == O_RDWR && ::fstat(file.Fd(), &info) == 0 &&
      S_ISFIFO(info.st_mode)) {
    file.Close();
    // The other flags, O_NONBLOCK among them, are kept, so a write-only open of a FIFO nobody
    // reads fails with ENXIO instead of blocking.
    file = OwnedFd::Open(path, (flags & ~O_ACCMODE) | O_WRONLY, ec);
  }
  return file;
}

// A device file: a port, a pseudo-terminal, a FIFO or a capture file.
class DeviceLink final : public PortLink {
 public:
  static std::unique_ptr<DeviceLink> Open(const std::string& path, int flags,
                                          PortDevice::Configure configure, const LineSettings& line,
                                          std::chrono::milliseconds stall, const StatusIoctl& status,
                                          LinkError& error) {
    OwnedFd file = OpenDevice(path, flags, error.code);
    // That ENXIO on a FIFO gets the reason "no reader" rather than the system's text.
    if (error.code == std::errc::no_such_device_or_address && IsFifo(path)) error.reason = "no reader";
    // Only serial ports pass a configure function; ParallelPort's Open gives none, so its device
    // is used as opened.
    if (!error && configure) {
      error.code = configure(file.Fd(), line);
      // The step is set even when configuring succeeds; it is read only when error.code is set.
      error.step = "configure";
    }
    if (error) return nullptr;
    return std::unique_ptr<DeviceLink>(new DeviceLink(std::move(file), stall, status, line.flow));
  }
  ~DeviceLink() override { Abort(); }

  LinkError Write(std::string_view bytes) override {
    std::error_code ec = WriteAll(file_.Fd(), bytes, stall_);
    if (!ec) return {};
    // Whether the failure is lasting, and the printer's status, are taken while the descriptor is
    // still open.
    return {ec, "", nullptr, CannotHeal(ec, file_.Fd()), PrinterSays()};
  }
  LinkError Finish(bool drain) override {
    std::error_code drained = drain ? DrainOutput(file_.Fd(), stall_) : std::error_code();
    std::string says = drained ? PrinterSays() : "";
    // A drain that failed leaves bytes queued; they are flushed so the close does not wait on
    // them.
    if (drained) ::tcflush(file_.Fd(), TCOFLUSH);
    std::error_code closed = file_.Close();
    // The drain failure wins over any close failure and is never lasting, since the link is closed
    // either way.
    if (drained) return {drained, "", nullptr, false, says};
    return {closed, "", "close"};
  }
  // What is still queued would only lengthen a cut-off receipt, and a
  // terminal's close waits for its queue.
  void Abort() noexcept override {
    // Abort also runs from the destructor after Finish has closed the file, so an already closed
    // file is left alone.
    if (!file_.IsOpen()) return;
    ::tcflush(file_.Fd(), TCOFLUSH);
    file_.Close();
  }

 private:
  DeviceLink(OwnedFd file, std::chrono::milliseconds stall, const StatusIoctl& status, FlowControl flow)
      : file_(std::move(file)), stall_(stall), status_(status), flow_(flow) {}

  // Read while the device is still open, since the failure may be the
  // printer's: out of paper, offline.
  std::string PrinterSays() const {
    PrinterLines lines = ReadPrinterLines(file_.Fd(), flow_, status_);
    return lines.known ? lines.text : "";
  }

  OwnedFd file_;
  std::chrono::milliseconds stall_;
  StatusIoctl status_;
  FlowControl flow_;
};

}  // namespace

void PortDevice::Fail(int32_t number, std::string description, std::string advice) const {
  throw ChannelError({number, source_, std::move(description), "", 0, std::move(advice)});
}

std::string PortDevice::Reason(const LinkError& error) const {
  // For example "timed out; the printer reports: paper out", when the link heard from the printer.
  const std::string says = error.printerSays.empty() ? "" : "; the printer reports: " + error.printerSays;
  return LinkReason(error, stall_) + says;
}

std::string PortDevice::Advice(const LinkError& error) const {
  // A target is set only once Open has parsed the setting; before that there is no advice.
  if (!target_) return "";
  if (std::holds_alternative<DeviceTarget>(*target_)) return DeviceAdvice(path_, error.code);
  if (std::holds_alternative<TcpTarget>(*target_)) return NetworkAdvice(error.code);
  return QueueAdvice(error.code);
}

std::string PortDevice::Describe(const char* step, const LinkError& error) const {
  // A link's own step overrides the generic verb, so a failed configure reads "cannot configure
  // /dev/ttyUSB0: ...".
  return std::string("cannot ") + (error.step ? error.step : step) + " " + Shown(path_) + ": " +
         Reason(error);
}

void PortDevice::FailLink(const char* step, const LinkError& error) const {
  Fail(NumberFor(error.code), Describe(step, error), Advice(error));
}

void PortDevice::FailBroken() const {
  // The number and reason are those of the first lasting failure, not of this call.
  Fail(broken_->number, "not sent to " + Shown(path_) + ", because: " + broken_->reason);
}

void PortDevice::FailNotOpen(const char* step) const {
  // For example "cannot write COM1 (/dev/ttyUSB0): port is not open, because no reader".
  std::string description = std::string("cannot ") + step + " " + Shown(portName_);
  if (!path_.empty()) description += " (" + Shown(path_) + ")";
  description += ": port is not open";
  if (!whyNotOpen_.empty()) description += ", because " + whyNotOpen_;
  Fail(kPortNotOpen, std::move(description));
}

void PortDevice::Open(const std::string& portName, const PortSetting* setting, int flags,
                      Configure configure) {
  // Checked before anything is reset, so the open link and its path stay as they were.
  if (IsOpen())
    Fail(kPortAlreadyOpen,
         "cannot open " + Shown(portName) + " (" + Shown(path_) + "): port already open");
  // The previous target's path and state are cleared before any refusal, so a message never names
  // the old device.
  portName_ = portName;
  broken_.reset();
  path_.clear();
  target_.reset();
  if (!setting) {
    whyNotOpen_ = "no device stands for " + Shown(portName);
    // whyNotOpen_ is set before throwing so that a later Write or Close can say why the port never
    // opened.
    Fail(kInvalidPortNumber, whyNotOpen_);
  }
  const ParsedTarget& parsed = setting->device.Parsed();
  if (!parsed.target) {
    whyNotOpen_ = "cannot open " + Shown(portName) + ": " + parsed.error;
    Fail(kInvalidArgument, whyNotOpen_, SettingAdvice());
  }
  target_ = parsed.target;
  LinkError error;
  std::unique_ptr<PortLink> link;
  if (const auto* device = std::get_if<DeviceTarget>(&*parsed.target)) {
    path_ = device->path;
    steps_ = {"open", "write", "finish sending to"};
    link = DeviceLink::Open(path_, flags, configure, setting->line, stall_, status_, error);
  } else if (const auto* tcp = std::get_if<TcpTarget>(&*parsed.target)) {
    // The device server at the other end owns the line settings.
    path_ = HostPort(tcp->host, tcp->port);
    steps_ = {"connect to", "write to", "finish sending to"};
    link = TcpLink::Connect(tcp->host, tcp->port, stall_, error);
  } else {
    const auto& queue = std::get<CupsTarget>(*parsed.target);
    path_ = CupsLink::Describe(queue);
    steps_ = {"create a job on", "send to", "finish the job on"};
    link = CupsLink::Create(queue, stall_, error);
  }
  if (error) {
    // The link is dropped and link_ keeps its empty state; only the reason survives.
    whyNotOpen_ = Describe(steps_.open, error);
    FailLink(steps_.open, error);
  }
  // link_ is set only after the link was made, and the stale reason is then cleared.
  link_ = std::move(link);
  whyNotOpen_.clear();
}

void PortDevice::Write(std::string_view bytes) {
  if (!IsOpen()) FailNotOpen("write");
  // Once broken, nothing more is written, so a cut-off receipt gets no later pieces.
  if (broken_) FailBroken();
  if (LinkError error = link_->Write(bytes)) {
    // Only a lasting failure marks the port broken; after any other, a later write is tried again.
    if (error.lasting) broken_ = Broken{NumberFor(error.code), Reason(error)};
    FailLink(steps_.write, error);
  }
}

void PortDevice::Close(bool drain) {
  if (!IsOpen()) FailNotOpen("close");
  // link_ is emptied before anything can throw, and the local pointer destroys the link on the way
  // out, aborting it if it is still open.
  std::unique_ptr<PortLink> link = std::move(link_);
  if (broken_) {
    // A broken link is not drained: what is queued could never arrive.
    link->Abort();
    FailBroken();
  }
  if (LinkError error = link->Finish(drain)) FailLink(steps_.finish, error);
}

void SerialComm::SetCommPort(int16_t port) {
  // The device path of the current port stays valid while it is open, so switching is refused
  // until it is closed.
  if (device_.IsOpen())
    device_.Fail(kPortAlreadyOpen, "cannot change the port of COM" + std::to_string(port_) +
                                       " (" + Shown(device_.Path()) + "): port already open");
  // Any other number, 0 or 3 for instance, is refused and port_ keeps its value.
  if (port != 1 && port != 2)
    device_.Fail(kInvalidPortNumber, "invalid port number " + std::to_string(port) +
                                         ": only 1 (COM1) and 2 (COM2) have a device");
  port_ = port;
}

void SerialComm::SetPortOpen(bool open) {
  const std::string name = "COM" + std::to_string(port_);
  // The setting is looked up by name, "COM1" or "COM2"; closing always drains the output first.
  if (open)
    device_.Open(name, ports_.Find(name), O_RDWR | O_NONBLOCK, ConfigureSerialLine);
  else
    device_.Close(true);
}

void ParallelPort::Open() {
  // Appending keeps an existing capture file whole when LPT1 names one.
  int mode = access_ == ParallelAccess::ReadWrite ? O_RDWR : O_WRONLY;
  // O_NONBLOCK lets a FIFO with no reader fail at once instead of hanging the job.
  device_.Open(portName_, ports_.Find(portName_), mode | O_APPEND | O_NONBLOCK);
}

}  // namespace kt7150
