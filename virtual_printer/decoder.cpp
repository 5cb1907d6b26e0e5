// SPDX-License-Identifier: MIT
#include "virtual_printer/decoder.h"

#include <cstdio>
#include <map>
#include <utility>

namespace virtual_printer {
namespace {

// Splits UTF-8 into characters, taking as many bytes as kt7150::Utf8Length gives for the first
// byte but never more than remain, so a sequence cut off at the end becomes one short piece. For
// example, "aé" gives "a" and the two bytes of "é".
std::vector<std::string> Characters(std::string_view utf8) {
  std::vector<std::string> out;
  while (!utf8.empty()) {
    size_t n = std::min(kt7150::Utf8Length(utf8.front()), utf8.size());
    out.emplace_back(utf8.substr(0, n));
    utf8.remove_prefix(n);
  }
  return out;
}

// The head distance a run covers without wrapping. For example, wide 12 cpi "ab" is 2 × 60 = 120
// units.
int Advance(const Run& run) {
  return CharacterWidth(run.style) * static_cast<int>(Characters(run.text).size());
}

std::string Hex(unsigned char byte) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02X", byte);
  return buffer;
}

}  // namespace

// Widths are in 1/360 inch: 15 cpi gives 24, 8 cpi gives 45, and any other pitch gives 30, as 12
// cpi does. Wide doubles the width, so wide 8 cpi is 90.
int CharacterWidth(const Style& style) {
  int width = style.pitch == kt7150::kPitch15 ? 24 : style.pitch == kt7150::kPitch8 ? 45 : 30;
  return style.wide ? 2 * width : width;
}

// An unknown pitch is named 12 cpi, the same default that CharacterWidth uses.
const char* PitchName(char pitch) {
  return pitch == kt7150::kPitch15 ? "15 cpi" : pitch == kt7150::kPitch8 ? "8 cpi" : "12 cpi";
}

// A text run is merged only when its style matches, it is not a marker, and the head is exactly
// where the last run ended but not at the left margin. x_ advances by width per character and
// cell_ by `cells`. Markers always stand alone, so Layout keeps them whole.
void Decoder::Put(const std::string& text, Style style, int cells) {
  std::vector<Run>& runs = line_.runs;
  // Text after a CR starts a run of its own: it prints over what is there.
  if (!style.marker && !runs.empty() && runs.back().style == style && runEnd_ == x_ && x_ > 0) {
    runs.back().text += text;
  } else {
    runs.push_back({x_, cell_, style, text});
  }
  x_ += CharacterWidth(style) * static_cast<int>(Characters(text).size());
  cell_ += cells;
  runEnd_ = x_;
}

// Markers are ASCII, so their byte count is their character count. For example, "<1C>" takes 4
// cells, or 8 when wide.
void Decoder::Marker(const std::string& text) {
  Style style = style_;
  style.marker = true;
  Put(text, style, static_cast<int>(text.size()) * (style.wide ? 2 : 1));
  ++current_.unknown;
}

// All pending bytes are decoded in one call, then put one character at a time, and Put joins them
// back into a run.
void Decoder::FlushText() {
  if (pending_.empty()) return;
  for (const std::string& ch : Characters(codePage_.Decode(pending_))) Put(ch, style_, style_.wide ? 2 : 1);
  pending_.clear();
}

// Pending text is flushed first so that it belongs to this line. Wide ends with the line, but
// underline goes on. runEnd_ is kept, and because x_ is 0 the next Put opens a new run.
void Decoder::EndLine() {
  FlushText();
  current_.lines.push_back(std::move(line_));
  line_ = {};
  x_ = cell_ = 0;
  style_.wide = false;
}

// The next receipt starts with the pitch in force. Clearing pitchChosen_ lets its first pitch
// escape become its pitch.
void Decoder::EndReceipt() {
  finished_.push_back(std::move(current_));
  current_ = {};
  current_.pitch = style_.pitch;
  pitchChosen_ = false;
}

// CR leaves runEnd_ alone, so the next text starts a new run at x 0, which Layout reads as a
// return. FF adds the line only if it holds runs, so an FF right after LF adds no empty line. Any
// other control byte, 0x7F included, becomes a marker.
void Decoder::Control(unsigned char byte) {
  switch (byte) {
    case 0x07: ++current_.bells; return;
    case 0x0D: x_ = cell_ = 0; return;
    case 0x0A: EndLine(); return;
    case 0x0E: style_.wide = true; return;
    case 0x14: style_.wide = false; return;
    case 0x1B: escape_ = Escape::Esc; return;
    case 0x0C:
      if (!line_.runs.empty()) EndLine();
      current_.finished = true;
      EndReceipt();
      return;
    default: Marker("<" + Hex(byte) + ">");
  }
}

