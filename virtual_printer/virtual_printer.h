// SPDX-License-Identifier: MIT
#pragma once
// A KT7150 on pseudo-terminals: COM1, COM2 and LPT1 each get one, and, when
// asked, on a TCP port as a network printer; every receipt that arrives is
// decoded, drawn and saved. The printer's options, and its rooms.
//
// Its parts throw std::system_error for a system call that failed, saying
// what it was doing, std::runtime_error for what has no system reason (an
// image that cannot be saved, a folder that is not the user's alone) and
// std::logic_error for a misuse. At start-up these end the printer with a
// message; later they end only the receipt or connection they hit, named
// on standard error.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/port_target.h"
#include "core/serial_line.h"
#include "virtual_printer/drawer.h"
#include "virtual_printer/line_check.h"
#include "virtual_printer/port_links.h"
#include "virtual_printer/printed.h"
#include "virtual_printer/pty_port.h"
#include "virtual_printer/receipt_files.h"
#include "virtual_printer/render.h"
#include "virtual_printer/size_text.h"
#include "virtual_printer/stream_port.h"
#include "virtual_printer/tcp_connection.h"
#include "virtual_printer/tcp_listener.h"
#include "virtual_printer/wire_pace.h"

namespace virtual_printer {

struct Options {
  std::string outputDir;  // empty: a fresh folder under the temporary directory
  Paper paper;
  int baud = 0;  // 0: read as fast as the sender writes
  // What the printer's serial ports are set to; a receipt sent otherwise is
  // named in its report line.
  kt7150::LineSettings line;
  size_t buffer = 0;  // with baud: the serial ports' input buffer, in bytes
  bool window = false;
  std::optional<kt7150::Endpoint> listen;     // where TCP connections are taken; unset: no TCP side
  std::chrono::seconds idleLimit{60};         // a connection that sends nothing so long is closed
  std::uintmax_t folderLimit = kFolderLimit;  // past it, only the text of a receipt is saved
};

}  // namespace virtual_printer
