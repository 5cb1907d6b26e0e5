// SPDX-License-Identifier: MIT
#include "ports/test_receipt.h"

#include <cstdio>

#include "core/receipt_stream.h"

namespace ports {
namespace {

std::string Hex(int value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// What a person should see for one byte; a control character, which prints
// nothing, shows as a middle dot.
std::string ExpectedGlyph(unsigned char byte, const kt7150::CodePage& page) {
  const std::string text = page.Decode(std::string(1, static_cast<char>(byte)));
  const bool control =
      text == "\x7F" || (text.size() == 2 && text[0] == '\xC2' && static_cast<unsigned char>(text[1]) < 0xA0);
  return control ? "\u00B7" : text;
}

}  // namespace

TestReceipt CodePageTest(const std::string& title, const kt7150::CodePage& page) {
  const std::string header = "    0 1 2 3 4 5 6 7 8 9 A B C D E F";
  // 12 characters per inch, the title in wide print as on every receipt.
  TestReceipt receipt{kt7150::kEscape + kt7150::kPitch12 + kt7150::kWideOn + "CODE PAGE TEST" +
                          kt7150::kCrLf + kt7150::kWideOff + title + kt7150::kCrLf + kt7150::kCrLf + header +
                          kt7150::kCrLf,
                      title + "\n\n" + header + "\n"};
  for (int row = 0x20; row <= 0xF0; row += 0x10) {
    receipt.bytes += Hex(row) + " ";
    receipt.table += Hex(row) + " ";
    for (int byte = row; byte < row + 0x10; ++byte) {
      // DEL prints nothing in any page, and the printer takes it for an
      // unknown code: a space stands in.
      receipt.bytes += std::string(" ") + (byte == 0x7F ? ' ' : static_cast<char>(byte));
      receipt.table += " " + ExpectedGlyph(static_cast<unsigned char>(byte), page);
    }
    receipt.bytes += kt7150::kCrLf;
    receipt.table += "\n";
  }
  receipt.bytes += kt7150::kCrLf + kt7150::kFormFeed;
  return receipt;
}

}  // namespace ports
