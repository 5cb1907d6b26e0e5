// SPDX-License-Identifier: MIT
#pragma once
// The ports' settings on Windows: %APPDATA%\kt7150\ports.conf, the INI file
// of the Linux programs ([LPT1], [COM1] and [COM2] sections, the code page
// in [General]), read and written through the system's profile functions.
// Each value comes from its environment variable when that is set, else
// from the file, else from the default.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/port_settings.h"

namespace settings {

// %APPDATA%\kt7150\ports.conf; throws std::runtime_error when APPDATA is
// not set.
std::string ProfileFile();

enum class ProfileOrigin { Default, File, Environment };

struct ProfilePorts {
  std::string file;
  bool fileExists = false;
  kt7150::PortSettings ports;
  std::map<kt7150::SettingKey, ProfileOrigin> origins;
};

// Throws std::runtime_error naming the file, the key and the accepted
// values for a value that is not valid, and naming the size of a file
// larger than 64 KiB. A file that is not there is no failure.
ProfilePorts ReadProfile(const std::string& file = ProfileFile());

// Told once what a write waits for, when another holds the file's lock.
using ProfileWaiting = std::function<void(const std::string&)>;

// Sets `values` (field, value) in `port`'s section of `file`, in [General]
// when `port` is empty, keeping the rest. The file as it would be is
// checked whole first, and nothing is written when a value is refused.
// Writers take turns on ports.lock beside the file, reading the file anew
// while they hold it; a lock held for more than a few seconds fails the
// write. The new file replaces the old one whole, so a reader never sees
// half of a change.
void WriteProfile(const std::string& port, const std::vector<std::pair<std::string, std::string>>& values,
                  const std::string& file = ProfileFile(), const ProfileWaiting& waiting = {});

}  // namespace settings
