// SPDX-License-Identifier: MIT
#include "virtual_printer/port_links.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/printer_links.h"

namespace virtual_printer {
namespace {

// Every link in the folder, which only a printer that is not running
// can have left.
void RemoveLinks(int folder) {
  DIR* listing = ::fdopendir(::dup(folder));
  if (!listing) return;
  std::vector<std::string> links;
  struct stat st {};
  while (const dirent* entry = ::readdir(listing))
    if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      links.emplace_back(entry->d_name);
  ::closedir(listing);
  for (const std::string& name : links) ::unlinkat(folder, name.c_str(), 0);
}

}  // namespace

PortLinks::PortLinks() : dir_(kt7150::PrinterLinksFolder()) {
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
  RemoveLinks(folder_.Fd());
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
  if (::symlinkat(target.c_str(), folder_.Fd(), aside.c_str()) < 0)
    throw std::system_error(kt7150::LastError(), "cannot make " + dir_ + "/" + name);
  if (::renameat(folder_.Fd(), aside.c_str(), folder_.Fd(), name.c_str()) < 0) {
    const std::error_code why = kt7150::LastError();
    ::unlinkat(folder_.Fd(), aside.c_str(), 0);
    throw std::system_error(why, "cannot make " + dir_ + "/" + name);
  }
  names_.push_back(name);
  return dir_ + "/" + name;
}

}  // namespace virtual_printer
