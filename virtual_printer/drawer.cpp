// SPDX-License-Identifier: MIT
#include "virtual_printer/drawer.h"

#include <cerrno>
#include <iostream>

namespace virtual_printer {

// thread_ is the last member, so everything Run touches is built before the thread starts.
Drawer::Drawer(ReceiptFiles& files, std::function<void(const Printed&)> begun,
               std::function<void(const Printed&)> drawn)
    : files_(files), begun_(std::move(begun)), drawn_(std::move(drawn)), thread_([this] { Run(); }) {}

// The default deadline has already passed, so a picture in hand is cut short at once and the queue
// is dropped.
Drawer::~Drawer() { Finish(); }

void Drawer::Add(Printed printed) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(printed));
  }
  wake_.notify_one();
}

bool Drawer::HasRoom() const {
  std::lock_guard lock(mutex_);
  return queue_.size() < kWaiting;
}

void Drawer::WhenRoom(std::function<void()> resume) {
  waiting_.push_back(std::move(resume));
  // Room may have been made before this was asked for.
  QMetaObject::invokeMethod(
      this, [this] { RoomMade(); }, Qt::QueuedConnection);
}

// drawUntil_ is set before stopping_, so the drawing thread sees the deadline once it wakes. Run
// returns without taking more, so what is queued comes back. waiting_ is cleared, so no resume
// runs afterwards.
std::deque<Printed> Drawer::Finish(std::chrono::steady_clock::time_point drawUntil) {
  drawUntil_ = drawUntil;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  waiting_.clear();
  return std::exchange(queue_, {});
}

void Drawer::RoomMade() {
  while (!waiting_.empty() && HasRoom()) {
    std::function<void()> resume = std::move(waiting_.front());
    waiting_.pop_front();
    resume();
  }
}

// The lock is released while drawing, so Add and HasRoom never wait on a picture. Each picture
// taken frees a slot, so RoomMade is posted. An exception is reported and the next picture is
// taken.
void Drawer::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Printed printed = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    QMetaObject::invokeMethod(
        this, [this] { RoomMade(); }, Qt::QueuedConnection);
    try {
      begun_(printed);
      if (!printed.png.empty())
        files_.SavePicture(printed, [this] { return std::chrono::steady_clock::now() >= drawUntil_.load(); });
      drawn_(printed);
    } catch (const std::exception& e) {
      std::cerr << program_invocation_short_name << ": " << e.what() << std::endl;
    }
    lock.lock();
  }
}

}  // namespace virtual_printer
