// SPDX-License-Identifier: MIT
// Presses the first mouse button where the pointer is, as the X server's
// own input, and times until LOG gains a line naming a receipt:
//   press_clock LOG
// prints the µs from the press to that line. Starting a tool such as
// xdotool takes milliseconds of its own; here the clock starts as the
// press leaves for the server.
#include <sys/stat.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kGiveUp = std::chrono::seconds(60);

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "press_clock: %s\n", why.c_str());
  std::exit(1);
}

off_t Size(const char* path) {
  struct stat s {};
  return ::stat(path, &s) == 0 ? s.st_size : 0;
}

// Whether what LOG holds past `from` has a whole line naming a receipt.
bool ReceiptAfter(const char* path, off_t from) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(from);
  for (std::string line; std::getline(in, line);)
    if (!in.eof() && line.find("receipt-") != std::string::npos) return true;
  return false;
}

void Button(xcb_connection_t* x, uint8_t type) {
  xcb_test_fake_input(x, type, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) Fail("usage: press_clock LOG");
  const char* log = argv[1];
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x)) Fail("cannot reach the X display");
  const off_t before = Size(log);

  const auto start = SteadyClock::now();
  Button(x, XCB_BUTTON_PRESS);
  Button(x, XCB_BUTTON_RELEASE);
  xcb_flush(x);
  off_t seen = before;
  for (;;) {
    off_t size = Size(log);
    if (size != seen && ReceiptAfter(log, before)) break;
    seen = size;
    if (SteadyClock::now() - start > kGiveUp) Fail(std::string("no receipt was reported in ") + log);
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
  const auto end = SteadyClock::now();
  xcb_disconnect(x);
  std::printf("%lld\n", static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::microseconds>(end - start).count()));
}
