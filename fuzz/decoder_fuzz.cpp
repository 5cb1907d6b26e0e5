// SPDX-License-Identifier: MIT
// The virtual printer's decoder: its receipts do not depend on how the
// bytes arrive. Fed at once or in pieces it gives the same finished
// receipts and the same open one, and the same as DecodeAll.

#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "virtual_printer/decoder.h"

namespace {

bool Same(const virtual_printer::Receipt& a, const virtual_printer::Receipt& b) {
  return a.lines == b.lines && a.pitch == b.pitch && a.bells == b.bells && a.unknown == b.unknown &&
         a.bytes == b.bytes && a.finished == b.finished;
}

bool Same(const std::vector<virtual_printer::Receipt>& a, const std::vector<virtual_printer::Receipt>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!Same(a[i], b[i])) return false;
  return true;
}

// What the decoder holds: the finished receipts, then the open one.
std::vector<virtual_printer::Receipt> Everything(virtual_printer::Decoder& decoder) {
  std::vector<virtual_printer::Receipt> receipts = decoder.TakeFinished();
  if (decoder.HasOpen()) receipts.push_back(decoder.Open());
  return receipts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Input in = fuzz::Parse(data, size);
  static const std::vector<kt7150::CodePage> pages =
      fuzz::Pages({"WINDOWS-1252", "BIG5", "CP1258", "SHIFT_JIS"});
  const kt7150::CodePage& page = pages[in.page % pages.size()];

  virtual_printer::Decoder once(page);
  once.Feed(in.text);
  virtual_printer::Decoder inPieces(page);
  std::vector<virtual_printer::Receipt> finishedOnTheWay;
  for (std::string_view piece : fuzz::Pieces(in.text, in.cuts)) {
    inPieces.Feed(piece);
    // Taking the finished ones as they come, as the printer does.
    for (virtual_printer::Receipt& r : inPieces.TakeFinished()) finishedOnTheWay.push_back(std::move(r));
  }
  std::vector<virtual_printer::Receipt> fromPieces = Everything(inPieces);
  finishedOnTheWay.insert(finishedOnTheWay.end(), fromPieces.begin(), fromPieces.end());

  const std::vector<virtual_printer::Receipt> fromOnce = Everything(once);
  fuzz::Check(Same(fromOnce, finishedOnTheWay), "receipts do not depend on how the bytes are cut");
  fuzz::Check(Same(fromOnce, virtual_printer::DecodeAll(in.text, page)), "DecodeAll decodes alike");
  return 0;
}
