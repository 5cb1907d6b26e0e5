#include "printer_channels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>

#include <cerrno>
#include <cstdlib>

namespace kt7150 {
namespace {

struct PortMapping {
  std::string_view name;
  const char* setting;
  const char* device;
};

constexpr PortMapping kPorts[] = {
    {"LPT1", "KT7150_LPT1", "/dev/lp0"},
    {"COM1", "KT7150_COM1", "/dev/ttyS0"},
    {"COM2", "KT7150_COM2", "/dev/ttyS1"},
};

int32_t NumberFor(std::error_code ec) {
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
  return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// After these nothing written while the device stays open can arrive.
bool CannotHeal(std::error_code ec, int fd) {
  return ec == std::errc::timed_out || ec == std::errc::broken_pipe ||
         ec == std::errc::no_space_on_device || HungUp(fd);
}

// A FIFO opened for reading too is its own reader: the receipt would vanish
// at close. Write-only, it fails at once when nobody reads it.
OwnedFd OpenDevice(const std::string& path, int flags, std::error_code& ec) {
  OwnedFd file = OwnedFd::Open(path, flags, ec);
  struct stat info{};
  if (!ec && (flags & O_ACCMODE) == O_RDWR && ::fstat(file.Fd(), &info) == 0 &&
      S_ISFIFO(info.st_mode)) {
    file.Close();
    file = OwnedFd::Open(path, (flags & ~O_ACCMODE) | O_WRONLY, ec);
  }
  return file;
}

std::error_code ConfigureSerialLine(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) < 0) return {errno, std::generic_category()};
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::cfsetispeed(&t, B9600) < 0 || ::cfsetospeed(&t, B9600) < 0 ||
      ::tcsetattr(fd, TCSANOW, &t) < 0)
    return {errno, std::generic_category()};
  return {};
}

}  // namespace

std::optional<std::string> DevicePath(std::string_view portName) {
  for (const PortMapping& port : kPorts) {
    if (port.name != portName) continue;
    const char* setting = std::getenv(port.setting);
    return std::string(setting && *setting ? setting : port.device);
  }
  return std::nullopt;
}

void PortDevice::Fail(int32_t number, std::string description) const {
  throw ChannelError({number, source_, std::move(description), "", 0});
}

std::string PortDevice::Reason(std::error_code ec) const {
  if (ec == std::errc::no_such_device_or_address && IsFifo(path_)) return "no reader";
  if (ec != std::errc::timed_out) return ec.message();
  auto ms = stall_.count();
  return "timed out, no progress for " +
         (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
}

std::string PortDevice::Describe(const char* step, std::error_code ec) const {
  return std::string("cannot ") + step + " " + path_ + ": " + Reason(ec);
}

void PortDevice::FailSystem(const char* step, std::error_code ec) const {
  Fail(NumberFor(ec), Describe(step, ec));
}

void PortDevice::FailBroken() const {
  Fail(broken_->number, "not sent to " + path_ + ", because: " + broken_->reason);
}

void PortDevice::FailNotOpen(const char* step) const {
  std::string description = std::string("cannot ") + step + " " + portName_;
  if (!path_.empty()) description += " (" + path_ + ")";
  description += ": port is not open";
  if (!whyNotOpen_.empty()) description += ", because " + whyNotOpen_;
  Fail(kPortNotOpen, std::move(description));
}

void PortDevice::Open(const std::string& portName, int flags, Configure configure) {
  if (IsOpen())
    Fail(kPortAlreadyOpen, "cannot open " + portName + " (" + path_ + "): port already open");
  portName_ = portName;
  broken_.reset();
  std::optional<std::string> path = DevicePath(portName);
  if (!path) {
    path_.clear();
    whyNotOpen_ = "no device stands for " + portName;
    Fail(kInvalidPortNumber, whyNotOpen_);
  }
  path_ = *path;
  std::error_code ec;
  OwnedFd file = OpenDevice(path_, flags, ec);
  const char* step = "open";
  if (!ec && configure) {
    ec = configure(file.Fd());
    step = "configure";
  }
  if (ec) {
    whyNotOpen_ = Describe(step, ec);
    FailSystem(step, ec);
  }
  file_ = std::move(file);
  whyNotOpen_.clear();
}

void PortDevice::Write(std::string_view bytes) {
  if (!IsOpen()) FailNotOpen("write");
  if (broken_) FailBroken();
  if (std::error_code ec = WriteAll(file_.Fd(), bytes, stall_)) {
    if (CannotHeal(ec, file_.Fd())) broken_ = Broken{NumberFor(ec), Reason(ec)};
    FailSystem("write", ec);
  }
}

void PortDevice::Close(bool drain) {
  if (!IsOpen()) FailNotOpen("close");
  if (broken_) {
    // What is still queued would only lengthen a cut-off receipt, and a
    // terminal's close waits for its queue.
    ::tcflush(file_.Fd(), TCOFLUSH);
    file_.Close();
    FailBroken();
  }
  std::error_code drained = drain ? DrainOutput(file_.Fd(), stall_) : std::error_code();
  if (drained) ::tcflush(file_.Fd(), TCOFLUSH);
  std::error_code closed = file_.Close();
  if (drained) FailSystem("finish sending to", drained);
  if (closed) FailSystem("close", closed);
}

void SerialComm::SetCommPort(int16_t port) {
  if (device_.IsOpen())
    device_.Fail(kPortAlreadyOpen, "cannot change the port of COM" + std::to_string(port_) +
                                       " (" + device_.Path() + "): port already open");
  if (port != 1 && port != 2)
    device_.Fail(kInvalidPortNumber, "invalid port number " + std::to_string(port) +
                                         ": only 1 (COM1) and 2 (COM2) have a device");
  port_ = port;
}

void SerialComm::SetPortOpen(bool open) {
  if (open)
    device_.Open("COM" + std::to_string(port_), O_RDWR | O_NONBLOCK, ConfigureSerialLine);
  else
    device_.Close(true);
}

void ParallelPort::Open() {
  // Appending keeps an existing capture file whole when LPT1 names one.
  int mode = access_ == ParallelAccess::ReadWrite ? O_RDWR : O_WRONLY;
  device_.Open(portName_, mode | O_APPEND | O_NONBLOCK);
}

}  // namespace kt7150
