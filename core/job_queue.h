// SPDX-License-Identifier: MIT
#pragma once
// Print jobs off the window's thread, so that the window goes on painting and
// answering the window manager while a slow device takes a long receipt.
// Nothing here knows the window system: it wakes the window's thread, which
// then delivers what the job set or showed.

#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/print_job.h"

namespace kt7150 {

// What the queue needs of the window system.
struct JobWindowSystem {
  // From any thread: Deliver() is to be called on the window's thread soon.
  std::function<void()> wake;
  // Closes the window for good; a close held back during jobs.
  std::function<void()> close;
  // The standard display of a failure that left the job.
  std::function<void(std::exception_ptr)> showFailure;
};

// Runs one window's print jobs, one after another, on a thread of their own.
// A press during a job waits for it and is carried out after it, in order,
// as queued input was when jobs ran on the window's thread; so does closing
// the window. The job reads the port box and the body as they were when its
// button was pressed, and the caption as it is when the job starts; what it
// sets or shows is done on the window's thread in the order the job did it,
// its message boxes modal there. A failure that leaves the job reaches the
// standard failure display once the job's own calls are done.
class JobQueue final {
 public:
  // `access` is the window as the print job sees it.
  JobQueue(WindowAccess& access, JobWindowSystem system);
  // Waits for a running job; what it would still set or show is dropped.
  ~JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // A press of a pitch button: one receipt, now or after the jobs before it.
  void PrintReceipt(const Behaviour& behaviour, char pitch, const JobDevices& devices);
  // The window is asked to close: true when the close is held back until
  // the jobs before it are done, false when it may close now.
  bool HoldBackClose();
  // On the window's thread, when woken: does what the job set or showed.
  void Deliver();
  // No job running or waiting, nor anything of one left to show.
  bool Idle() const { return !busy_; }

 private:
  class JobWindow;
  // What a job reads of the window, copied at the press.
  struct Pressed {
    bool close = false;  // the window's close, held back
    Behaviour behaviour{};
    char pitch = 0;
    JobDevices devices;
    std::string portText;
    std::string bodyText;
    PortNames portNames;
  };

  void Next();
  void Finish(std::exception_ptr failure);
  // From the job's thread: `call` runs on the window's thread, after the
  // job's earlier calls.
  void Post(std::function<void()> call);

  WindowAccess& access_;
  JobWindowSystem system_;
  std::deque<Pressed> waiting_;
  bool busy_ = false;
  std::thread thread_;
  std::mutex postedMutex_;
  std::deque<std::function<void()>> posted_;
  std::deque<std::function<void()>> calls_;
  bool delivering_ = false;
};

}  // namespace kt7150
