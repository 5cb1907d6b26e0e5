// A pty that reads and drops everything; prints its slave path, then runs
// until killed.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

int main() {
  int master, slave;
  char name[256];
  if (openpty(&master, &slave, name, nullptr, nullptr) < 0) return 1;
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  std::printf("%s\n", name);
  std::fflush(stdout);
  char buffer[65536];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, -1) > 0 && read(master, buffer, sizeof buffer) < 0) return 0;
  }
}
