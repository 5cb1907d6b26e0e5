// SPDX-License-Identifier: MIT
#pragma once
// A trace of each step on a port, for a report from the field: with
// KT7150_DEBUG=1 every open, configure, write, drain and finish, and a
// print server's answers, is a line on standard error. Otherwise nothing
// is written.

#include <chrono>
#include <concepts>
#include <string>
#include <string_view>

namespace kt7150 {

inline constexpr const char* kDebugVariable = "KT7150_DEBUG";

// Whether the variable asks for the trace; read once, when first asked.
bool Tracing();

// One line: "kt7150 12.345678 /dev/ttyS0: write 120 bytes in 0.3 ms", the
// time in seconds since the program started.
void Trace(std::string_view subject, std::string_view step);

// The same, with the step's words made only when the trace is on, so that
// what is traced at every write costs nothing otherwise.
template <std::invocable MakeStep>
void Trace(std::string_view subject, MakeStep&& step) {
  if (Tracing()) Trace(subject, std::string_view(step()));
}

// When a traced step starts; the clock is read only when the trace is on,
// as the steps of every receipt would read it several times for nothing.
std::chrono::steady_clock::time_point TraceStart();

// "0.3 ms": how long since `start`, for a step's line.
std::string TookSince(std::chrono::steady_clock::time_point start);

}  // namespace kt7150
