// SPDX-License-Identifier: MIT
// A device as a port's link on Windows: a COM or LPT port, a pipe or a
// capture file, through CreateFile.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

#include "core/deadline.h"
#include "core/device_link.h"
#include "core/printer_state.h"
#include "core/system_calls.h"
#include "core/trace.h"
#include "core/win32_error.h"
#include "core/win32_text.h"

namespace kt7150 {
namespace {

struct CloseHandleOnce {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, CloseHandleOnce>;

// Every line setting in the port's DCB: raw bytes, XON/XOFF only on what we
// send (we never send XOFF ourselves), RTS/CTS as the printer's busy line.
std::error_code ConfigureLine(HANDLE port, const LineSettings& line) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(port, &dcb)) return LastWin32Error();
  dcb.BaudRate = static_cast<DWORD>(line.baud);
  dcb.ByteSize = static_cast<BYTE>(line.dataBits);
  dcb.Parity = line.parity == Parity::Even ? EVENPARITY : line.parity == Parity::Odd ? ODDPARITY : NOPARITY;
  dcb.StopBits = line.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = line.parity != Parity::None;
  dcb.fOutxCtsFlow = line.flow == FlowControl::RtsCts;
  dcb.fRtsControl = line.flow == FlowControl::RtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = line.flow == FlowControl::XonXoff;
  dcb.fInX = FALSE;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (!::SetCommState(port, &dcb)) return LastWin32Error();
  return {};
}

// A write may take its bytes' time on the wire and the stall limit more;
// one that returns short has made no progress for that long.
std::error_code SetWriteTimeouts(HANDLE port, int baud, std::chrono::milliseconds stall) {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;  // reads return what is there at once
  timeouts.WriteTotalTimeoutMultiplier = static_cast<DWORD>((10 * 1000 + baud - 1) / baud);
  timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(stall.count());
  if (!::SetCommTimeouts(port, &timeouts)) return LastWin32Error();
  return {};
}

// A port held by flow control (XOFF, CTS off) keeps FlushFileBuffers
// waiting for as long as it is held: as on Linux, the queue is watched with
// the stall rule first, and the flush then waits only for the last bytes.
std::error_code DrainPort(HANDLE port, std::chrono::milliseconds stall) {
  std::error_code ec = AwaitEmptyQueue(stall, [port](int& queued) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!System().clearCommError(port, &errors, &status)) return LastWin32Error();
    queued = static_cast<int>(std::min<DWORD>(status.cbOutQue, INT_MAX));
    return std::error_code();
  });
  if (!ec && !System().flushFileBuffers(port)) ec = LastWin32Error();
  return ec;
}

class Win32DeviceLink final : public PortLink {
 public:
  Win32DeviceLink(OwnedHandle device, std::string path, bool serial, FlowControl flow,
                  std::chrono::milliseconds stall)
      : device_(std::move(device)), path_(std::move(path)), serial_(serial), flow_(flow), stall_(stall) {}
  ~Win32DeviceLink() override { Abort(); }

  LinkError Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD written = 0;
      const auto size = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 16));
      if (!::WriteFile(device_.get(), bytes.data(), size, &written, nullptr)) return Failed(LastWin32Error());
      if (written == 0) return Failed(std::make_error_code(std::errc::timed_out));
      bytes.remove_prefix(written);
    }
    return {};
  }

  // Only a port has an output queue of its own to wait for.
  LinkError Finish(bool drain) override {
    drain = drain && serial_;
    const auto start = TraceStart();
    const std::error_code drained = drain ? DrainPort(device_.get(), stall_) : std::error_code();
    if (drain) Trace(path_, "drain " + std::string(drained ? "failed" : "done") + " in " + TookSince(start));
    if (drained) {
      const std::string says = PrinterSays();
      Abort();
      return {drained, "", nullptr, false, says};
    }
    if (!::CloseHandle(device_.release())) return {LastWin32Error(), "", "close"};
    return {};
  }

  // What is still queued would only lengthen a cut-off receipt.
  void Abort() noexcept override {
    if (!device_) return;
    if (serial_) ::PurgeComm(device_.get(), PURGE_TXABORT | PURGE_TXCLEAR);
    device_.reset();
  }

 private:
  // After a short write, or a reader gone, nothing written while the port
  // stays open can arrive.
  LinkError Failed(std::error_code ec) const {
    const bool lasting =
        ec == std::errc::timed_out || ec == std::errc::broken_pipe || ec == std::errc::no_space_on_device;
    return {ec, "", nullptr, lasting, PrinterSays()};
  }

  // Read while the port is still open, since the failure may be the
  // printer's: off, or busy.
  std::string PrinterSays() const {
    DWORD lines = 0;
    if (!serial_ || !System().getCommModemStatus(device_.get(), &lines)) return "";
    return ModemStatus(lines & MS_DSR_ON, lines & MS_CTS_ON, flow_).text;
  }

  OwnedHandle device_;
  std::string path_;
  bool serial_;
  FlowControl flow_;
  std::chrono::milliseconds stall_;
};

}  // namespace

std::unique_ptr<PortLink> OpenDeviceLink(const std::string& path, const DeviceAccess& access,
                                         const LineSettings& line, std::chrono::milliseconds stall,
                                         LinkError& error) {
  // A port's comm calls need it opened for reading too; a capture file is
  // appended to, never truncated or made.
  const DWORD rights = access.append && !access.serial ? FILE_APPEND_DATA | SYNCHRONIZE
                                                       : GENERIC_WRITE | (access.read ? GENERIC_READ : 0);
  const HANDLE handle =
      ::CreateFileW(WideFrom(CP_UTF8, path).c_str(), access.serial ? GENERIC_READ | GENERIC_WRITE : rights,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error.code = LastWin32Error();
    return nullptr;
  }
  OwnedHandle device(handle);
  if (access.serial) {
    error.code = ConfigureLine(device.get(), line);
    if (!error) error.code = SetWriteTimeouts(device.get(), line.baud, stall);
    if (!error) ::PurgeComm(device.get(), PURGE_TXCLEAR | PURGE_RXCLEAR);
    error.step = "configure";
    if (error) return nullptr;
    Trace(path, "configure " + LineText(line));
  }
  return std::make_unique<Win32DeviceLink>(std::move(device), path, access.serial, line.flow, stall);
}

// The modem lines are read only through a handle opened for reading too.
PrinterLines AskDevice(const std::string& path, FlowControl flow, LinkError& error) {
  const HANDLE handle = ::CreateFileW(WideFrom(CP_UTF8, path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error.code = LastWin32Error();
    return {};
  }
  const OwnedHandle device(handle);
  DWORD lines = 0;
  if (!::GetCommModemStatus(device.get(), &lines)) return {};
  return ModemStatus(lines & MS_DSR_ON, lines & MS_CTS_ON, flow);
}

}  // namespace kt7150
