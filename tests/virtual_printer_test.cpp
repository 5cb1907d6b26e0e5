#include "virtual_printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "test_support.h"

extern char** environ;

namespace vprinter {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A folder of its own, removed with what it holds.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vprinter-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The real virtual-printer, its standard output on a pipe read here and its
// standard error in a file.
class RunningPrinter {
 public:
  explicit RunningPrinter(std::vector<std::string> options = {}) {
    std::vector<std::string> args = {VIRTUAL_PRINTER_EXECUTABLE, "--out", (dir_.Path() / "receipts").string()};
    args.insert(args.end(), options.begin(), options.end());
    Spawn(args);
    for (std::string line; (line = NextLine()).rfind("# receipts go to ", 0) != 0;) {
      if (line.empty()) throw std::runtime_error("the virtual printer did not start: " + Errors());
      const size_t eq = line.find('=');
      if (line.rfind("export KT7150_", 0) == 0 && eq != std::string::npos)
        ports_[line.substr(14, eq - 14)] = line.substr(eq + 1);
    }
  }
  ~RunningPrinter() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  RunningPrinter(const RunningPrinter&) = delete;
  RunningPrinter& operator=(const RunningPrinter&) = delete;

  const std::string& Port(const std::string& name) const { return ports_.at(name); }
  fs::path Receipts() const { return dir_.Path() / "receipts"; }
  pid_t Pid() const { return pid_; }
  std::string Errors() const { return ReadFile(dir_.Path() / "stderr"); }

  // The next whole line of standard output; "" when none came by `limit`.
  std::string NextLine(std::chrono::milliseconds limit = 10s) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Report lines until one comes no sooner than `quiet` after the last.
  std::vector<std::string> LinesUntilQuiet(std::chrono::milliseconds quiet = 500ms) {
    std::vector<std::string> lines;
    for (std::string line; !(line = NextLine(quiet)).empty();) lines.push_back(line);
    return lines;
  }

  // Whoever read the report lines goes away.
  void CloseOutput() {
    ::close(out_);
    out_ = -1;
  }

  // Peak resident memory so far, in KiB.
  long PeakKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }

  bool Running() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

  // Sends `signal`; the exit status once it has ended, or nullopt when it
  // had not ended within `limit` (it is then killed).
  std::optional<int> Stop(int signal, std::chrono::milliseconds limit) {
    ::kill(pid_, signal);
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
    pid_ = -1;
    return status;
  }

 private:
  void Spawn(const std::vector<std::string>& args) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) < 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    out_ = pipe[0];
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    const std::string errors = (dir_.Path() / "stderr").string();
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "posix_spawn");
  }

  TempDir dir_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::map<std::string, std::string> ports_;
};

// Writes what a sender would, as one program that opens the port and closes it.
void Send(const std::string& port, std::string_view bytes) {
  std::error_code ec;
  kt7150::OwnedFd fd = kt7150::OwnedFd::Open(port, O_WRONLY, ec);
  ASSERT_FALSE(ec) << port << ": " << ec.message();
  ASSERT_FALSE(kt7150::WriteAll(fd.Fd(), bytes, 10s)) << port;
}

// Waits for a file the printer saves; false when it did not come by `limit`.
bool Appears(const fs::path& path, std::chrono::milliseconds limit = 10s) {
  for (const auto deadline = Clock::now() + limit; Clock::now() < deadline; std::this_thread::sleep_for(10ms))
    if (fs::exists(path)) return true;
  return false;
}

class VirtualPrinter : public ::testing::Test {
 protected:
  kt7150::test::ScopedEnv codePage_{"KT7150_CODEPAGE", "WINDOWS-1252"};
};

TEST_F(VirtualPrinter, ClosedOutputStopsTheReportsNotThePrinter) {
  RunningPrinter printer;
  printer.CloseOutput();
  Send(printer.Port("COM1"), "one\r\n\x0C");
  ASSERT_TRUE(Appears(printer.Receipts() / "receipt-000001.png")) << "the printer ended";
  Send(printer.Port("COM2"), "two\r\n\x0C");
  ASSERT_TRUE(Appears(printer.Receipts() / "receipt-000002.png")) << "the printer ended";
  EXPECT_EQ(ReadFile(printer.Receipts() / "receipt-000002.txt"), "two\n");
  const std::optional<int> status = printer.Stop(SIGTERM, 5s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

TEST(ReceiptFiles, NamesSortInTheOrderReceiptsCame) {
  TempDir dir;
  ReceiptFiles files(dir.Path().string(), Paper{});
  std::vector<std::string> names;
  for (int i = 0; i < 1001; ++i) names.push_back(fs::path(files.SaveText("COM1", Receipt{}, "").txt).filename());
  EXPECT_EQ(names.front(), "receipt-000001.txt");
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << names[998] << " " << names[999] << " " << names[1000];
}

}  // namespace
}  // namespace vprinter
