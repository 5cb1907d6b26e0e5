// SPDX-License-Identifier: MIT
#pragma once
// A receipt that shows the printer's code page: every byte from 0x20 to 0xFF
// in rows of 16, each row headed by its hex value, for a person to hold
// against the code page table in the printer's manual.

#include <string>

#include "core/codepage.h"

namespace ports {

struct TestReceipt {
  std::string bytes;  // for the printer
  std::string table;  // the same rows in UTF-8 as `page` reads those bytes
};

// `title` names the code page and the line in use, e.g. "CP437  COM1 9600 8N1".
TestReceipt CodePageTest(const std::string& title, const kt7150::CodePage& page);

}  // namespace ports
