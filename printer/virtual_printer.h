// SPDX-License-Identifier: MIT
#pragma once
// A KT7150 on pseudo-terminals: COM1, COM2 and LPT1 each get one, and, when
// asked, on a TCP port as a network printer; every receipt that arrives is
// decoded, drawn and saved. The printer's options, and its rooms.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "drawer.h"
#include "line_check.h"
#include "port_links.h"
#include "port_target.h"
#include "printed.h"
#include "pty_port.h"
#include "receipt_files.h"
#include "render.h"
#include "serial_line.h"
#include "size_text.h"
#include "stream_port.h"
#include "tcp_connection.h"
#include "tcp_listener.h"
#include "wire_pace.h"

namespace vprinter {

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

}  // namespace vprinter
