#pragma once
// Test helpers: a pseudo-terminal standing in for a printer port, scoped
// environment settings, locales built on demand.

#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "fixed_clock.h"
#include "receipt_stream.h"

namespace kt7150::test {

// The program opens the slave path; the test reads what really arrived on
// the master side.
class Pty {
 public:
  // A new pty translates LF to CR LF; `raw` turns that off, as a printer
  // port would be. Pass false to see what the program itself sets.
  explicit Pty(bool raw = true);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& Path() const { return path_; }
  termios SlaveSettings() const;

  // Reads the master side in the background from now on; a slow reader
  // takes `chunk` bytes and then pauses, as a printer at a low baud rate.
  void StartReading(size_t chunk = 65536,
                    std::chrono::milliseconds pause = std::chrono::milliseconds(0));
  // What has arrived once `count` bytes are there or `limit` has passed.
  std::string Received(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // What arrives within a short while; for checking that nothing was sent.
  std::string ReceivedSoon() { return Received(SIZE_MAX, std::chrono::milliseconds(300)); }

 private:
  int master_ = -1;
  // Held open so that the master never reads EIO between the program's opens.
  int slave_ = -1;
  std::string path_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
};

// Sets (or, with nullopt, removes) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// The bytes a whole receipt puts on the wire, in WINDOWS-1252, clock at Noon.
std::string WireReceipt(bool serial, const Behaviour& behaviour, char pitch, std::string_view body);

// Compiles a locale such as "de_DE" with charmap "ISO-8859-1" into a folder
// of its own and points LOCPATH there; nullopt when localedef cannot.
// Returns the name to put into LC_ALL.
std::optional<std::string> CompileLocale(const std::string& locale, const std::string& charmap);

}  // namespace kt7150::test
