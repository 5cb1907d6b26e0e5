// SPDX-License-Identifier: MIT
#include "core/parallel_port.h"

namespace kt7150 {

void ParallelPort::Open() {
  // Appending keeps an existing capture file whole when LPT1 names one.
  device_.Open(portName_, ports_.Find(portName_), {access_ == ParallelAccess::ReadWrite, true, false});
}

}  // namespace kt7150
