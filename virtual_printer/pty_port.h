// SPDX-License-Identifier: MIT
#pragma once
// The printer's COM1, COM2 and LPT1, each on a pseudo-terminal.

#include <QSocketNotifier>
#include <QTimer>

#include <termios.h>

#include <memory>
#include <string>

#include "core/device_io.h"
#include "core/termios_line.h"
#include "virtual_printer/stream_port.h"

namespace virtual_printer {

// COM1, COM2 or LPT1 on a pseudo-terminal that senders open by its path.
// A serial port with a buffer takes what the sender writes into it at once
// and prints from it at the baud rate, as a printer slower than its line.
// When it is nearly full: with XON/XOFF on the line it sends XOFF (and XON
// once it has room), with RTS/CTS it drops CTS; the sender's side holds the
// rest. With neither, what does not fit is lost, and the report says so.
class PtyPort final : public StreamPort {
 public:
  PtyPort(std::string name, bool serial, int baud, const kt7150::LineSettings& line, size_t buffer,
          const kt7150::CodePage& codePage, Drawer& pictures, Done done);
  const std::string& Path() const { return path_; }
  bool ReadPieceUnpaced(std::chrono::steady_clock::time_point until) override;
  bool HoldsUnread() const override;

 private:
  std::string Problem() override;
  void Halt() override;
  size_t BufferedBytes() const;
  termios Line() const;
  // Moves what the sender wrote into the buffer; `stopping` takes all of it.
  size_t MoveIntoBuffer(bool stopping);
  void HoldBackSender(bool on);

  bool serial_;
  kt7150::LineSettings line_;
  size_t capacity_;
  kt7150::OwnedFd master_;
  // Held open so that senders may come and go without the master seeing EIO.
  kt7150::OwnedFd slave_;
  std::string path_;
  // The buffer is a pipe, which the port reads at its pace as it would the
  // pseudo-terminal.
  kt7150::OwnedFd bufferOut_;
  kt7150::OwnedFd bufferIn_;
  std::unique_ptr<QSocketNotifier> intake_;
  QTimer room_;
  bool holding_ = false;
  bool sentXoff_ = false;
  size_t lost_ = 0;
};

}  // namespace virtual_printer
