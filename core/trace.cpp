// SPDX-License-Identifier: MIT
#include "core/trace.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kt7150 {
namespace {

// The program's start, near enough: set before main() runs, so that a wait
// before the first line shows in its time.
const std::chrono::steady_clock::time_point kProgramStart = std::chrono::steady_clock::now();

}  // namespace

bool Tracing() {
  static const bool on = [] {
    const char* value = std::getenv(kDebugVariable);
    return value && std::string_view(value) == "1";
  }();
  return on;
}

void Trace(std::string_view subject, std::string_view step) {
  if (!Tracing()) return;
  const std::chrono::duration<double> at = std::chrono::steady_clock::now() - kProgramStart;
  char time[32];
  std::snprintf(time, sizeof time, "%.6f", at.count());
  const std::string line =
      "kt7150 " + std::string(time) + " " + std::string(subject) + ": " + std::string(step) + "\n";
  // One write a line, so that lines from two threads never mix.
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

std::chrono::steady_clock::time_point TraceStart() {
  return Tracing() ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
}

std::string TookSince(std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", took.count());
  return text;
}

}  // namespace kt7150
