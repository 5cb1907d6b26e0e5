// SPDX-License-Identifier: MIT
#pragma once
// A network printer on a loopback port, for tests: it takes connections one
// after another and keeps what each one sent.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kt7150::test {

class LoopbackPrinter {
 public:
  enum class Behaviour {
    Reads,  // takes every byte until the sender ends the stream, then closes
    // These keep their buffers small, so that they have not acknowledged
    // much more than they took.
    NeverReads,    // accepts, then takes nothing
    ResetsAfter,   // reads `resetAfter` bytes, then resets the connection
    ClosesAtOnce,  // accepts and closes, as a device server that is busy does
    NeverAccepts,  // listens, but leaves every connection in its queue
    ReadsSlowly,   // takes `bytesPerSecond`, as a printer at a slow line, then closes at the end
    NeverCloses,   // takes every byte, the end too, and keeps the connection open
  };
  explicit LoopbackPrinter(Behaviour behaviour = Behaviour::Reads, size_t resetAfter = 0,
                           size_t bytesPerSecond = 0);
  ~LoopbackPrinter();
  LoopbackPrinter(const LoopbackPrinter&) = delete;
  LoopbackPrinter& operator=(const LoopbackPrinter&) = delete;

  uint16_t Port() const { return port_; }
  // The streams of the connections that have ended, once there are `count`
  // of them or `limit` has passed.
  std::vector<std::string> Streams(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  void Serve();
  void RecordStream(int connection);

  Behaviour behaviour_;
  size_t resetAfter_;
  size_t bytesPerSecond_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> streams_;
  std::vector<int> held_;  // connections kept open, closed at the end
  std::thread server_;
};

// A loopback port that nothing listens on.
uint16_t ClosedPort();

}  // namespace kt7150::test
