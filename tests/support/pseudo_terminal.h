// SPDX-License-Identifier: MIT
#pragma once
// A pseudo-terminal standing in for a printer port, for the tests and the
// benchmarks: the program opens the slave path, and what really arrived is
// read on the master side.

#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/device_io.h"

namespace kt7150::test {

class Pty {
 public:
  // A new pty translates LF to CR LF; `raw` turns that off, as a printer
  // port would be. Pass false to see what the program itself sets.
  explicit Pty(bool raw = true);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& Path() const { return path_; }
  // Our own descriptor of the slave side, as another program on the line has.
  int SlaveFd() const { return slave_.Fd(); }
  termios SlaveSettings() const;

  // Reads the master side in the background from now on; a slow reader
  // takes `chunk` bytes and then pauses, as a printer at a low baud rate.
  void StartReading(size_t chunk = 65536, std::chrono::milliseconds pause = std::chrono::milliseconds(0));
  // Reads and drops everything from now on, as a printer that keeps up.
  void StartDiscarding();
  // What has arrived once `count` bytes are there or `limit` has passed.
  std::string Received(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // What arrives within a short while; for checking that nothing was sent.
  std::string ReceivedSoon() { return Received(SIZE_MAX, std::chrono::milliseconds(300)); }
  // Sends bytes back from the printer's side and returns once the line has
  // taken them in, so that XON and XOFF have had their effect.
  void Answer(std::string_view bytes);
  // Closes the master side, as a line that hangs up: writes to the slave
  // then fail with EIO.
  void HangUp();

 private:
  void Read(size_t chunk, std::chrono::milliseconds pause, bool keep);
  void StopReading();

  OwnedFd master_;
  // Held open so that the master never reads EIO between the program's opens.
  OwnedFd slave_;
  std::string path_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
};

}  // namespace kt7150::test
