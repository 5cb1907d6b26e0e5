// SPDX-License-Identifier: MIT
#pragma once
// The two ways a receipt leaves the machine: the parallel port and the serial
// line, on Linux devices, network printers or CUPS queues.

#include "parallel_port.h"
#include "serial_comm.h"
