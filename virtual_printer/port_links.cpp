// SPDX-License-Identifier: MIT
#include "virtual_printer/port_links.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace virtual_printer {
namespace {

std::string LinksFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative one is to be ignored.
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/kt7150";
  return "/tmp/kt7150-" + std::to_string(::geteuid());
}

}  // namespace

PortLinks::PortLinks() : dir_(LinksFolder()) {
  if (::mkdir(dir_.c_str(), 0700) < 0 && errno != EEXIST)
    throw std::system_error(kt7150::LastError(), "cannot make " + dir_);
  // Opened, not followed: a link planted in its place is refused.
  folder_ = kt7150::OwnedFd(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!folder_.IsOpen() || ::fstat(folder_.Fd(), &st) < 0)
    throw std::system_error(kt7150::LastError(), "cannot open " + dir_);
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    throw std::runtime_error(dir_ +
                             " is not a folder of this user's alone (mode 0700) for the ports' names; "
                             "remove it, or set XDG_RUNTIME_DIR");
  // A printer that stops removes the lock file it holds: one that opened
  // the file just before, and then locked it, holds a lock nobody else can
  // find, and tries the file now there.
  while (!HoldsTheNamedLock()) {
    lock_ = kt7150::OwnedFd(::openat(folder_.Fd(), "lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock_.IsOpen()) throw std::system_error(kt7150::LastError(), "cannot open " + dir_ + "/lock");
    if (::flock(lock_.Fd(), LOCK_EX | LOCK_NB) < 0) {
      if (errno == EWOULDBLOCK)
        throw std::runtime_error("another virtual printer has the ports' names in " + dir_ +
                                 ": stop it first, or start this one with another XDG_RUNTIME_DIR");
      throw std::system_error(kt7150::LastError(), "cannot lock " + dir_ + "/lock");
    }
  }
}

bool PortLinks::HoldsTheNamedLock() const {
  struct stat held {
  }, named{};
  return lock_.IsOpen() && ::fstat(lock_.Fd(), &held) == 0 &&
         ::fstatat(folder_.Fd(), "lock", &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_ino == named.st_ino &&
         held.st_dev == named.st_dev;
}

// The lock goes with the links, while it is still held.
PortLinks::~PortLinks() {
  for (const std::string& name : names_) ::unlinkat(folder_.Fd(), name.c_str(), 0);
  ::unlinkat(folder_.Fd(), "lock", 0);
}

std::string PortLinks::Add(const std::string& name, const std::string& target) {
  // Made aside and renamed, so that the name never points elsewhere.
  const std::string aside = name + ".new";
  ::unlinkat(folder_.Fd(), aside.c_str(), 0);
  if (::symlinkat(target.c_str(), folder_.Fd(), aside.c_str()) < 0 ||
      ::renameat(folder_.Fd(), aside.c_str(), folder_.Fd(), name.c_str()) < 0)
    throw std::system_error(kt7150::LastError(), "cannot make " + dir_ + "/" + name);
  names_.push_back(name);
  return dir_ + "/" + name;
}

}  // namespace virtual_printer
