// SPDX-License-Identifier: MIT
#include "forms/job_queue.h"

#include <QEvent>

#include <memory>

#include "forms/forms.h"
#include "settings/ports_file.h"

namespace forms {

// The window as the job sees it on its own thread: the copies taken at the
// press, and the window's thread doing what the job sets or shows.
class JobQueue::JobWindow final : public kt7150::WindowAccess {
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
  kt7150::PortNames StoredPortNames() const override { return pressed_.portNames; }
  void ShowMessage(const kt7150::Message& message) override {
    queue_.Post([&queue = queue_, message] { queue.access_.ShowMessage(message); });
  }
  // The window's serial component; only the running job uses it.
  kt7150::SerialControl& Serial() override { return serial_; }

 private:
  JobQueue& queue_;
  Pressed pressed_;
  std::string caption_;
  kt7150::SerialControl& serial_;
};

JobQueue::JobQueue(QWidget& window, kt7150::WindowAccess& access) : window_(window), access_(access) {
  window_.installEventFilter(this);
}

JobQueue::~JobQueue() {
  if (thread_.joinable()) thread_.join();
}

void JobQueue::PrintReceipt(const kt7150::Behaviour& behaviour, char pitch,
                            const kt7150::JobDevices& devices) {
  waiting_.push_back(
      {false, behaviour, pitch, devices, access_.PortText(), access_.BodyText(), access_.StoredPortNames()});
  if (!busy_) Next();
}

bool JobQueue::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_ && event->type() == QEvent::Close && busy_) {
    Pressed close;
    close.close = true;
    waiting_.push_back(std::move(close));
    event->ignore();
    return true;
  }
  return QObject::eventFilter(watched, event);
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
    window_.close();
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
  if (failure) Guarded([&] { std::rethrow_exception(failure); });
  Next();
}

void JobQueue::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(
      this, [this, call = std::move(call)]() mutable { Deliver(std::move(call)); }, Qt::QueuedConnection);
}

void JobQueue::Deliver(std::function<void()> call) {
  calls_.push_back(std::move(call));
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

kt7150::JobDevices DesktopDevices() {
  kt7150::JobDevices devices;
  devices.settings = settings::ReadPortSettings;
  return devices;
}

}  // namespace forms
