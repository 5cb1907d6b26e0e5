// SPDX-License-Identifier: MIT
#include "forms_win32/job_window.h"

#include "forms_win32/message_box.h"

namespace forms_win32 {
namespace {

// Posted by a job's thread: what it set or showed waits on the window's.
constexpr UINT kDeliver = WM_APP + 1;

}  // namespace

// The queue's wake posts kDeliver so that Deliver runs on the window's thread, its close destroys
// the window, and failures go to ShowFailure.
JobWindow::JobWindow(const design::Window& design, int icon, const kt7150::Behaviour& behaviour,
                     std::string_view portBox, std::string_view body,
                     std::initializer_list<PitchButton> pitchButtons, kt7150::JobDevices devices)
    : window_(design, icon),
      portBox_(portBox),
      body_(body),
      devices_(std::move(devices)),
      jobs_(*this, {[handle = window_.Handle()] { PostMessageW(handle, kDeliver, 0, 0); },
                    [handle = window_.Handle()] { DestroyWindow(handle); }, ShowFailure}) {
  for (const PitchButton& button : pitchButtons)
    window_.OnClick(button.name, [this, &behaviour, pitch = button.pitch] {
      try {
        jobs_.PrintReceipt(behaviour, pitch, devices_);
      } catch (...) {
        ShowFailure(std::current_exception());
      }
    });
  window_.OnMessage(kDeliver, [this](WPARAM, LPARAM) {
    jobs_.Deliver();
    return 0;
  });
  // While jobs hold the close back the window stays; otherwise it is destroyed, and its WM_DESTROY
  // ends the message loop.
  window_.OnMessage(WM_CLOSE, [this](WPARAM, LPARAM) {
    if (!jobs_.HoldBackClose()) DestroyWindow(window_.Handle());
    return 0;
  });
}

void JobWindow::ShowMessage(const kt7150::Message& message) { forms_win32::ShowMessage(message); }

}  // namespace forms_win32
