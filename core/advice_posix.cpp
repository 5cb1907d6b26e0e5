// SPDX-License-Identifier: MIT
// The way out of a device failure on Linux: groups, permissions, udev.
#include "core/advice.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace kt7150 {
namespace {

// Renders the mode as ls does: "c" for a character device, else "-", then the owner, group and
// other triplets. For example, 0660 on a character device gives "crw-rw----".
std::string ModeText(mode_t mode) {
  std::string text = S_ISCHR(mode) ? "c" : "-";
  for (int shift = 6; shift >= 0; shift -= 3)
    for (int bit = 2; bit >= 0; --bit) text += (mode >> (shift + bit)) & 1 ? "rwx"[2 - bit] : '-';
  return text;
}

bool SessionHasGroup(gid_t gid) {
  if (::getegid() == gid) return true;
  // The first getgroups call only counts the groups, and a negative count is clamped to 0. The
  // filled call may fail too, so the search end is clamped as well.
  std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
  return std::find(groups.begin(), groups.begin() + std::max(n, 0), gid) != groups.begin() + std::max(n, 0);
}

// Whether the user is in the group by the group file, session or not.
bool UserIsInGroup(gid_t gid) {
  const passwd* user = ::getpwuid(::getuid());
  if (!user) return false;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  // With 64 slots too few, getgrouplist returns -1 and sets count to the number it needs, so the
  // buffer grows and the call is retried.
  if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    ::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count);
  }
  groups.resize(static_cast<size_t>(std::max(count, 0)));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

}  // namespace

std::string PermissionAdvice(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) < 0) return "";
  const group* owner = ::getgrgid(info.st_gid);
  const std::string name = owner ? owner->gr_name : std::to_string(info.st_gid);
  const std::string mode = ModeText(info.st_mode);
  // If the group cannot both read and write, or the group is root's (gid 0), joining the device's
  // group would not help, so only a udev rule is offered.
  if ((info.st_mode & 060) != 060 || info.st_gid == 0)
    return "its permissions (" + mode + ", group " + name +
           ") let no group of users open it; a udev rule can give it to the group dialout or lp";
  // Order matters: a group the session already has rules out membership as the cause; one only in
  // the group file needs a new login; otherwise the user must join it.
  if (SessionHasGroup(info.st_gid))
    return "you are in its group " + name + ", yet may not open it (" + mode + ")";
  if (UserIsInGroup(info.st_gid))
    return "you joined its group " + name + " after logging in: log out and in again (or run newgrp " + name +
           ")";
  return "join its group " + name + ": " + AsAdmin("usermod -aG " + name + " \"$USER\"") +
         ", then log out and in again";
}

std::string AsAdmin(const std::string& command) { return (::geteuid() == 0 ? "" : "sudo ") + command; }

std::string DeviceAdvice(const std::string& path, std::error_code ec) {
  // EACCES and EPERM lead to PermissionAdvice on the same path; any errno not listed here gives
  // "".
  switch (ec.value()) {
    case EACCES:
    case EPERM: return PermissionAdvice(path);
    case ENOENT:
    case ENOTDIR:
      return "no such device here: kt7150-ports list shows the devices that may be the printer, "
             "kt7150-ports set PORT DEVICE picks one";
    case EBUSY:
      return "another program holds it for itself: kt7150-ports list names the program; let its receipt "
             "finish, or close it";
    case ENXIO:
    case ENODEV:
    case EIO: return "nothing answers behind it: an adapter unplugged, or a port this machine does not have";
    default: return "";
  }
}

}  // namespace kt7150
