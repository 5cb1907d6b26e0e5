// SPDX-License-Identifier: MIT
// Starts a windowed program and times it from outside:
//   window_clock TITLE PROGRAM [ARGS...]
// prints "<µs to the window mapped> <µs to idle> <peak KiB>".
// The map is seen as an X event on the root window, so nothing polls the
// X server; idle is the last moment the program's threads ran before they
// stayed asleep for kQuiet, read from /proc/PID/task/*/schedstat.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kQuiet = std::chrono::milliseconds(300);
constexpr auto kGiveUp = std::chrono::seconds(20);

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "window_clock: %s\n", why.c_str());
  std::exit(1);
}

std::string WindowName(xcb_connection_t* x, xcb_window_t window) {
  auto reply = xcb_get_property_reply(
      x, xcb_get_property(x, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
  if (!reply) return {};
  std::string name(static_cast<const char*>(xcb_get_property_value(reply)),
                   xcb_get_property_value_length(reply));
  std::free(reply);
  return name;
}

// Waits for a top-level window called `title` to be mapped.
bool WaitForMap(xcb_connection_t* x, const std::string& title, SteadyClock::time_point deadline) {
  while (SteadyClock::now() < deadline) {
    xcb_generic_event_t* event = xcb_poll_for_event(x);
    if (!event) {
      if (xcb_connection_has_error(x)) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                  WindowName(x, reinterpret_cast<xcb_map_notify_event_t*>(event)->window) == title;
    std::free(event);
    if (mapped) return true;
  }
  return false;
}

// CPU time of every thread of `pid`, in ns; -1 once it is gone.
long long RunTime(pid_t pid) {
  long long total = 0;
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream in(task.path() / "schedstat");
    long long ns = 0;
    if (in >> ns) total += ns;
  }
  return error ? -1 : total;
}

long PeakKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string key; in >> key;) {
    long value;
    if (key == "VmHWM:" && in >> value) return value;
  }
  return -1;
}

// Asks the program to end, and makes it end if it does not within a second.
void End(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

long long Micros(SteadyClock::duration d) {
  return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) Fail("usage: window_clock TITLE PROGRAM [ARGS...]");
  const std::string title = argv[1];
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x)) Fail("cannot reach the X display");
  // Listen before the program starts, so its map cannot be missed.
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  if (xcb_generic_error_t* error =
          xcb_request_check(x, xcb_change_window_attributes_checked(x, root, XCB_CW_EVENT_MASK, &mask))) {
    std::free(error);
    Fail("cannot watch the root window for new windows");
  }

  const auto start = SteadyClock::now();
  pid_t pid = fork();
  if (pid < 0) Fail("cannot fork");
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  auto stop = [&](const std::string& why) {
    End(pid);
    Fail(why);
  };
  if (!WaitForMap(x, title, start + kGiveUp)) stop("no window \"" + title + "\" was mapped");
  const auto mapped = SteadyClock::now();

  auto lastRun = mapped;
  long long seen = RunTime(pid);
  for (auto now = mapped; now - lastRun < kQuiet; now = SteadyClock::now()) {
    if (now - start > kGiveUp) stop("the program never went idle");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    long long ran = RunTime(pid);
    if (ran < 0) stop("the program ended");
    if (ran != seen) seen = ran, lastRun = SteadyClock::now();
  }
  const long peak = PeakKiB(pid);
  End(pid);
  xcb_disconnect(x);
  std::printf("%lld %lld %ld\n", Micros(mapped - start), Micros(lastRun - start), peak);
}
