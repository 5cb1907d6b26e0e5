// SPDX-License-Identifier: MIT
#pragma once
// An open port's way to its printer: a device file, a TCP connection or a
// CUPS job. One link carries one receipt.

#include <chrono>
#include <string>
#include <string_view>
#include <system_error>

namespace kt7150 {

// A failed step. `reason` holds the print server's own words, or a closer
// reason than the code's message; otherwise the code tells why.
struct LinkError {
  std::error_code code;
  std::string reason = "";
  const char* step = nullptr;    // set when a part of the step failed, e.g. "configure"
  bool lasting = false;          // nothing written from now on can arrive
  std::string printerSays = "";  // what the printer itself reports, e.g. "paper out"
  explicit operator bool() const { return static_cast<bool>(code); }
};

// Why the step failed, in words: the reason, else the code's message, with
// the stall limit for a step that made no progress.
// "10 s", "300 ms".
inline std::string DurationText(std::chrono::milliseconds time) {
  const auto ms = time.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

inline std::string LinkReason(const LinkError& error, std::chrono::milliseconds stall) {
  if (!error.reason.empty()) return error.reason;
  if (error.code != std::errc::timed_out) return error.code.message();
  return "timed out, no progress for " + DurationText(stall);
}

// How a failure names a link's target and its steps.
struct LinkName {
  std::string path;  // the device path, HOST:PORT or "queue Q at SERVER:PORT"
  const char* open;  // "open", "connect to", "create a job on"
  const char* write;
  const char* finish;
  // The way out of a failure on it; "" when nothing is known to help.
  std::string (*advice)(const std::string& path, std::error_code ec);
};

class PortLink {
 public:
  // A link dropped before Finish is aborted.
  virtual ~PortLink() = default;
  virtual LinkError Write(std::string_view bytes) = 0;
  // Returns once the printer has everything written, then lets go of it;
  // `drain` asks a device to wait for its output queue too, which a network
  // link always does. On failure whatever is still undelivered is thrown
  // away, so that no part of the receipt turns up later.
  virtual LinkError Finish(bool drain) = 0;
  // Lets go at once; nothing still undelivered is sent.
  virtual void Abort() noexcept = 0;
};

}  // namespace kt7150
