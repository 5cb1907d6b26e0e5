// SPDX-License-Identifier: MIT
#include "forms/job_queue.h"

#include <QEvent>

#include "forms/forms.h"
#include "settings/ports_file.h"

namespace forms {

// The queue's three hooks: a wake that queues Deliver onto this object's thread through Qt's event
// queue, so that a job's thread never touches the window itself; a close of the window; and a
// failure, rethrown inside Guarded.
JobQueue::JobQueue(QWidget& window, kt7150::WindowAccess& access)
    : window_(window),
      jobs_(access, {[this] {
                       QMetaObject::invokeMethod(
                           this, [this] { jobs_.Deliver(); }, Qt::QueuedConnection);
                     },
                     [this] { window_.close(); },
                     [](std::exception_ptr failure) { Guarded([&] { std::rethrow_exception(failure); }); }}) {
  // Without this filter, a close asked for while jobs run would go through at once.
  window_.installEventFilter(this);
}

bool JobQueue::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_ && event->type() == QEvent::Close && jobs_.HoldBackClose()) {
    event->ignore();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

kt7150::JobDevices DesktopDevices() {
  kt7150::JobDevices devices;
  devices.settings = settings::ReadPortSettings;
  return devices;
}

}  // namespace forms
