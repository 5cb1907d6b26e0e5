#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace kt7150::test {

Pty::Pty(bool raw) {
  char name[256];
  if (::openpty(&master_, &slave_, name, nullptr, nullptr) < 0)
    throw std::system_error(errno, std::generic_category(), "openpty");
  path_ = name;
  if (raw) {
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  ::close(slave_);
  ::close(master_);
}

termios Pty::SlaveSettings() const {
  termios t{};
  ::tcgetattr(slave_, &t);
  return t;
}

void Pty::StartReading(size_t chunk, std::chrono::milliseconds pause) {
  reader_ = std::thread([this, chunk, pause] {
    std::string buffer(chunk, '\0');
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::read(master_, buffer.data(), buffer.size());
      if (n <= 0) continue;
      {
        std::lock_guard lock(mutex_);
        received_.append(buffer.data(), static_cast<size_t>(n));
      }
      std::this_thread::sleep_for(pause);
    }
  });
}

std::string Pty::Received(size_t count, std::chrono::milliseconds limit) {
  if (!reader_.joinable()) StartReading();
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (received_.size() >= count) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(mutex_);
  return received_;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (saved_)
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

std::string WireReceipt(bool serial, const Behaviour& behaviour, char pitch, std::string_view body) {
  auto build = serial ? BuildSerialStream : BuildParallelStream;
  std::string out;
  for (const Piece& p : build(pitch, body, behaviour, Noon, CodePage("WINDOWS-1252")))
    out += WireBytes(p);
  return out;
}

std::optional<std::string> CompileLocale(const std::string& locale, const std::string& charmap) {
  static const std::string dir = [] {
    std::string d = "/tmp/kt7150-locales-" + std::to_string(::getpid());
    ::mkdir(d.c_str(), 0755);
    return d;
  }();
  const std::string name = locale + "." + charmap;
  const std::string command = "localedef -i " + locale + " -f " + charmap + " " + dir + "/" +
                              name + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  ::setenv("LOCPATH", dir.c_str(), 1);
  return name;
}

}  // namespace kt7150::test
