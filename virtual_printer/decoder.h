// SPDX-License-Identifier: MIT
#pragma once
// What a KT7150 makes of the bytes it receives: receipts made of printed
// lines, each a list of runs of text with their print attributes.

#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"
#include "core/receipt_stream.h"

namespace virtual_printer {

struct Style {
  char pitch = kt7150::kPitch12;  // or kPitch15, kPitch8
  bool wide = false;              // SO .. DC4 or the end of the line
  bool underline = false;         // ESC - 1 .. ESC - 0, across lines
  bool marker = false;            // not printed by the printer: a code it does not know
  bool operator==(const Style&) const = default;
};

// Head positions are in 1/360 inch; cells count characters, two for wide.
inline constexpr int kUnitsPerInch = 360;
int CharacterWidth(const Style& style);

struct Run {
  int x = 0;
  int cell = 0;
  Style style;
  std::string text;  // UTF-8
  bool operator==(const Run&) const = default;
};

struct Line {
  std::vector<Run> runs;
  bool operator==(const Line&) const = default;
};

// A receipt holds at most this many bytes: a longer one, or a stream with no
// form feed, comes in parts, so that what one receipt takes is bounded.
inline constexpr size_t kMaxReceiptBytes = 64 * 1024;

struct Receipt {
  std::vector<Line> lines;
  char pitch = kt7150::kPitch12;  // the first pitch selected, or the one in force
  int bells = 0;
  int unknown = 0;  // control codes and escape sequences kept as markers
  size_t bytes = 0;
  bool finished = false;   // ended by a form feed
  bool continues = false;  // ended at kMaxReceiptBytes; the next receipt goes on
};

class Decoder {
 public:
  explicit Decoder(kt7150::CodePage codePage) : codePage_(std::move(codePage)) {}

  void Feed(std::string_view bytes);
  // Receipts ended by a form feed since the last call.
  std::vector<Receipt> TakeFinished();
  // What has come since the last form feed.
  bool HasOpen() const { return current_.bytes > 0; }
  Receipt Open() const;

 private:
  enum class Escape { None, Esc, EscDash };
  void Control(unsigned char byte);
  void FlushText();
  void Put(const std::string& text, Style style, int cells);
  void Marker(const std::string& text);
  void EndLine();
  void EndReceipt();
  void Cut();

  kt7150::CodePage codePage_;
  Escape escape_ = Escape::None;
  Style style_;
  bool pitchChosen_ = false;
  int x_ = 0;
  int cell_ = 0;
  int runEnd_ = 0;       // where the last run ended; a CR moves the head away from it
  std::string pending_;  // text bytes not yet decoded
  Line line_;
  Receipt current_;
  std::vector<Receipt> finished_;
};

// Decodes a whole capture; a trailing open receipt comes last, unfinished.
std::vector<Receipt> DecodeAll(std::string_view bytes, const kt7150::CodePage& codePage);

// One printed row on paper after wrapping at `widthUnits`.
struct Glyph {
  int x = 0;
  int width = 0;
  std::string text;  // one character, or a whole marker
  Style style;
};
using Row = std::vector<Glyph>;

// Wraps as the printer does: a character that would pass the printable width
// goes to the start of the next row; CR goes back to the line's first row.
std::vector<Row> Layout(const Receipt& receipt, int widthUnits);

// What the paper says after a receipt that no form feed ended; "" after one
// that a form feed ended.
std::string_view EndNote(const Receipt& receipt);

// For terminals and text files: wide text spaced out; underline as ANSI
// escapes when `ansi`, else as a combining low line under each character.
std::string RenderText(const Receipt& receipt, bool ansi);

const char* PitchName(char pitch);  // "15 cpi", ...

}  // namespace virtual_printer
