// SPDX-License-Identifier: MIT
#pragma once
// A window's design as plain data, in the design's own units, so that the
// Qt windows and the native Win32 windows are built from the same table.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace design {

// Pixels at 96 dpi, or twips: 15 to such a pixel.
enum class Units { kPixels, kTwips };

enum class Kind {
  kLabel,
  kButton,
  // An editable text field with a drop-down list.
  kPortBox,
  // A multi-line text editor.
  kBodyEditor,
};

enum class ScrollBars { kNone, kBoth };

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Font {
  std::string_view family;
  double points = 0;
  // The character height in pixels where the design gives it rather than
  // the points.
  int pixels = 0;
  bool bold = false;
  bool italic = false;
};

struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

struct Control {
  std::string_view name;
  Kind kind = Kind::kLabel;
  Rect rect;
  // The window's font when none.
  std::optional<Font> font = {};
  // The system's text colour when none.
  std::optional<Colour> textColour = {};
  // A label's or button's caption, a port box's or editor's initial text.
  std::string_view text = {};
  // A port box's list; every entry carries `itemData` where there is one.
  std::span<const std::string_view> list = {};
  std::optional<int> itemData = {};
  // The height of a list entry in pixels; the system's when 0.
  int listItemHeight = 0;
  // A button's caption or an editor's lines wrap at word breaks.
  bool wraps = false;
  ScrollBars scrollBars = ScrollBars::kNone;
  // The input method switched on while the control has the focus, in Big5.
  std::string_view inputMethod = {};
  // Lower first; a control that cannot take the focus keeps its number.
  int tabOrder = 0;
};

struct Window {
  std::string_view name;
  std::string_view caption;
  Units units = Units::kPixels;
  // Where the window and its size; the outer frame's or the client area's.
  Rect placement;
  bool outerPlacement = false;
  // The font of the window and of its controls that name none.
  std::optional<Font> font = {};
  // The background in the system's button-face colour, not the window's.
  bool buttonFaceBackground = false;
  std::span<const Control> controls;
};

// The list both designs' port boxes offer.
inline constexpr std::string_view kPortBoxList[] = {"LPT1", "COM1", "COM2"};

// A design length in pixels at 96 dpi; twips round to the nearest pixel.
constexpr int Pixels(Units units, int length) { return units == Units::kTwips ? (length + 7) / 15 : length; }

constexpr Rect Pixels(Units units, Rect rect) {
  return {Pixels(units, rect.left), Pixels(units, rect.top), Pixels(units, rect.width),
          Pixels(units, rect.height)};
}

}  // namespace design
