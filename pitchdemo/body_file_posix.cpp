// SPDX-License-Identifier: MIT
// The body file opened and read through POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "core/device_io.h"
#include "pitchdemo/body_file.h"

namespace pitchdemo {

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
