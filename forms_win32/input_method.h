// SPDX-License-Identifier: MIT
#pragma once
// The input method a design names for a control: switched on while the
// control has the focus where one of that name is installed and is not the
// default already; the default layout comes back when the focus leaves.

#include <windows.h>

#include <string_view>

namespace forms_win32 {

class InputMethodSwitch final {
 public:
  // The focus came to a control that names `big5Name`.
  void Enter(std::string_view big5Name);
  // The focus left it.
  void Leave();

 private:
  bool switched_ = false;
};

}  // namespace forms_win32
