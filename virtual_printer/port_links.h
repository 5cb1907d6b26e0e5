// SPDX-License-Identifier: MIT
#pragma once
// Names for the ports that outlast the pseudo-terminals' own.

#include <string>
#include <vector>

#include "core/device_io.h"

namespace virtual_printer {

// Names for the ports that stay the same from one run to the next, so that
// a settings file may keep them: links to the pseudo-terminals, whose own
// names the system hands to other terminals once they are closed. They are
// in $XDG_RUNTIME_DIR/kt7150, or without it in /tmp/kt7150-UID, a folder
// of the user's alone; one printer at a time has them (a lock file beside
// them), and they and the lock go when it ends. Those a killed printer left
// go when the next one starts, and lead nowhere meanwhile: the programs
// send through one only while a printer holds the lock.
class PortLinks {
 public:
  // Throws when the folder cannot be made, is not the user's alone, or
  // another printer has it; removes every link in it.
  PortLinks();
  ~PortLinks();
  PortLinks(const PortLinks&) = delete;
  PortLinks& operator=(const PortLinks&) = delete;
  // The link `name` to `target`, in place of one a killed printer left.
  std::string Add(const std::string& name, const std::string& target);

 private:
  // Whether lock_ is locked and is the file that "lock" names now.
  bool HoldsTheNamedLock() const;

  std::string dir_;
  kt7150::OwnedFd folder_;
  kt7150::OwnedFd lock_;  // held while this printer has the folder
  std::vector<std::string> names_;
};

}  // namespace virtual_printer
