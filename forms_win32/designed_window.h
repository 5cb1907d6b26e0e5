// SPDX-License-Identifier: MIT
#pragma once
// A native Win32 window built from its design table: the system's own
// BUTTON, COMBOBOX, EDIT and STATIC controls, the design's fonts, colours,
// geometry and tab order.

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/win32_text.h"
#include "design/window_design.h"
#include "forms_win32/input_method.h"

namespace forms_win32 {

// The programs keep their text in UTF-8; the system's calls take UTF-16.
inline std::wstring Wide(std::string_view utf8) { return kt7150::WideFrom(CP_UTF8, utf8); }
inline std::string Utf8(std::wstring_view wide) { return kt7150::BytesFrom(CP_UTF8, wide); }

class DesignedWindow final {
 public:
  // Makes the window and its controls, not yet shown; `icon` is the
  // executable's icon resource, 0 for the system's.
  DesignedWindow(const design::Window& design, int icon = 0);
  ~DesignedWindow();
  DesignedWindow(const DesignedWindow&) = delete;
  DesignedWindow& operator=(const DesignedWindow&) = delete;

  HWND Handle() const { return window_; }
  // The control the design names; throws std::logic_error when there is none.
  HWND Control(std::string_view name) const;

  // The control's (or the window's, for an empty name) whole text as UTF-8.
  std::string Text(std::string_view name) const;
  void SetText(std::string_view name, const std::string& text);

  // A click of the named button.
  void OnClick(std::string_view name, std::function<void()> handler);
  // A message to the window; its handler's result is the window's answer.
  void OnMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler);

 private:
  struct Made {
    const design::Control* design;
    HWND handle;
  };
  using Font = std::unique_ptr<std::remove_pointer_t<HFONT>, decltype(&DeleteObject)>;

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  HFONT FontOf(const design::Font& font);
  void Make(const design::Control& control, int id);
  const Made* Find(HWND handle) const;

  const design::Window& design_;
  HWND window_ = nullptr;
  std::vector<Font> fonts_;
  std::vector<Made> controls_;
  std::map<int, std::function<void()>> clicks_;
  std::map<UINT, std::function<LRESULT(WPARAM, LPARAM)>> messages_;
  InputMethodSwitch inputMethod_;
};

// Processes input until the window is gone, Tab and Shift+Tab moving between
// its controls as in a dialog; the program's exit status.
int RunMessageLoop(HWND window);

}  // namespace forms_win32
