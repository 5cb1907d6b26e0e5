// SPDX-License-Identifier: MIT
#pragma once
// Draws the pictures on a thread of its own, in order, so that the ports go
// on reading while a long receipt is drawn, as a printer prints on.

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "virtual_printer/receipt_files.h"

namespace virtual_printer {

class Drawer final : public QObject {
 public:
  // Pictures waiting beside the one being drawn: a bound on the memory they
  // take and on how long a sender may be ahead of the paper.
  static constexpr size_t kWaiting = 4;

  // `begun` as a picture is taken up, `drawn` once it is saved; both on the
  // drawing thread, one picture after the other. A receipt that gets no
  // picture passes through in its turn.
  Drawer(ReceiptFiles& files, std::function<void(const Printed&)> begun,
         std::function<void(const Printed&)> drawn);
  ~Drawer() override;
  Drawer(const Drawer&) = delete;
  Drawer& operator=(const Drawer&) = delete;

  // Takes a picture even when full: what was read is never dropped.
  void Add(Printed printed);
  bool HasRoom() const;
  // Calls `resume` on this object's thread once there is room; those waiting
  // are called in the order they came.
  void WhenRoom(std::function<void()> resume);
  // Ends the thread once the picture in hand is drawn, or cut short at
  // `drawUntil`; the pictures not begun come back, in order.
  std::deque<Printed> Finish(std::chrono::steady_clock::time_point drawUntil = {});

 private:
  void Run();
  void RoomMade();

  ReceiptFiles& files_;
  std::function<void(const Printed&)> begun_;
  std::function<void(const Printed&)> drawn_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Printed> queue_;
  bool stopping_ = false;
  // Read by the picture in hand, row by row.
  std::atomic<std::chrono::steady_clock::time_point> drawUntil_{std::chrono::steady_clock::time_point::max()};
  std::deque<std::function<void()>> waiting_;  // this object's thread only
  std::thread thread_;
};

}  // namespace virtual_printer
