// SPDX-License-Identifier: MIT
#pragma once
// The design of KT7150's window Form1, in twips: the Qt window and the
// Win32 window are both built from it.

#include "core/preset_body.h"
#include "design/window_design.h"

namespace design {

// Pure blue is the text colour of both labels and the port box; the buttons and the editor set no
// colour of their own.
inline constexpr Colour kBlue{0, 0, 255};

// The second label, the port box and the buttons use this face at 9.75 or 12 points. The title
// label sets Times New Roman itself so it can be bold and italic, and the editor uses Courier New.
constexpr Font TimesNewRoman(double points) { return {.family = "Times New Roman", .points = points}; }

// Each rect is {left, top, width, height} in twips; the port box's {1440, 840, 1692, 360} only
// makes sense as a size. At 96 dots per inch a twip is 1/15 pixel, so Label1 is about 489 pixels
// wide. The buttons sit in one row at y 840, starting 840 twips apart. Tab order follows array
// order, so Exit and the editor come before the 12 and 8 CPI buttons.
inline constexpr Control kKT7150Controls[] = {
    {.name = "Label1",
     .kind = Kind::kLabel,
     .rect = {0, 120, 7332, 612},
     .font = Font{.family = "Times New Roman", .points = 19.5, .bold = true, .italic = true},
     .textColour = kBlue,
     .text = "    TALVORIX  KT-7150  DEMO Program",
     .tabOrder = 0},
    {.name = "Label2",
     .kind = Kind::kLabel,
     .rect = {0, 840, 1332, 372},
     .font = TimesNewRoman(12),
     .textColour = kBlue,
     .text = "Port Setting:",
     .tabOrder = 1},
    {.name = "Combo1",
     .kind = Kind::kPortBox,
     .rect = {1440, 840, 1692, 360},
     .font = TimesNewRoman(12),
     .textColour = kBlue,
     .text = "LPT1",
     .list = kPortBoxList,
     .itemData = 0,
     .tabOrder = 2},
    {.name = "Command1",
     .kind = Kind::kButton,
     .rect = {3360, 840, 855, 492},
     .font = TimesNewRoman(9.75),
     .text = "Receipt 15 CPI",
     .wraps = true,
     .tabOrder = 3},
    {.name = "Command2",
     .kind = Kind::kButton,
     .rect = {6120, 840, 1092, 492},
     .font = TimesNewRoman(12),
     .text = "Exit",
     .wraps = true,
     .tabOrder = 4},
    {.name = "Text1",
     .kind = Kind::kBodyEditor,
     .rect = {0, 1440, 7212, 3252},
     .font = Font{.family = "Courier New", .points = 12},
     .text = kt7150::kPresetBody,
     .scrollBars = ScrollBars::kBoth,
     .tabOrder = 5},
    {.name = "Command3",
     .kind = Kind::kButton,
     .rect = {4200, 840, 855, 492},
     .font = TimesNewRoman(9.75),
     .text = "Receipt 12 CPI",
     .wraps = true,
     .tabOrder = 6},
    {.name = "Command4",
     .kind = Kind::kButton,
     .rect = {5040, 840, 855, 492},
     .font = TimesNewRoman(9.75),
     .text = "Receipt 8 CPI",
     .wraps = true,
     .tabOrder = 7},
};

// The placement is the client area's; the window's own icon goes with it.
inline constexpr Window kKT7150{
    .name = "Form1",
    .caption = "KT7150 Print Demo Program",
    .units = Units::kTwips,
    .placement = {1125, 1335, 7365, 4695},
    .controls = kKT7150Controls,
};

}  // namespace design
