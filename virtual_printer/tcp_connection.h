// SPDX-License-Identifier: MIT
#pragma once
// One sender on the network side.

#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/device_io.h"
#include "virtual_printer/stream_port.h"

namespace virtual_printer {

// One connection to the network side: one receipt stream, named by its
// peer. One that sends nothing for `idleLimit` is closed, as a network
// printer closes it.
class TcpConnection final : public StreamPort {
 public:
  using SteadyClock = std::chrono::steady_clock;
  TcpConnection(kt7150::OwnedFd socket, std::string peer, int baud, std::chrono::seconds idleLimit,
                const kt7150::CodePage& codePage, Drawer& pictures, Done done,
                std::function<void(TcpConnection*)> ended);
  // How long the sender has sent nothing, with nothing of it left unread;
  // nullopt while something is.
  std::optional<SteadyClock::duration> Quiet() const;
  // The same, when it may be closed for a sender that waits: with no
  // receipt under way (nothing since its last form feed), or past the idle
  // limit; nullopt otherwise.
  std::optional<SteadyClock::duration> QuietBetweenReceipts() const;
  // As its sender's end would: its receipts are delivered, then `ended`.
  void Close() { Finish(); }

 private:
  void Heard() override;
  void Ended() override;
  void Halt() override { Ended(); }
  void CheckIdle();

  kt7150::OwnedFd socket_;
  std::function<void(TcpConnection*)> ended_;
  std::chrono::seconds idleLimit_;
  SteadyClock::time_point heard_ = SteadyClock::now();
  QTimer idle_;
};

}  // namespace virtual_printer
