// SPDX-License-Identifier: MIT
#include "core/parallel_port.h"

#include <fcntl.h>

namespace kt7150 {

void ParallelPort::Open() {
  // Appending keeps an existing capture file whole when LPT1 names one.
  int mode = access_ == ParallelAccess::ReadWrite ? O_RDWR : O_WRONLY;
  device_.Open(portName_, ports_.Find(portName_), mode | O_APPEND | O_NONBLOCK);
}

}  // namespace kt7150
