// SPDX-License-Identifier: MIT
// Times whole jobs from outside: runs COMMAND, COUNT times one after
// another, each from its start to the last byte at tcp_sink, whose report
// is SINK_LOG. Prints the median in microseconds.
//   job_clock SINK_LOG COUNT COMMAND...
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

std::vector<std::string> Lines(const char* path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

bool Run(char** command) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execvp(command[0], command);
    ::_exit(127);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const int count = std::atoi(argv[2]);
  std::vector<double> took;
  for (int i = 0; i < count; ++i) {
    const size_t before = Lines(argv[1]).size();
    const auto start = SteadyClock::now();
    if (!Run(argv + 3)) {
      std::fprintf(stderr, "job_clock: %s failed\n", argv[3]);
      return 1;
    }
    std::vector<std::string> lines;
    for (const auto limit = SteadyClock::now() + std::chrono::seconds(30);
         (lines = Lines(argv[1])).size() <= before;) {
      if (SteadyClock::now() > limit) {
        std::fprintf(stderr, "job_clock: no job reached the printer after %s\n", argv[3]);
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double last = std::stod(lines[before]);
    took.push_back(last - std::chrono::duration<double, std::micro>(start.time_since_epoch()).count());
  }
  std::sort(took.begin(), took.end());
  std::printf("%.0f\n", took[took.size() / 2]);
}
