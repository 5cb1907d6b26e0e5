// SPDX-License-Identifier: MIT
#pragma once
// The two ways a receipt leaves the machine: the parallel port and the serial
// line, on Linux devices, network printers or CUPS queues.

#include "core/parallel_port.h"
#include "core/serial_comm.h"
