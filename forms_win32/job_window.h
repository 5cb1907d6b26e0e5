// SPDX-License-Identifier: MIT
#pragma once
// A designed Win32 window whose pitch buttons print: the print job's view of
// the window (caption, port box, body, boxes), its jobs off the window's
// thread (core/job_queue.h), woken by a message posted to the window.

#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/job_queue.h"
#include "forms_win32/designed_window.h"

namespace forms_win32 {

struct PitchButton {
  std::string_view name;
  char pitch;
};

class JobWindow final : public kt7150::WindowAccess {
 public:
  // `portBox` and `body` name the design's port box and body editor.
  JobWindow(const design::Window& design, int icon, const kt7150::Behaviour& behaviour,
            std::string_view portBox, std::string_view body, std::initializer_list<PitchButton> pitchButtons,
            kt7150::JobDevices devices = {});

  DesignedWindow& Window() { return window_; }
  // The window's close, held back while jobs run.
  void Close() { PostMessageW(window_.Handle(), WM_CLOSE, 0, 0); }
  void StorePortNames(kt7150::PortNames names) { portNames_ = std::move(names); }
  const kt7150::JobDevices& Devices() const { return devices_; }

  std::string Caption() const override { return window_.Text({}); }
  void SetCaption(const std::string& caption) override { window_.SetText({}, caption); }
  std::string PortText() const override { return window_.Text(portBox_); }
  std::string BodyText() const override { return window_.Text(body_); }
  kt7150::PortNames StoredPortNames() const override { return portNames_; }
  void ShowMessage(const kt7150::Message& message) override;
  kt7150::SerialControl& Serial() override { return serial_; }

 private:
  DesignedWindow window_;
  std::string_view portBox_;
  std::string_view body_;
  kt7150::JobDevices devices_;
  kt7150::PortNames portNames_{"", "", ""};
  // The environment's ports until a job gives it those of its settings.
  kt7150::SerialComm serial_{kt7150::EnvironmentSettings()};
  // Last, so that a running job ends before the parts it uses go.
  kt7150::JobQueue jobs_;
};

}  // namespace forms_win32
