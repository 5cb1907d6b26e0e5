// SPDX-License-Identifier: MIT
#pragma once
// A Qt window's print jobs off its thread (core/job_queue.h): Qt's event
// queue wakes the window's thread, and the window's close waits for the jobs.

#include <QObject>
#include <QWidget>

#include "core/job_queue.h"

namespace forms {

class JobQueue final : public QObject {
 public:
  // `access` is `window` as the print job sees it.
  JobQueue(QWidget& window, kt7150::WindowAccess& access);

  // A press of a pitch button: one receipt, now or after the jobs before it.
  void PrintReceipt(const kt7150::Behaviour& behaviour, char pitch, const kt7150::JobDevices& devices) {
    jobs_.PrintReceipt(behaviour, pitch, devices);
  }
  // No job running or waiting, nor anything of one left to show.
  bool Idle() const { return jobs_.Idle(); }

 protected:
  // Holds back the window's close while jobs run.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& window_;
  kt7150::JobQueue jobs_;
};

// The real clock and ports, with the settings read afresh for every job
// from the settings file and the environment.
kt7150::JobDevices DesktopDevices();

}  // namespace forms
