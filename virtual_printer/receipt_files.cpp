// SPDX-License-Identifier: MIT
#include "virtual_printer/receipt_files.h"

#include <fcntl.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "core/device_io.h"
#include "virtual_printer/size_text.h"

namespace virtual_printer {
namespace {

// Six digits up to 999999, so that a listing sorts them in the order they
// came; past it the numbers go on after "999999_", which lists after every
// six-digit name, padded to the widest number there is.
constexpr std::uint64_t kSixDigits = 999999;
constexpr const char* kPastSixDigits = "999999_";

// N of receipt-N.txt or receipt-N.png; 0 for any other name, or one too
// large to count on from.
std::uint64_t ReceiptNumber(const std::string& name) {
  // 8 is the length of "receipt-" and 4 the length of the extension, used for the start and end
  // offsets below.
  if (!name.starts_with("receipt-") || !(name.ends_with(".txt") || name.ends_with(".png"))) return 0;
  const char* begin = name.data() + 8;
  // This skips the prefix of numbers past six digits. "receipt-999999.txt" has "999999." here,
  // which does not match, so it is read as 999999.
  if (name.compare(8, 7, kPastSixDigits) == 0) begin += 7;
  std::uint64_t number = 0;
  const char* end = name.data() + name.size() - 4;
  const auto [stop, ec] = std::from_chars(begin, end, number);
  // A name like "receipt-12a.txt" stops before end and gives 0. The maximum is refused because it
  // could not be counted on from.
  return ec == std::errc() && stop == end && number < std::numeric_limits<std::uint64_t>::max() ? number : 0;
}

std::string ReceiptName(std::uint64_t number) {
  char name[48];
  // For example, 42 gives "receipt-000042", and 1000000 gives "receipt-999999_" followed by
  // 1000000 padded to 20 digits. Twenty digits hold any uint64, and 36 characters fit the buffer.
  if (number <= kSixDigits)
    std::snprintf(name, sizeof name, "receipt-%06" PRIu64, number);
  else
    std::snprintf(name, sizeof name, "receipt-%s%020" PRIu64, kPastSixDigits, number);
  return name;
}

}  // namespace

// With a 1 GiB limit this is 64 MiB. With an 8 MiB limit it would be 512 KiB, which is raised to 1
// MiB.
std::uintmax_t TextRoom(std::uintmax_t limit) { return std::max(limit / 16, std::uintmax_t{1} << 20); }

ReceiptFiles::ReceiptFiles(std::string dir, Paper paper, std::uintmax_t limit)
    : dir_(std::move(dir)), paper_(paper), limit_(limit) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::uintmax_t used = 0;
  // Only a failure to list the folder throws. A size that cannot be read adds nothing. The used
  // total counts every regular file, not only receipts, while count_ takes the highest receipt
  // number.
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    count_ = std::max(count_, ReceiptNumber(it->path().filename().string()));
    std::error_code sizeError;
    if (it->is_regular_file(sizeError)) used += it->file_size(sizeError);
  }
  if (ec) throw std::system_error(ec, "cannot read " + dir_);
  used_ = used;
}

bool ReceiptFiles::Below(std::uintmax_t bound, bool& said, const char* fromHereOn) {
  if (used_ < bound) return true;
  if (!said)
    std::cerr << program_invocation_short_name << ": " << dir_ << " holds " << SizeText(bound)
              << " or more: receipts from here on are " << fromHereOn << std::endl;
  // Once said is set, later calls return false without writing again.
  said = true;
  return false;
}

Printed ReceiptFiles::SaveText(const std::string& port, const Receipt& receipt, std::string lineProblem) {
  // Both png and txt come back empty, so ReportLine reports the receipt as not saved.
  if (!Below(limit_ + TextRoom(limit_), textsFull_, "reported, not saved"))
    return {port, receipt, std::move(lineProblem),
            "",   "",      "the folder holds " + SizeText(limit_ + TextRoom(limit_)) + " or more"};
  // The increment below would wrap around to 0 past this point.
  if (count_ == std::numeric_limits<std::uint64_t>::max())
    throw std::runtime_error("cannot number a receipt in " + dir_ + ": every number is taken");
  // Whether to draw is decided on the bytes counted before this receipt's text is added.
  const bool draw = Below(limit_, full_, "saved as text, without a picture");
  // A name that is taken, by an earlier run or another printer on the same
  // folder, is passed over.
  kt7150::OwnedFd file;
  std::string name;
  while (!file.IsOpen()) {
    name = dir_ + "/" + ReceiptName(++count_);
    // O_EXCL makes a taken name fail with EEXIST, so the loop tries the next number. The .png name
    // is checked only later, when SavePicture opens it NewOnly.
    file = kt7150::OwnedFd(::open((name + ".txt").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!file.IsOpen() && errno != EEXIST)
      throw std::system_error(kt7150::LastError(), "cannot write " + name + ".txt");
  }
  Printed printed{port,
                  receipt,
                  std::move(lineProblem),
                  draw ? name + ".png" : "",
                  name + ".txt",
                  draw ? "" : "the folder holds " + SizeText(limit_) + " or more"};
  const std::string text = RenderText(receipt, false);
  if (const std::error_code ec = kt7150::WriteAll(file.Fd(), text, std::chrono::seconds(10)))
    throw std::system_error(ec, "cannot write " + printed.txt);
  // Pictures add their size from the drawing thread in SavePicture, which is why used_ is atomic.
  used_ += text.size();
  return printed;
}

void ReceiptFiles::SavePicture(const Printed& printed, const std::function<bool()>& stop) {
  QFile file(QString::fromStdString(printed.png));
  // NewOnly refuses a file that already exists, so a picture never replaces one.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
    throw std::runtime_error("cannot write " + printed.png + ": " + file.errorString().toStdString());
  if (!RenderReceipt(printed.receipt, paper_, stop).save(&file, "PNG"))
    throw std::runtime_error("cannot write " + printed.png);
  used_ += static_cast<std::uintmax_t>(file.size());
}

}  // namespace virtual_printer
