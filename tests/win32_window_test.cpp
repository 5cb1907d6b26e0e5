// SPDX-License-Identifier: MIT
// The native windows against their design tables: every control of the
// system's own class, where the design puts it, with its font, text, list,
// styles and tab order.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "KT7150/design.h"
#include "forms_win32/designed_window.h"
#include "pitchdemo/design.h"

namespace forms_win32 {
namespace {

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// Where the control is in its window's client area.
RECT Placed(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

LOGFONTW FontOf(HWND control) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font;
}

bool Has(HWND control, LONG_PTR style) { return (GetWindowLongPtrW(control, GWL_STYLE) & style) == style; }

// Each instance gets one design table from the instantiation at the bottom and builds its own
// DesignedWindow from it.
class Win32Window : public testing::TestWithParam<const design::Window*> {};

TEST_P(Win32Window, EveryControlAsDesigned) {
  const design::Window& design = *GetParam();
  DesignedWindow window(design);
  for (const design::Control& control : design.controls) {
    SCOPED_TRACE(std::string(control.name));
    HWND handle = window.Control(control.name);
    // This array is indexed by the value of design::Kind, so its order must follow the
    // enumerators' declared order. _wcsicmp compares without regard to case.
    const wchar_t* classes[] = {L"Static", L"Button", L"ComboBox", L"Edit"};
    EXPECT_EQ(_wcsicmp(ClassOf(handle).c_str(), classes[static_cast<int>(control.kind)]), 0);

    // Pixels converts the control's rect from the design's units. The window's controls are
    // expected to sit at the converted values exactly, with no rounding slack.
    const design::Rect px = design::Pixels(design.units, control.rect);
    const RECT placed = Placed(handle);
    EXPECT_EQ(placed.left, px.left);
    EXPECT_EQ(placed.top, px.top);
    EXPECT_EQ(placed.right - placed.left, px.width);
    // A drop-down's own height is its field's, which the system sets.
    if (control.kind != design::Kind::kPortBox) {
      EXPECT_EQ(placed.bottom - placed.top, px.height);
    }

    // A control's own font overrides the window's font. When the control has none, design.font is
    // dereferenced, so every design needs a window font.
    const design::Font& font = control.font ? *control.font : *design.font;
    const LOGFONTW made = FontOf(handle);
    EXPECT_EQ(Utf8(made.lfFaceName), font.family);
    // A negative lfHeight is the character height in pixels. A pixel size wins when it is nonzero;
    // otherwise points convert at 96 per inch. For example, 12 pt gives 12*96/72 = 16 px, and 9.75
    // pt gives 13 px.
    EXPECT_EQ(-made.lfHeight, font.pixels ? font.pixels : std::lround(font.points * 96 / 72));
    EXPECT_EQ(made.lfWeight, font.bold ? FW_BOLD : FW_NORMAL);
    EXPECT_EQ(made.lfItalic != 0, font.italic);

    EXPECT_EQ(window.Text(control.name), control.text);
    switch (control.kind) {
      case design::Kind::kPortBox: {
        ASSERT_EQ(SendMessageW(handle, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(control.list.size()));
        for (size_t i = 0; i < control.list.size(); ++i) {
          wchar_t entry[32] = {};
          SendMessageW(handle, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
          EXPECT_EQ(Utf8(entry), control.list[i]);
          // Every entry is expected to carry the same item data, which is 0 when the design gives
          // none.
          EXPECT_EQ(SendMessageW(handle, CB_GETITEMDATA, i, 0), control.itemData.value_or(0));
        }
        EXPECT_TRUE(Has(handle, CBS_DROPDOWN));
        break;
      }
      case design::Kind::kBodyEditor: {
        // Both scroll styles are expected only for kBoth. Any other setting expects neither bar.
        const bool bars = control.scrollBars == design::ScrollBars::kBoth;
        EXPECT_TRUE(Has(handle, ES_MULTILINE | ES_WANTRETURN));
        EXPECT_EQ(Has(handle, WS_HSCROLL), bars);
        EXPECT_EQ(Has(handle, WS_VSCROLL), bars);
        // Lines wrap when nothing scrolls them sideways.
        EXPECT_EQ(!Has(handle, ES_AUTOHSCROLL), control.wraps);
        break;
      }
      case design::Kind::kButton: EXPECT_EQ(Has(handle, BS_MULTILINE), control.wraps); break;
      case design::Kind::kLabel: break;
    }
  }
}

TEST_P(Win32Window, TabGoesInTheDesignsOrder) {
  const design::Window& design = *GetParam();
  DesignedWindow window(design);
  std::vector<const design::Control*> focusable;
  for (const design::Control& control : design.controls)
    if (control.kind != design::Kind::kLabel) focusable.push_back(&control);
  // stable_sort keeps controls with equal tabOrder in their table order, which is the order the
  // dialog walk is expected to follow for them.
  std::stable_sort(focusable.begin(), focusable.end(),
                   [](auto a, auto b) { return a->tabOrder < b->tabOrder; });
  HWND at = window.Control(focusable.front()->name);
  // i runs up to size() inclusive, so the last step checks the wrap back to the first control.
  // With 3 controls, the tabs expect indices 1, 2, then 0.
  for (size_t i = 1; i <= focusable.size(); ++i) {
    at = GetNextDlgTabItem(window.Handle(), at, FALSE);
    EXPECT_EQ(at, window.Control(focusable[i % focusable.size()]->name)) << "after " << i << " tabs";
  }
}

// The name is chosen by units alone: the pixel-unit design is named pitchdemo and any other is
// named KT7150. Two designs in the same units would get the same test name.
INSTANTIATE_TEST_SUITE_P(Designs, Win32Window, testing::Values(&design::kPitchdemo, &design::kKT7150),
                         [](const auto& info) {
                           return std::string(info.param->units == design::Units::kPixels ? "pitchdemo"
                                                                                          : "KT7150");
                         });

// Pitchdemo is checked by its outer frame, borders and caption included. KT7150 is checked by its
// client area only.
TEST(Win32WindowPlacement, PitchdemosOuterFrameAndKT7150sClientArea) {
  DesignedWindow pitchdemo(design::kPitchdemo);
  RECT outer{};
  GetWindowRect(pitchdemo.Handle(), &outer);
  EXPECT_EQ(outer.left, 96);
  EXPECT_EQ(outer.top, 148);
  EXPECT_EQ(outer.right - outer.left, 660);
  EXPECT_EQ(outer.bottom - outer.top, 375);

  DesignedWindow kt7150(design::kKT7150);
  RECT client{};
  GetClientRect(kt7150.Handle(), &client);
  EXPECT_EQ(client.right, 491);
  EXPECT_EQ(client.bottom, 313);
  // An empty control name is expected to read the window's own caption.
  EXPECT_EQ(kt7150.Text({}), "KT7150 Print Demo Program");
}

// Wine installs no Zhuyin input method: the layout stays as it is while
// pitchdemo's port box and body have the focus, and after.
TEST(Win32WindowInputMethod, NoneOfThatNameInstalledLeavesTheLayout) {
  DesignedWindow window(design::kPitchdemo);
  // The window is shown first so SetFocus has a visible control to move to. GetKeyboardLayout(0)
  // reads the calling thread's layout, which is the thread that owns these windows.
  ShowWindow(window.Handle(), SW_SHOW);
  const HKL layout = GetKeyboardLayout(0);
  for (const char* name : {"ComboBox1", "Memo1", "Button1"}) {
    SetFocus(window.Control(name));
    EXPECT_EQ(GetKeyboardLayout(0), layout) << name;
  }
}

}  // namespace
}  // namespace forms_win32
