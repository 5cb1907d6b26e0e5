// SPDX-License-Identifier: MIT
#pragma once
// Print jobs off the window's thread, so that the window goes on painting and
// answering the window manager while a slow device takes a long receipt.

#include <QObject>
#include <QWidget>

#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <thread>

#include "core/print_job.h"

namespace forms {

// Runs one window's print jobs, one after another, on a thread of their own.
// A press during a job waits for it and is carried out after it, in order,
// as queued input was when jobs ran on the window's thread; so does closing
// the window. The job reads the port box and the body as they were when its
// button was pressed, and the caption as it is when the job starts; what it
// sets or shows is done on the window's thread in the order the job did it,
// its message boxes modal there. A failure that leaves the job reaches the
// standard failure display once the job's own calls are done.
class JobQueue final : public QObject {
 public:
  // `access` is `window` as the print job sees it.
  JobQueue(QWidget& window, kt7150::WindowAccess& access);
  // Waits for a running job; what it would still set or show is dropped.
  ~JobQueue() override;
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // A press of a pitch button: one receipt, now or after the jobs before it.
  void PrintReceipt(const kt7150::Behaviour& behaviour, char pitch, const kt7150::JobDevices& devices);
  // No job running or waiting, nor anything of one left to show.
  bool Idle() const { return !busy_; }

 protected:
  // Holds back the window's close while jobs run.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class JobWindow;
  // What a job reads of the window, copied at the press.
  struct Pressed {
    bool close = false;  // the window's close, held back
    kt7150::Behaviour behaviour{};
    char pitch = 0;
    kt7150::JobDevices devices;
    std::string portText;
    std::string bodyText;
    kt7150::PortNames portNames;
  };

  void Next();
  void Finish(std::exception_ptr failure);
  // From the job's thread: `call` runs on the window's thread, after the
  // job's earlier calls.
  void Post(std::function<void()> call);
  void Deliver(std::function<void()> call);

  QWidget& window_;
  kt7150::WindowAccess& access_;
  std::deque<Pressed> waiting_;
  bool busy_ = false;
  std::thread thread_;
  std::deque<std::function<void()>> calls_;
  bool delivering_ = false;
};

// The real clock and ports, with the settings read afresh for every job
// from the settings file and the environment.
kt7150::JobDevices DesktopDevices();

}  // namespace forms
