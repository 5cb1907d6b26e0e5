// SPDX-License-Identifier: MIT
#pragma once
// Where the receipts are kept: a text and a picture each, in one folder.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "virtual_printer/printed.h"
#include "virtual_printer/render.h"

namespace virtual_printer {

// Past it, only the text of a receipt is saved.
inline constexpr std::uintmax_t kFolderLimit = std::uintmax_t{1} << 30;
// The texts' room past the folder limit, after which nothing is saved: a
// sixteenth of the limit, and at least 1 MiB.
std::uintmax_t TextRoom(std::uintmax_t limit);

// Saves a receipt as receipt-NNNNNN.txt and .png in `dir`, numbering on
// after the highest receipt already there, in names that list in the order
// they came; no file is ever written over.
// The text comes first, so the receipt can be reported the moment its last
// byte is in; drawing the picture takes longer. Once the folder holds
// `limit` bytes, receipts keep their text and get no picture; once it holds
// TextRoom more, they are reported and not saved.
class ReceiptFiles {
 public:
  // Throws when `dir` cannot be read.
  ReceiptFiles(std::string dir, Paper paper, std::uintmax_t limit = kFolderLimit);
  const std::string& Dir() const { return dir_; }
  Printed SaveText(const std::string& port, const Receipt& receipt, std::string lineProblem);
  // On the drawing thread, while the next receipts' text is saved; `stop`
  // cuts the picture short (RenderReceipt).
  void SavePicture(const Printed& printed, const std::function<bool()>& stop = {});

 private:
  // Whether the folder holds less than `bound`; says once, with `said`,
  // on standard error what becomes of the receipts when it does not.
  bool Below(std::uintmax_t bound, bool& said, const char* fromHereOn);

  std::string dir_;
  Paper paper_;
  std::uintmax_t limit_;
  std::atomic<std::uintmax_t> used_{0};
  bool full_ = false;       // said that pictures no longer fit
  bool textsFull_ = false;  // said that texts no longer fit
  std::uint64_t count_ = 0;
};

}  // namespace virtual_printer
