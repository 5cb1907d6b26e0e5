// SPDX-License-Identifier: MIT
// A network printer for the benchmarks: takes one connection after another
// on a loopback port, reads each until its end, then closes it. Prints the
// port first, then for each connection the steady clock at its last byte.
//   tcp_sink           prints "# listening on 127.0.0.1:PORT", then "MICROSECONDS BYTES" lines
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main() {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
      ::listen(listener, SOMAXCONN) < 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) < 0) {
    std::perror("tcp_sink");
    return 1;
  }
  std::printf("# listening on 127.0.0.1:%u\n", ntohs(address.sin_port));
  std::fflush(stdout);
  for (;;) {
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    char buffer[65536];
    size_t bytes = 0;
    auto last = std::chrono::steady_clock::now();
    for (ssize_t n; (n = ::read(connection, buffer, sizeof buffer)) > 0;) {
      last = std::chrono::steady_clock::now();
      bytes += static_cast<size_t>(n);
    }
    ::close(connection);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(last.time_since_epoch()).count();
    std::printf("%lld %zu\n", static_cast<long long>(us), bytes);
    std::fflush(stdout);
  }
}
