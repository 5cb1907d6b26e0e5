// SPDX-License-Identifier: MIT
#include "forms_win32/input_method.h"

#include <imm.h>

#include <string>
#include <vector>

#include "core/win32_text.h"

namespace forms_win32 {
namespace {

// Traditional Chinese, the code page the designs spell the names in.
constexpr UINT kBig5 = 950;

// The installed layout whose input method has this name; none when no
// input method of it is installed.
HKL Installed(const std::wstring& name) {
  std::vector<HKL> layouts(static_cast<size_t>(GetKeyboardLayoutList(0, nullptr)));
  layouts.resize(
      static_cast<size_t>(GetKeyboardLayoutList(static_cast<int>(layouts.size()), layouts.data())));
  for (HKL layout : layouts) {
    wchar_t description[256] = {};
    const UINT length = ImmGetDescriptionW(layout, description, 256);
    if (length > 0 && name == std::wstring_view(description, length)) return layout;
  }
  return nullptr;
}

HKL DefaultLayout() {
  HKL layout = nullptr;
  SystemParametersInfoW(SPI_GETDEFAULTINPUTLANG, 0, &layout, 0);
  return layout;
}

}  // namespace

void InputMethodSwitch::Enter(std::string_view big5Name) {
  const std::wstring name = kt7150::WideFrom(kBig5, big5Name);
  if (name.empty()) return;
  HKL layout = Installed(name);
  if (!layout || layout == DefaultLayout()) return;
  switched_ = ActivateKeyboardLayout(layout, 0) != nullptr;
}

void InputMethodSwitch::Leave() {
  if (!switched_) return;
  switched_ = false;
  if (HKL layout = DefaultLayout()) ActivateKeyboardLayout(layout, 0);
}

}  // namespace forms_win32
