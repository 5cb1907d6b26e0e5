// SPDX-License-Identifier: MIT
#include "core/printer_links.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/device_io.h"

namespace kt7150 {

std::string PrinterLinksFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative one is to be ignored.
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/kt7150";
  return "/tmp/kt7150-" + std::to_string(::geteuid());
}

LinkError CheckPrinterLink(const std::string& path) {
  // A path in the folder names it, and its name holds "kt7150"; a device's
  // path seldom does, and normalising two paths costs more than the rest of
  // the job's own work.
  if (path.find("kt7150") == std::string::npos) return {};
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(PrinterLinksFolder()).lexically_normal();
  if (fs::path(path).lexically_normal().parent_path() != folder) return {};
  // A shared lock that is granted says no printer holds it; it goes with
  // the file at once.
  OwnedFd lock(::open((folder / "lock").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (lock.IsOpen() && ::flock(lock.Fd(), LOCK_SH | LOCK_NB) < 0 && errno == EWOULDBLOCK) return {};
  return {std::make_error_code(std::errc::no_such_device_or_address),
          "the virtual printer that made this link is not running"};
}

}  // namespace kt7150
