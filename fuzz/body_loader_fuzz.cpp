// SPDX-License-Identifier: MIT
// The body file's loader: loading in one piece equals loading in parts, as
// short reads, interrupted reads and a file that grew since its size was
// taken deliver it; in an 8-bit page, what pitchdemo then sends is the
// file's bytes up to the first NUL, with CR LF line breaks.

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "pitchdemo/body_file.h"

namespace {

// The first two are 8-bit.
constexpr size_t kEightBitPages = 2;

// Gives the pieces as read(2) would: never more than asked for, an empty
// piece as an interrupted read, then the end.
pitchdemo::ReadSome Reader(std::vector<std::string_view>& pieces) {
  return [&pieces, next = size_t{0}](char* buffer, size_t count) mutable -> ssize_t {
    while (next < pieces.size()) {
      std::string_view& piece = pieces[next];
      if (piece.empty()) {
        ++next;
        errno = EINTR;
        return -1;
      }
      const size_t n = std::min(count, piece.size());
      std::copy_n(piece.data(), n, buffer);
      piece.remove_prefix(n);
      if (piece.empty()) ++next;
      return static_cast<ssize_t>(n);
    }
    return 0;
  };
}

bool OnlyCrLfBreaks(std::string_view body) {
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' && (i + 1 == body.size() || body[i + 1] != '\n')) return false;
    if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Input in = fuzz::Parse(data, size);
  static const std::vector<kt7150::CodePage> pages =
      fuzz::Pages({"WINDOWS-1252", "CP1258", "BIG5", "SHIFT_JIS"});
  const size_t pick = in.page % pages.size();
  const kt7150::CodePage& page = pages[pick];

  std::vector<std::string_view> whole{in.text};
  const std::optional<std::string> once = pitchdemo::ReadBodyBytes(Reader(whole), in.text.size());
  std::vector<std::string_view> pieces = fuzz::Pieces(in.text, in.cuts);
  // What the file said it held when it was opened, or nothing, as a device says.
  std::optional<size_t> said;
  if (in.cuts % 3 != 0) said = in.text.size() / (in.cuts % 3);
  const std::optional<std::string> inParts = pitchdemo::ReadBodyBytes(Reader(pieces), said);
  fuzz::Check(once && *once == in.text, "a small file is read whole");
  fuzz::Check(inParts == once, "loading in parts equals loading in one piece");

  const std::string body = pitchdemo::NormaliseBody(in.text, page);
  fuzz::Check(body.find('\0') == std::string::npos, "a NUL ends the text");
  if (pick >= kEightBitPages) return 0;
  fuzz::Check(OnlyCrLfBreaks(body), "line breaks are CR LF");
  fuzz::Check(page.Encode(pitchdemo::BodyText(in.text, page)) == body, "the body sent is the file's bytes");
  return 0;
}
