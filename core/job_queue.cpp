// SPDX-License-Identifier: MIT
#include "core/job_queue.h"

#include <memory>

namespace kt7150 {

// The window as the job sees it on its own thread: the copies taken at the
// press, and the window's thread doing what the job sets or shows.
class JobQueue::JobWindow final : public WindowAccess {
 public:
  JobWindow(JobQueue& queue, Pressed pressed)
      : queue_(queue),
        pressed_(std::move(pressed)),
        caption_(queue.access_.Caption()),
        serial_(queue.access_.Serial()) {}

  void Run() { kt7150::PrintReceipt(pressed_.behaviour, pressed_.pitch, *this, pressed_.devices); }

  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& caption) override {
    caption_ = caption;
    queue_.Post([&queue = queue_, caption] { queue.access_.SetCaption(caption); });
  }
  std::string PortText() const override { return pressed_.portText; }
  std::string BodyText() const override { return pressed_.bodyText; }
  PortNames StoredPortNames() const override { return pressed_.portNames; }
  void ShowMessage(const Message& message) override {
    queue_.Post([&queue = queue_, message] { queue.access_.ShowMessage(message); });
  }
  // The window's serial component; only the running job uses it.
  SerialControl& Serial() override { return serial_; }

 private:
  JobQueue& queue_;
  Pressed pressed_;
  std::string caption_;
  SerialControl& serial_;
};

JobQueue::JobQueue(WindowAccess& access, JobWindowSystem system)
    : access_(access), system_(std::move(system)) {}

JobQueue::~JobQueue() {
  if (thread_.joinable()) thread_.join();
}

void JobQueue::PrintReceipt(const Behaviour& behaviour, char pitch, const JobDevices& devices) {
  waiting_.push_back(
      {false, behaviour, pitch, devices, access_.PortText(), access_.BodyText(), access_.StoredPortNames()});
  if (!busy_) Next();
}

bool JobQueue::HoldBackClose() {
  if (!busy_) return false;
  Pressed close;
  close.close = true;
  waiting_.push_back(std::move(close));
  return true;
}

void JobQueue::Next() {
  busy_ = !waiting_.empty();
  if (!busy_) return;
  Pressed next = std::move(waiting_.front());
  waiting_.pop_front();
  if (next.close) {
    // Presses after the close are never carried out: the window is gone.
    waiting_.clear();
    busy_ = false;
    system_.close();
    return;
  }
  // Made here: the caption is read on the window's thread as the job starts.
  auto window = std::make_unique<JobWindow>(*this, std::move(next));
  thread_ = std::thread([this, window = std::move(window)] {
    std::exception_ptr failure;
    try {
      window->Run();
    } catch (...) {
      failure = std::current_exception();
    }
    Post([this, failure] { Finish(failure); });
  });
}

void JobQueue::Finish(std::exception_ptr failure) {
  thread_.join();
  if (failure) system_.showFailure(failure);
  Next();
}

void JobQueue::Post(std::function<void()> call) {
  {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(call));
  }
  system_.wake();
}

void JobQueue::Deliver() {
  {
    std::lock_guard lock(postedMutex_);
    for (auto& call : posted_) calls_.push_back(std::move(call));
    posted_.clear();
  }
  // A message box's own loop brings the job's later calls here; they wait
  // until the box is closed, as the job waited for the box before.
  if (delivering_) return;
  delivering_ = true;
  while (!calls_.empty()) {
    std::function<void()> next = std::move(calls_.front());
    calls_.pop_front();
    next();
  }
  delivering_ = false;
}

}  // namespace kt7150
