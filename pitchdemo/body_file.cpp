// SPDX-License-Identifier: MIT
#include "pitchdemo/body_file.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace pitchdemo {

std::string NormaliseBody(std::string_view bytes, const kt7150::CodePage& codePage) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\0') break;
    if (codePage.IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < bytes.size() && bytes[i + 1] != '\0') {
      out += c;
      out += bytes[++i];
    } else if (c == '\r' || c == '\n') {
      out += "\r\n";
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> ReadBodyBytes(const ReadSome& read, std::optional<size_t> size) {
  // Sized to the file where it says, so a small body costs no megabyte.
  std::string bytes(size ? std::min(*size + 1, kMemoCapacity + 1) : kMemoCapacity + 1, '\0');
  size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = read(bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<size_t>(n);
    // A file that grew since its size was taken is read on, up to the
    // capacity and one.
    if (filled == bytes.size() && bytes.size() < kMemoCapacity + 1)
      bytes.resize(std::min(2 * bytes.size(), kMemoCapacity + 1));
  }
  // A device that has not ended by then never does (/dev/zero).
  if (!size && filled == bytes.size()) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

std::string BodyText(std::string_view bytes, const kt7150::CodePage& codePage) {
  std::string body = NormaliseBody(bytes, codePage);
  if (body.size() > kMemoCapacity) throw std::runtime_error("Text exceeds memo capacity");
  return codePage.Decode(body);
}

kt7150::CodePage BodyCodePage(const std::function<kt7150::PortSettings()>& settings) {
  try {
    return settings().Page();
  } catch (const std::exception&) {
    try {
      return kt7150::CodePage::FromEnvironment();
    } catch (const std::invalid_argument&) {
      return kt7150::CodePage::FromLocale();
    }
  }
}

}  // namespace pitchdemo