void Decoder::Feed(std::string_view bytes) {
  for (unsigned char byte : bytes) {
    // Every byte counts toward the receipt's size, escape bytes included. The first byte records
    // the pitch in force, unless an escape has already chosen one.
    if (current_.bytes++ == 0 && !pitchChosen_) current_.pitch = style_.pitch;
    // escape_ is kept between calls, so a sequence split across two chunks decodes the same.
    if (escape_ == Escape::Esc) {
      escape_ = Escape::None;
      // Only the first pitch chosen in a receipt becomes its pitch, while style_.pitch follows
      // every choice.
      if (byte == kt7150::kPitch15 || byte == kt7150::kPitch12 || byte == kt7150::kPitch8) {
        style_.pitch = static_cast<char>(byte);
        if (!pitchChosen_) current_.pitch = style_.pitch;
        pitchChosen_ = true;
      } else if (byte == '-') {
        escape_ = Escape::EscDash;
      } else {
        Marker("<ESC " + Hex(byte) + ">");
      }
      continue;
    }
    if (escape_ == Escape::EscDash) {
      escape_ = Escape::None;
      if (byte == '1' || byte == '0')
        style_.underline = byte == '1';
      else
        Marker("<ESC - " + Hex(byte) + ">");
      continue;
    }
    // Text is flushed before a control byte, so the order of text and control stays as sent.
    if (byte < 0x20 || byte == 0x7F) {
      FlushText();
      Control(byte);
    } else {
      pending_ += static_cast<char>(byte);
    }
    // This is an exact comparison checked after each plain byte, so the cut comes at the 65536th
    // byte.
    if (current_.bytes == kMaxReceiptBytes) Cut();
  }
}

// The rest goes on in a receipt of its own, from the left margin, with the
// print attributes in force.
void Decoder::Cut() {
  // Unlike EndLine, an empty line is not kept, runEnd_ is reset, and wide stays in force.
  FlushText();
  if (!line_.runs.empty()) current_.lines.push_back(std::move(line_));
  line_ = {};
  x_ = cell_ = runEnd_ = 0;
  current_.continues = true;
  EndReceipt();
}

// The exchange leaves finished_ empty for the next receipts.
std::vector<Receipt> Decoder::TakeFinished() { return std::exchange(finished_, {}); }

Receipt Decoder::Open() const {
  // A copy is used so that pending bytes and the half line can be shown without changing what
  // later Feed calls build on.
  Decoder copy = *this;
  copy.FlushText();
  Receipt open = std::move(copy.current_);
  if (!copy.line_.runs.empty()) open.lines.push_back(std::move(copy.line_));
  return open;
}

// One decoder takes the whole input, so receipts come out in the order they were sent.
std::vector<Receipt> DecodeAll(std::string_view bytes, const kt7150::CodePage& codePage) {
  Decoder decoder(codePage);
  decoder.Feed(bytes);
  std::vector<Receipt> receipts = decoder.TakeFinished();
  if (decoder.HasOpen()) receipts.push_back(decoder.Open());
  return receipts;
}

// Each Line starts a new row, and rows are added as text wraps. A run whose x is less than the
// previous run's unwrapped end came after a CR. For example, at 1440 units (4 in) and 12 cpi, 48
// characters fill a row, since 48 × 30 = 1440, and the 49th goes to the next row.
std::vector<Row> Layout(const Receipt& receipt, int widthUnits) {
  std::vector<Row> rows;
  for (const Line& line : receipt.lines) {
    const size_t first = rows.size();
    rows.emplace_back();
    size_t row = first;
    int head = 0;
    int end = 0;  // the unwrapped head position after the previous run
    for (const Run& run : line.runs) {
      if (run.x < end) {  // after CR: back to the line's first row
        row = first;
        head = run.x;
      }
      // A marker stays whole; text wraps character by character.
      std::vector<std::string> pieces =
          run.style.marker ? std::vector<std::string>{run.text} : Characters(run.text);
      for (const std::string& piece : pieces) {
        int width = CharacterWidth(run.style) * static_cast<int>(Characters(piece).size());
        // A wrap happens only when the head is past the margin, so a piece wider than the paper
        // still sits alone on a row.
        if (head + width > widthUnits && head > 0) {
          ++row;
          head = 0;
        }
        // After a CR, a wrap lands on a row that already exists and prints over it.
        if (row >= rows.size()) rows.emplace_back();
        rows[row].push_back({head, width, piece, run.style});
        head += width;
      }
      end = run.x + Advance(run);
    }
  }
  return rows;
}

std::string_view EndNote(const Receipt& receipt) {
  if (receipt.continues) return "continues in the next receipt";
  return receipt.finished ? "" : "unfinished: no form feed yet";
}

// Characters are placed by cell, and a later run overwrites an earlier one. For example, "ab", CR,
// "X" renders as "Xb". A wide character fills its second cell with a space, and gaps become
// spaces.
std::string RenderText(const Receipt& receipt, bool ansi) {
  struct Cell {
    std::string text = " ";
    bool underline = false;
  };
  std::string out;
  for (const Line& line : receipt.lines) {
    std::map<int, Cell> cells;
    for (const Run& run : line.runs) {
      int cell = run.cell;
      std::vector<std::string> chars = Characters(run.text);
      for (const std::string& ch : chars) {
        cells[cell] = {ch, run.style.underline};
        if (run.style.wide) cells[++cell] = {" ", run.style.underline};
        ++cell;
      }
    }
    int width = cells.empty() ? 0 : cells.rbegin()->first + 1;
    bool underlining = false;
    for (int i = 0; i < width; ++i) {
      const Cell c = cells.count(i) ? cells[i] : Cell{};
      // ANSI codes are written only where underlining changes, and are closed at the end of the
      // line.
      if (ansi && c.underline != underlining) out += c.underline ? "\x1B[4m" : "\x1B[24m";
      underlining = c.underline;
      out += c.text;
      if (!ansi && c.underline) out += "\u0332";
    }
    if (ansi && underlining) out += "\x1B[24m";
    out += '\n';
  }
  if (const std::string_view note = EndNote(receipt); !note.empty())
    out += "--- " + std::string(note) + " ---\n";
  return out;
}

}  // namespace virtual_printer
