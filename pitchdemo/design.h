// SPDX-License-Identifier: MIT
#pragma once
// The design of pitchdemo's window Form1, in pixels: the Qt window and the
// Win32 window are both built from it.

#include "design/window_design.h"

namespace design {

// The Traditional Chinese phonetic (Zhuyin) input method's name.
inline constexpr std::string_view kZhuyin = "\xAA\x60\xAD\xB5";

inline constexpr Control kPitchdemoControls[] = {
    {.name = "Button1",
     .kind = Kind::kButton,
     .rect = {192, 16, 121, 25},
     .text = "Receipt 15 CPI",
     .tabOrder = 1},
    {.name = "Button2",
     .kind = Kind::kButton,
     .rect = {312, 16, 129, 25},
     .text = "Receipt 12 CPI",
     .tabOrder = 2},
    {.name = "Button3",
     .kind = Kind::kButton,
     .rect = {440, 16, 129, 25},
     .text = "Receipt 8 CPI",
     .tabOrder = 3},
    {.name = "ComboBox1",
     .kind = Kind::kPortBox,
     .rect = {16, 16, 145, 21},
     .text = "LPT1",
     .list = kPortBoxList,
     .listItemHeight = 13,
     .inputMethod = kZhuyin,
     .tabOrder = 4},
    {.name = "Memo1",
     .kind = Kind::kBodyEditor,
     .rect = {32, 96, 577, 233},
     .text = "Memo1",
     .wraps = true,
     .inputMethod = kZhuyin,
     .tabOrder = 5},
};

inline constexpr Window kPitchdemo{
    .name = "Form1",
    .caption = "KT7150 Print Demo Program",
    .units = Units::kPixels,
    .placement = {96, 148, 660, 375},
    .outerPlacement = true,
    .font = Font{.family = "MS Sans Serif", .points = 8, .pixels = 11},
    .buttonFaceBackground = true,
    .controls = kPitchdemoControls,
};

}  // namespace design
