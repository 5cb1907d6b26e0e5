// SPDX-License-Identifier: MIT
#pragma once
// The reading every port shares: pacing, holding back, decoding, delivering.

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "virtual_printer/decoder.h"
#include "virtual_printer/wire_pace.h"

namespace virtual_printer {

class Drawer;

// What a port reads from its sender: paced to the baud rate when there is
// one, held back while the pictures have no room, decoded one form feed at a
// time. The descriptor read is the derived port's.
class StreamPort : public QObject {
 public:
  using Done = std::function<void(const std::string& port, const Receipt&, const std::string& lineProblem)>;
  const std::string& Name() const { return name_; }
  // For stopping: reads on from what the sender has written, whatever the
  // pace or the room, a piece at a time, until `until`; false once the port
  // ran empty.
  virtual bool ReadPieceUnpaced(std::chrono::steady_clock::time_point until);
  // Whether bytes its sender wrote are still unread or undecoded.
  virtual bool HoldsUnread() const;
  // What came after the last form feed, as an unfinished receipt.
  void FlushOpen();

 protected:
  // Reads no more than `baud` would carry, unless 0. While `pictures` has
  // no room the port is not read, so that the sender is held back.
  StreamPort(std::string name, int baud, const kt7150::CodePage& codePage, Drawer& pictures, Done done);
  // Starts reading `fd`, which stays open as long as this port.
  void Watch(int fd);
  // Said of the receipts delivered next.
  virtual std::string Problem() { return ""; }
  // Bytes came from the sender.
  virtual void Heard() {}
  // The sender has ended its stream, and all it sent is decoded and delivered.
  virtual void Ended() {}
  // Waiting for the sender, with all it sent decoded: neither held back
  // nor paced nor ended.
  bool AtRest() const;
  // Something has come since the last form feed.
  bool ReceiptUnderWay() const { return decoder_.HasOpen(); }
  // Ends the stream here: what came after the last form feed is its last
  // receipt.
  void Finish();
  // `slot` for the event loop, which must not see an exception: what it
  // throws is this port's problem, said on standard error, and the port
  // reads no more, so that a fault that stays does not fill the log.
  template <typename Slot>
  std::function<void()> Guarded(Slot slot) {
    return [this, slot] {
      try {
        slot();
      } catch (const std::exception& e) {
        Broke(e.what());
      }
    };
  }
  // Stops what the derived port reads by itself.
  virtual void Halt() {}

 private:
  void Broke(const std::string& why);
  // Appends at most `limit` bytes to what is held; fewer when the sender
  // has nothing more for now, or has ended.
  size_t Read(size_t limit);
  // Hands what is held to the decoder, up to one form feed at a time, while
  // `mayGoOn`; false when it had to stop.
  bool FeedHeld(const std::function<bool()>& mayGoOn);
  bool FeedWhileRoom();
  void Deliver();
  void ReadTurn();
  void TakeTurn();
  void StartLine();
  void ReadPaced();
  void WaitForRoom();
  void Resume();

  std::string name_;
  bool paced_;
  Drawer& pictures_;
  int fd_ = -1;
  bool ended_ = false;
  bool broken_ = false;
  Decoder decoder_;
  Done done_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer pacer_;
  WirePace pace_;
  std::string held_;  // read, not yet decoded: what did not fit before the room ran out
  size_t heldFrom_ = 0;
  // What stopping reads at most: more than a pty holds, and an end for a
  // sender that goes on writing.
  size_t unpacedLeft_ = 64 * 1024;
};

}  // namespace virtual_printer
