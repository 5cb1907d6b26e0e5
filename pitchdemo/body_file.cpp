// SPDX-License-Identifier: MIT
#include "pitchdemo/body_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "core/device_io.h"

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

std::string LoadBodyFile(const std::string& path, const kt7150::CodePage& codePage) {
  const std::runtime_error cannotOpen("Cannot open file " + path);
  std::error_code ec;
  // Never waits: a FIFO or a terminal would hold the window back for ever
  // before it is shown.
  kt7150::OwnedFd file = kt7150::OwnedFd::Open(path, O_RDONLY | O_NONBLOCK, ec);
  struct stat info {};
  if (ec || ::fstat(file.Fd(), &info) != 0) throw cannotOpen;
  // What a FIFO or a socket holds now is not all of it: it ends when its
  // writer goes.
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) throw cannotOpen;
  std::optional<size_t> size;
  if (S_ISREG(info.st_mode)) size = static_cast<size_t>(info.st_size);
  // A directory opens, but does not read; a device with nothing yet would
  // have to be waited for.
  std::optional<std::string> bytes =
      ReadBodyBytes([&](char* buffer, size_t count) { return ::read(file.Fd(), buffer, count); }, size);
  if (!bytes) throw cannotOpen;
  return BodyText(*bytes, codePage);
}

}  // namespace pitchdemo
