// SPDX-License-Identifier: MIT
// The real virtual-printer, run as its users run it: its ports, its network
// side, its stop, its command line. Its parts alone are
// virtual_printer_parts_test's.
#include "virtual_printer/virtual_printer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "core/parallel_port.h"
#include "core/printer_channels.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_support.h"

namespace virtual_printer {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using kt7150::test::ChildProcess;
using kt7150::test::ReadFile;
using kt7150::test::TempFolder;

// A runtime folder of the test's own, as the system makes one, so that
// printers in parallel tests do not share the ports' names.
fs::path MakeRuntime(const fs::path& at) {
  fs::create_directory(at);
  fs::permissions(at, fs::perms::owner_all);
  return at;
}

// Starts the real virtual-printer with standard output onto `out`, standard
// error into the file `errors`, and the ports' names in `runtime`.
std::unique_ptr<ChildProcess> Spawn(std::vector<std::string> args, int out, const fs::path& errors,
                                    const fs::path& runtime) {
  args.insert(args.begin(), VIRTUAL_PRINTER_EXECUTABLE);
  return std::make_unique<ChildProcess>(
      std::move(args), kt7150::test::ChildOptions{
                           .outFd = out, .errFile = errors, .environment = {{"XDG_RUNTIME_DIR", runtime}}});
}

// The real virtual-printer, its standard error in a file and its standard
// output read as it comes, as a reader of the report lines would.
class RunningPrinter {
 public:
  // The ports' names go to `runtime`, or to a runtime folder of its own.
  explicit RunningPrinter(std::vector<std::string> options = {}, fs::path runtime = {}) {
    options.insert(options.begin(), {"--out", Receipts().string()});
    if (runtime.empty()) runtime = MakeRuntime(dir_ / "run");
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) < 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    out_ = pipe[0];
    const kt7150::OwnedFd in(pipe[1]);
    child_ = Spawn(options, in.Fd(), dir_ / "stderr", runtime);
    reader_ = std::thread([this] { ReadOutput(); });
    for (std::string line; (line = NextLine()).rfind("# receipts go to ", 0) != 0;) {
      if (line.empty()) throw std::runtime_error("the virtual printer did not start: " + Errors());
      if (line.rfind("# listening on tcp://", 0) == 0) listening_ = line.substr(21);
      const size_t eq = line.find('=');
      if (line.rfind("export KT7150_", 0) == 0 && eq != std::string::npos)
        ports_[line.substr(14, eq - 14)] = line.substr(eq + 1);
    }
  }
  // A sanitizer's report ends the printer at once: the test that ran it
  // fails with the report, not just with what its sudden end broke.
  ~RunningPrinter() {
    child_.reset();
    CloseOutput();
    const std::string errors = Errors();
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
  }
  RunningPrinter(const RunningPrinter&) = delete;
  RunningPrinter& operator=(const RunningPrinter&) = delete;

  const std::string& Port(const std::string& name) const { return ports_.at(name); }
  // HOST:PORT of the network side, when there is one.
  const std::string& Listening() const { return listening_; }
  fs::path Receipts() const { return dir_ / "receipts"; }
  std::string Errors() const { return ReadFile(dir_ / "stderr"); }

  // The next whole line of standard output; "" when none came by `limit`.
  std::string NextLine(std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, limit, [this] { return buffer_.find('\n') != std::string::npos; }))
      return "";
    const size_t end = buffer_.find('\n');
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    return line;
  }

  // Report lines until one comes no sooner than `quiet` after the last.
  std::vector<std::string> LinesUntilQuiet(std::chrono::milliseconds quiet = 500ms) {
    std::vector<std::string> lines;
    for (std::string line; !(line = NextLine(quiet)).empty();) lines.push_back(line);
    return lines;
  }

  // Once it has stopped: the report lines not yet taken, to the end of its
  // output, however slowly they are read.
  std::vector<std::string> LastLines(std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, limit, [this] { return ended_; });
    std::vector<std::string> lines;
    for (size_t end; (end = buffer_.find('\n')) != std::string::npos; buffer_.erase(0, end + 1))
      lines.push_back(buffer_.substr(0, end));
    return lines;
  }

  // Whoever read the report lines goes away.
  void CloseOutput() {
    closing_ = true;
    if (reader_.joinable()) reader_.join();
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }

  // Peak resident memory so far, in KiB.
  long PeakKiB() const {
    std::ifstream status("/proc/" + std::to_string(child_->Pid()) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }

  // Sends `signal`; the exit status once it has ended, or nullopt when it
  // had not ended within `limit` (it is then killed).
  std::optional<int> Stop(int signal, std::chrono::milliseconds limit) {
    child_->Signal(signal);
    return child_->WaitFor(limit);
  }

 private:
  void ReadOutput() {
    while (!closing_) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      std::lock_guard lock(mutex_);
      if (n <= 0) {
        ended_ = true;
        arrived_.notify_all();
        return;
      }
      buffer_.append(chunk, static_cast<size_t>(n));
      arrived_.notify_all();
    }
  }

  TempFolder dir_;
  int out_ = -1;
  std::unique_ptr<ChildProcess> child_;
  std::atomic<bool> closing_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string buffer_;
  bool ended_ = false;  // its output has ended
  std::thread reader_;
  std::map<std::string, std::string> ports_;
  std::string listening_;
};

// Writes what a sender would, as one program that opens the port and closes it.
void Send(const std::string& port, std::string_view bytes) {
  std::error_code ec;
  kt7150::OwnedFd fd = kt7150::OwnedFd::Open(port, O_WRONLY, ec);
  ASSERT_FALSE(ec) << port << ": " << ec.message();
  ASSERT_FALSE(kt7150::WriteAll(fd.Fd(), bytes, 10s)) << port;
}

// Sends a receipt stream as a network printer's client would: one
// connection, the bytes, the end of the stream.
void SendOverTcp(const std::string& hostPort, std::string_view bytes) {
  kt7150::test::ScopedEnv setting("KT7150_LPT1", "tcp://" + hostPort);
  kt7150::ParallelPort lpt("LPT1", kt7150::ParallelAccess::WriteOnly, kt7150::kStallTimeout,
                           kt7150::EnvironmentSettings());
  lpt.Open();
  lpt.Write(bytes);
  lpt.Close();
}

// Waits for a file the printer saves; false when it did not come by `limit`.
bool Appears(const fs::path& path, std::chrono::milliseconds limit = 10s) {
  for (const auto deadline = SteadyClock::now() + limit; SteadyClock::now() < deadline;
       std::this_thread::sleep_for(10ms))
    if (fs::exists(path)) return true;
  return false;
}

// Writes `pattern` over and over to `port` from a thread of its own, as fast
// as the port takes it, until it goes out of scope.
class Flood {
 public:
  Flood(const std::string& port, std::string pattern) : pattern_(std::move(pattern)) {
    std::error_code ec;
    fd_ = kt7150::OwnedFd::Open(port, O_WRONLY | O_NONBLOCK, ec);
    if (ec) throw std::system_error(ec, port);
    thread_ = std::thread([this] { Run(); });
  }
  ~Flood() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    size_t at = 0;
    while (!stop_) {
      pollfd p{fd_.Fd(), POLLOUT, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      if (p.revents & (POLLERR | POLLHUP)) return;
      const ssize_t n = ::write(fd_.Fd(), pattern_.data() + at, pattern_.size() - at);
      if (n < 0 && errno != EAGAIN) return;
      if (n <= 0) continue;
      at = (at + static_cast<size_t>(n)) % pattern_.size();
    }
  }

  std::string pattern_;
  kt7150::OwnedFd fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string RandomBytes(size_t size) {
  std::mt19937 random(7150);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::vector<std::string> Fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// The file a report line names, where the scripts take it from.
fs::path Named(const std::string& line) {
  const std::vector<std::string> fields = Fields(line);
  return fields.size() > 5 ? fields[5] : "";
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

// The printer ends two seconds after the signal by its own clock, whatever
// the senders wrote; a sanitizer build on a busy machine takes up to three
// times as long over what it does in them.
constexpr auto kStopWithin = 3 * 2s;
constexpr long kMemoryCeilingKiB = 300 * 1024;

// Every line names a file that exists, and the text of each receipt is there.
void ExpectFilesOfEveryLine(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const fs::path named = Named(line);
    EXPECT_TRUE(fs::exists(named));
    EXPECT_TRUE(fs::exists(fs::path(named).replace_extension(".txt")));
  }
}

TEST_F(VirtualPrinter, AFloodNeitherStarvesTheOtherPortsNorGrowsNorHoldsUpTheStop) {
  RunningPrinter printer;
  std::vector<std::string> lines;
  std::string quiet;
  {
    Flood flood(printer.Port("COM1"), RandomBytes(1 << 20));
    std::this_thread::sleep_for(500ms);
    Send(printer.Port("COM2"), "QUIET\r\n\x0C");
    // Before the change COM1 was read until it ran empty, which a flood never does.
    const auto sent = SteadyClock::now();
    while (quiet.empty() && SteadyClock::now() - sent < 3s) {
      std::string line = printer.NextLine(3s);
      if (line.rfind("COM2  ", 0) == 0) quiet = line;
      if (!line.empty()) lines.push_back(line);
    }
    ASSERT_FALSE(quiet.empty()) << "no COM2 receipt while COM1 was flooded";
    EXPECT_LT(printer.PeakKiB(), kMemoryCeilingKiB);
    const std::optional<int> status = printer.Stop(SIGTERM, kStopWithin);
    ASSERT_TRUE(status) << "still running " << kStopWithin.count() << " s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  }
  EXPECT_EQ(ReadFile(fs::path(Named(quiet)).replace_extension(".txt")), "QUIET\n");
  for (std::string& line : printer.LastLines()) lines.push_back(std::move(line));
  ExpectFilesOfEveryLine(lines);
  EXPECT_LT(printer.Errors().size(), 1000u) << printer.Errors().substr(0, 1000);
  for (const std::string idle : {"COM2", "LPT1"})
    EXPECT_EQ(printer.Errors().find("all that was sent to " + idle), std::string::npos) << printer.Errors();
}

TEST_F(VirtualPrinter, ALineWithNoEndIsDrawnInBoundedParts) {
  RunningPrinter printer;
  std::vector<std::string> lines;
  {
    Flood flood(printer.Port("LPT1"), std::string(4096, 'x'));
    // Until more than one part has come, and a little more.
    while (lines.size() < 2) {
      std::string line = printer.NextLine(10s);
      ASSERT_FALSE(line.empty()) << "no receipt from a line with no end";
      lines.push_back(line);
    }
    EXPECT_LT(printer.PeakKiB(), kMemoryCeilingKiB);
    const std::optional<int> status = printer.Stop(SIGTERM, kStopWithin);
    ASSERT_TRUE(status) << "still running " << kStopWithin.count() << " s after SIGTERM";
  }
  for (std::string& line : printer.LastLines()) lines.push_back(std::move(line));
  // Whole parts; the last may be what was open when it stopped.
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    if (&line == &lines.back() && line.find("(unfinished: no form feed)") != std::string::npos) continue;
    EXPECT_EQ(Fields(line)[3], std::to_string(kMaxReceiptBytes));
    EXPECT_NE(line.find("(continues in the next receipt)"), std::string::npos);
  }
  ExpectFilesOfEveryLine(lines);
  EXPECT_LT(printer.Errors().size(), 1000u) << printer.Errors().substr(0, 1000);
}

// A flood fills no disk: past the limit the pictures stop, the text goes on,
// and standard error says so once.
TEST_F(VirtualPrinter, PastTheFolderLimitReceiptsKeepTheirTextOnly) {
  RunningPrinter printer({"--folder-limit", "1"});
  std::vector<std::string> lines;
  for (const char* text : {"ONE\r\n\x0C", "TWO\r\n\x0C", "THREE\r\n\x0C"}) {
    Send(printer.Port("COM1"), text);
    lines.push_back(printer.NextLine());
  }
  EXPECT_EQ(Named(lines[0]).extension(), ".png") << lines[0];
  for (size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(Named(lines[i]).extension(), ".txt");
    EXPECT_NE(lines[i].find("(not drawn: the folder holds 1 byte or more)"), std::string::npos);
  }
  EXPECT_EQ(ReadFile(Named(lines[2])), "THREE\n");
  const std::string errors = printer.Errors();
  const size_t said = errors.find("saved as text, without a picture");
  EXPECT_NE(said, std::string::npos) << errors;
  EXPECT_EQ(errors.find("saved as text", said + 1), std::string::npos) << errors;
}

// A line paced at 9600 baud still holds most of what was sent when the
// signal comes; all of it is read and saved.
class StopSignal : public VirtualPrinter, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignal, SavesWhatWasSentAndEndsInTime) {
  RunningPrinter printer({"--baud", "9600"});
  std::string body;
  for (int i = 0; i < 50; ++i) body += "LINE " + std::to_string(i) + "\r\n";
  Send(printer.Port("COM2"), body + "\x0C");
  Send(printer.Port("LPT1"), "PAPER JAM");
  const std::optional<int> status = printer.Stop(GetParam(), kStopWithin);
  ASSERT_TRUE(status) << "still running " << kStopWithin.count() << " s after the signal";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  std::map<std::string, std::string> byPort;
  std::string said;
  for (const std::string& line : printer.LastLines()) {
    byPort[Fields(line)[0]] = line;
    said += line + "\n";
  }
  ASSERT_EQ(byPort.size(), 2u) << said;
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += "LINE " + std::to_string(i) + "\n";
  EXPECT_EQ(ReadFile(fs::path(Named(byPort["COM2"])).replace_extension(".txt")), expected);
  EXPECT_NE(byPort["LPT1"].find("(unfinished: no form feed)"), std::string::npos) << byPort["LPT1"];
  EXPECT_EQ(ReadFile(fs::path(Named(byPort["LPT1"])).replace_extension(".txt")),
            "PAPER JAM\n--- unfinished: no form feed yet ---\n");
  ExpectFilesOfEveryLine({byPort["COM2"], byPort["LPT1"]});
}

INSTANTIATE_TEST_SUITE_P(EachSignal, StopSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(::sigabbrev_np(info.param)); });

TEST_F(VirtualPrinter, APacedLineTakesNoLessThanTheWireWould) {
  constexpr int kBaud = 19200;
  RunningPrinter printer({"--baud", std::to_string(kBaud)});
  const std::string receipt = std::string(958, 'x') + "\n\x0C";
  const auto sent = SteadyClock::now();
  Send(printer.Port("COM1"), receipt);
  const std::string line = printer.NextLine(10s);
  const auto took = SteadyClock::now() - sent;
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(Fields(line)[3], "960");
  // The first byte starts the wire's clock; each further one takes 10 bits.
  EXPECT_GE(took, std::chrono::duration<double>(959 * 10.0 / kBaud)) << line;
}

// Each connection is a receipt stream of its own: its end ends a receipt
// that has no form feed yet, and the report names the sender.
TEST_F(VirtualPrinter, ListensAsANetworkPrinterOneStreamAConnection) {
  RunningPrinter printer({"--listen", "127.0.0.1:0"});
  ASSERT_EQ(printer.Listening().rfind("127.0.0.1:", 0), 0u) << printer.Listening();
  SendOverTcp(printer.Listening(), "\x1BMFIRST\r\n\x0C");
  SendOverTcp(printer.Listening(), "\x1B:SECOND\r\n\x0CTAIL");
  std::vector<std::string> lines;
  for (int i = 0; i < 3; ++i) lines.push_back(printer.NextLine());
  std::vector<std::vector<std::string>> fields;
  for (const std::string& line : lines) fields.push_back(Fields(line));
  for (const auto& f : fields) {
    ASSERT_GE(f.size(), 6u);
    EXPECT_EQ(f[0].rfind("127.0.0.1:", 0), 0u) << f[0];
  }
  EXPECT_NE(fields[0][0], fields[1][0]);
  EXPECT_EQ(fields[1][0], fields[2][0]);
  EXPECT_EQ(fields[0][1] + fields[1][1] + fields[2][1],
            "15"
            "8"
            "8");
  EXPECT_NE(lines[2].find("(unfinished: no form feed)"), std::string::npos) << lines[2];
  EXPECT_EQ(ReadFile(fs::path(Named(lines[0])).replace_extension(".txt")), "FIRST\n");
}

// A connection to 127.0.0.1:PORT that sends nothing until it is closed.
kt7150::OwnedFd IdleConnection(const std::string& hostPort) {
  kt7150::OwnedFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(hostPort.substr(hostPort.rfind(':') + 1))));
  if (::connect(s.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
    throw std::system_error(errno, std::generic_category(), "connect " + hostPort);
  return s;
}

// True once the printer has closed `connection`, whatever it wrote
// before; false when it had not by `limit`.
bool ClosedByThePrinter(int connection, std::chrono::milliseconds limit = 10s) {
  for (const auto deadline = SteadyClock::now() + limit; SteadyClock::now() < deadline;) {
    pollfd p{connection, POLLIN, 0};
    if (::poll(&p, 1, kt7150::MillisecondsUntil(deadline)) <= 0) continue;
    char byte;
    const ssize_t n = ::recv(connection, &byte, 1, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN)) return true;
  }
  return false;
}

// Connections that send nothing lock no sender out: only so many are open
// in the printer, and the quietest gives way to one that waits.
TEST_F(VirtualPrinter, IdleConnectionsGiveWayToOneThatSends) {
  RunningPrinter printer({"--listen", "0"});
  std::vector<kt7150::OwnedFd> idle;
  for (size_t i = 0; i < TcpListener::kOpenConnections + 4; ++i)
    idle.push_back(IdleConnection(printer.Listening()));
  std::thread sender([&] { SendOverTcp(printer.Listening(), "\x1BPWAITING\r\n\x0C"); });
  const std::string line = printer.NextLine(10s);
  sender.join();
  EXPECT_NE(line.find(" 12 cpi "), std::string::npos) << "no receipt while connections idled";
  EXPECT_TRUE(ClosedByThePrinter(idle.front().Fd())) << "the quietest connection was kept";
}

// A sender pausing in the middle of a receipt keeps its connection while
// all are taken: only one between receipts gives way to a newcomer.
TEST_F(VirtualPrinter, ASenderPausingMidReceiptKeepsItsPlace) {
  RunningPrinter printer({"--listen", "0"});
  kt7150::OwnedFd pausing = IdleConnection(printer.Listening());
  const std::string first = "\x1BPFIRST HALF ", second = "SECOND HALF\r\n\x0C";
  ASSERT_EQ(::send(pausing.Fd(), first.data(), first.size(), MSG_NOSIGNAL), ssize_t(first.size()));
  // Read by the printer before the others come, so that it is the quietest.
  std::this_thread::sleep_for(100ms);
  std::vector<kt7150::OwnedFd> idle;
  for (size_t i = 1; i < TcpListener::kOpenConnections; ++i)
    idle.push_back(IdleConnection(printer.Listening()));
  std::thread sender([&] { SendOverTcp(printer.Listening(), "\x1BPWAITING\r\n\x0C"); });
  sender.join();
  ASSERT_EQ(::send(pausing.Fd(), second.data(), second.size(), MSG_NOSIGNAL), ssize_t(second.size()));
  std::vector<std::string> lines = printer.LinesUntilQuiet();
  ASSERT_EQ(lines.size(), 2u);
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return std::stoul(Fields(a)[3]) < std::stoul(Fields(b)[3]);
  });
  EXPECT_EQ(Fields(lines[0])[3], std::to_string(std::string("\x1BPWAITING\r\n\x0C").size())) << lines[0];
  EXPECT_EQ(Fields(lines[1])[3], std::to_string(first.size() + second.size())) << lines[1];
  for (const std::string& line : lines) EXPECT_EQ(line.find("unfinished"), std::string::npos) << line;
}

// As a network printer closes a connection that sends nothing for a while;
// what it sent before is its last receipt.
TEST_F(VirtualPrinter, ClosesAConnectionThatStaysIdle) {
  RunningPrinter printer({"--listen", "0", "--idle-limit", "1"});
  kt7150::OwnedFd connection = IdleConnection(printer.Listening());
  ASSERT_EQ(::send(connection.Fd(), "HALF", 4, MSG_NOSIGNAL), 4);
  EXPECT_TRUE(ClosedByThePrinter(connection.Fd()));
  const std::string line = printer.NextLine(10s);
  EXPECT_NE(line.find("(unfinished: no form feed)"), std::string::npos) << line;
}

TEST_F(VirtualPrinter, APacedConnectionTakesNoLessThanTheWireWould) {
  constexpr int kBaud = 19200;
  RunningPrinter printer({"--baud", std::to_string(kBaud), "--listen", "0"});
  const std::string receipt = std::string(958, 'x') + "\n\x0C";
  const auto sent = SteadyClock::now();
  std::thread sender([&] { SendOverTcp(printer.Listening(), receipt); });
  const std::string line = printer.NextLine(10s);
  const auto took = SteadyClock::now() - sent;
  sender.join();
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(Fields(line)[3], "960");
  EXPECT_GE(took, std::chrono::duration<double>(959 * 10.0 / kBaud)) << line;
}

// The line the printer expects, against the one the sender set. A
// pseudo-terminal shows the rate and the stop bits; it always carries 8 data
// bits without parity, so 7E1 cannot be told from 8N1 there.
TEST_F(VirtualPrinter, NamesAReceiptSentOnAnotherLine) {
  using kt7150::LineSettings;
  using kt7150::Parity;
  const LineSettings sevenE1{19200, 7, Parity::Even, 1, kt7150::FlowControl::None};
  struct Case {
    std::vector<std::string> options;
    LineSettings sent;
    std::string problem;  // "" for none
  };
  const Case cases[] = {
      {{}, {}, ""},
      {{}, sevenE1, "line set to 19200 8N1, not 9600 8N1 raw: a real printer would print garbage"},
      {{"--line", "19200,7E1"}, sevenE1, ""},
      {{"--line", "19200,7E1"}, {9600, 7, Parity::Even, 1}, "line set to 9600 7E1, not 19200 7E1 raw"},
      {{"--line", "9600,8N2"}, {}, "line set to 9600 8N1, not 9600 8N2 raw"},
      {{"--line", "4800,8N1"}, {4800, 8, Parity::None, 1, kt7150::FlowControl::XonXoff}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kt7150::LineText(c.sent) + " to " + (c.options.empty() ? "9600,8N1" : c.options[1]));
    RunningPrinter printer(c.options);
    kt7150::PortSettings ports;
    ports.com2 = {printer.Port("COM2"), c.sent};
    kt7150::SerialComm comm{kt7150::PortSettings()};
    comm.SetPorts(ports);
    comm.SetCommPort(2);
    comm.SetPortOpen(true);
    comm.Output("HELLO\r\n\x0C");
    comm.SetPortOpen(false);
    const std::string line = printer.NextLine();
    ASSERT_EQ(line.rfind("COM2  12 cpi  8 bytes  ", 0), 0u) << line;
    if (c.problem.empty())
      EXPECT_EQ(line.find('('), std::string::npos) << line;
    else
      EXPECT_NE(line.find("  (" + c.problem), std::string::npos) << line;
  }
}

// With --buffer the printer takes a receipt in at once and prints it at the
// line's rate. A sender that heeds XOFF, or CTS, is held back and loses
// nothing: every byte arrives, in order. One with no flow control loses
// what did not fit, and the report says how much.
TEST_F(VirtualPrinter, ABufferedLineHoldsBackASenderThatHeedsIt) {
  // Fast, so that the wire takes little time: the buffer is the same.
  constexpr int kBaud = 115200;
  RunningPrinter printer(
      {"--baud", std::to_string(kBaud), "--line", std::to_string(kBaud) + ",8N1", "--buffer", "256"});
  struct Case {
    kt7150::FlowControl flow;
    size_t size;
  };
  for (const Case& c :
       {Case{kt7150::FlowControl::XonXoff, 16 * 1024}, Case{kt7150::FlowControl::RtsCts, 2048}}) {
    SCOPED_TRACE(static_cast<int>(c.flow));
    std::string body;
    for (int i = 0; body.size() < c.size - 40; ++i)
      body += "line " + std::to_string(10000 + i) + " of the receipt\r\n";
    body.resize(c.size - 1, '.');
    kt7150::PortSettings ports;
    ports.com1 = {printer.Port("COM1"), {kBaud, 8, kt7150::Parity::None, 1, c.flow}};
    // The pseudo-terminal holds a stretch of this line ahead of the
    // printer, and a sender held by XOFF waits while it drains.
    kt7150::SerialComm comm(kt7150::PortSettings(), "MSComm1", 60s);
    comm.SetPorts(ports);
    comm.SetPortOpen(true);
    comm.Output(body + "\x0C");
    comm.SetPortOpen(false);
    // The printer's own pace, and a margin.
    const std::string line = printer.NextLine(std::chrono::milliseconds(c.size * 10 * 1000 / kBaud) + 10s);
    ASSERT_FALSE(line.empty()) << "no receipt";
    EXPECT_EQ(Fields(line)[3], std::to_string(c.size)) << line;
    EXPECT_EQ(line.find('('), std::string::npos) << line;
    std::string text = body;
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "\n");
    EXPECT_EQ(ReadFile(fs::path(Named(line)).replace_extension(".txt")), text + "\n");
  }

  // A slow line, so that what runs over is lost however the sender's
  // writes come.
  RunningPrinter slow({"--baud", "1200", "--buffer", "256"});
  kt7150::PortSettings ports;
  ports.com1.device = slow.Port("COM1");
  kt7150::SerialComm comm{kt7150::PortSettings()};
  comm.SetPorts(ports);
  comm.SetPortOpen(true);
  comm.Output(std::string(2047, 'x') + "\x0C");
  comm.SetPortOpen(false);
  ASSERT_TRUE(slow.Stop(SIGTERM, 5s));
  const std::string line = slow.NextLine();
  EXPECT_NE(line.find("  (unfinished: no form feed)"), std::string::npos) << line;
  EXPECT_NE(
      line.find("bytes lost: the printer's buffer of 256 bytes ran over, with no flow control on the line)"),
      std::string::npos)
      << line;
  // What was printed and what was lost make the whole receipt.
  const size_t lostAt = line.find(" bytes lost");
  ASSERT_NE(lostAt, std::string::npos) << line;
  const size_t digits = line.find_last_not_of("0123456789", lostAt - 1) + 1;
  EXPECT_EQ(std::stoul(Fields(line)[3]) + std::stoul(line.substr(digits, lostAt - digits)), 2048u) << line;
}

// The program with `args`, to its end: exit status, standard output, standard error.
struct Ran {
  int status;
  std::string out;
  std::string errors;
};
// Killed after `limit`, when one that should end does not.
Ran RunToEnd(const std::vector<std::string>& args, fs::path runtime = {},
             std::chrono::milliseconds limit = 30s) {
  TempFolder dir;
  if (runtime.empty()) runtime = MakeRuntime(dir / "run");
  std::vector<std::string> command = {VIRTUAL_PRINTER_EXECUTABLE};
  command.insert(command.end(), args.begin(), args.end());
  ChildProcess child(
      std::move(command),
      {.outFile = dir / "stdout", .errFile = dir / "stderr", .environment = {{"XDG_RUNTIME_DIR", runtime}}});
  std::optional<int> status = child.WaitFor(limit);
  if (!status) {
    child.Signal(SIGKILL);
    status = child.Wait();
  }
  return {*status, ReadFile(dir / "stdout"), ReadFile(dir / "stderr")};
}

TEST(CommandLine, AnswersHelpAndVersionAndRefusesMistakes) {
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string out;     // found in standard output
    std::string errors;  // found in standard error
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: ", ""},
      {{"render", "capture", "--help"}, 0, "--baud <rate>", ""},
      {{"--out", "/nonexistent", "-h"}, 0, "[render FILE]", ""},
      {{"--version"}, 0, "virtual-printer 1.0.0\n", ""},
      {{"--help-all"}, 2, "", "virtual-printer: Unknown option 'help-all'."},
      {{"--bogus"}, 2, "", "virtual-printer: Unknown option 'bogus'."},
      {{"--baud", "96abc"}, 2, "", "virtual-printer: --baud takes a rate such as 9600, not 96abc"},
      {{"--baud", "0"}, 2, "", "--baud takes a rate"},
      {{"--baud"}, 2, "", "Missing value after '--baud'."},
      {{"--width", "80"}, 2, "", "--width takes inches or millimetres, e.g. 4in or 72mm, not 80"},
      {{"render"}, 2, "", "render needs a file"},
      {{"print"}, 2, "", "unknown argument print"},
      {{"render", "a", "b"}, 2, "", "unknown argument b"},
      {{"render", "a", "--window"}, 2, "", "--window is for serving, not for render"},
      {{"--listen", "printer"},
       2,
       "",
       "--listen takes [HOST:]PORT, e.g. 9100 or 127.0.0.1:9100, not printer"},
      {{"--listen", "127.0.0.1:65536"}, 2, "", "--listen takes [HOST:]PORT"},
      {{"--listen", ":9100"}, 2, "", "--listen takes [HOST:]PORT"},
      {{"--listen", "192.0.2.1:9100"},
       1,
       "",
       "cannot listen on 192.0.2.1:9100: Cannot assign requested address"},
      {{"render", "a", "--listen", "9100"}, 2, "", "--listen is for serving, not for render"},
      {{"render", "/nonexistent/capture"},
       1,
       "",
       "cannot open /nonexistent/capture: No such file or directory"},
      {{"--line", "9600,8N1", "--help"}, 0, "--line <rate,format>", ""},
      {{"--line", "9600"}, 2, "", "--line takes a rate and a format such as 9600,8N1 or 19200,7E1, not 9600"},
      {{"--line", "9600,9N1"}, 2, "", "--line takes a rate and a format"},
      {{"--buffer", "256"}, 2, "", "--buffer is for a paced line: give --baud too"},
      {{"--buffer", "8", "--baud", "9600"},
       2,
       "",
       "--buffer takes a size in bytes of 16 or more, such as 256, not 8"},
      {{"--codepage", "UTF-16"}, 1, "", "code page UTF-16 is not 8-bit text"},
      {{"--idle-limit", "0", "--listen", "0"},
       2,
       "",
       "--idle-limit takes a number of seconds, 1 or more, not 0"},
      {{"--idle-limit", "5"}, 2, "", "--idle-limit is for the network side: give --listen too"},
      {{"--folder-limit", "1T"}, 2, "", "--folder-limit takes a size such as 1G, 500M or 20000, not 1T"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const Ran ran = RunToEnd(c.args);
    EXPECT_TRUE(WIFEXITED(ran.status));
    EXPECT_EQ(WEXITSTATUS(ran.status), c.exit);
    EXPECT_NE(ran.out.find(c.out), std::string::npos) << ran.out;
    EXPECT_NE(ran.errors.find(c.errors), std::string::npos) << ran.errors;
  }
}

// Installed, it is kt7150-virtual-printer, and says so.
TEST(CommandLine, NamesItselfAsItWasStarted) {
  TempFolder bin;
  fs::create_symlink(VIRTUAL_PRINTER_EXECUTABLE, bin / "kt7150-virtual-printer");
  kt7150::test::Ran ran = kt7150::test::Run({(bin / "kt7150-virtual-printer").string(), "--version"});
  EXPECT_EQ(ran.out, "kt7150-virtual-printer 1.0.0\n");
  ran = kt7150::test::Run({(bin / "kt7150-virtual-printer").string(), "--baud", "fast"});
  EXPECT_EQ(ran.status, 2);
  EXPECT_NE(ran.err.find("kt7150-virtual-printer: --baud takes a rate such as 9600, not fast\n"),
            std::string::npos)
      << ran.err;
}

// The ports' names stay while it runs, pointing at its pseudo-terminals,
// and go when it stops: a setting kept from an earlier run then fails
// rather than reach a terminal the system has given to someone else.
TEST_F(VirtualPrinter, NamesItsPortsInTheRuntimeFolderWhileItRuns) {
  TempFolder dir;
  const fs::path runtime = MakeRuntime(dir / "run");
  const std::vector<std::string> names = {"COM1", "COM2", "LPT1"};
  {
    RunningPrinter killed({}, runtime);
    ASSERT_TRUE(killed.Stop(SIGKILL, 10s));
  }
  RunningPrinter printer({}, runtime);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(printer.Port(name), (runtime / "kt7150" / name).string())
        << "a name left by the killed printer";
    ASSERT_TRUE(fs::is_symlink(printer.Port(name)));
    std::error_code ec;
    const kt7150::OwnedFd port = kt7150::OwnedFd::Open(printer.Port(name), O_RDWR, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(fs::read_symlink(printer.Port(name)), ::ttyname(port.Fd()));
  }
  const Ran second = RunToEnd({"--out", (dir / "second").string()}, runtime, 10s);
  EXPECT_EQ(WEXITSTATUS(second.status), 1) << second.out;
  EXPECT_NE(
      second.errors.find("another virtual printer has the ports' names in " + (runtime / "kt7150").string()),
      std::string::npos)
      << second.errors;
  ASSERT_TRUE(printer.Stop(SIGTERM, 10s));
  for (const std::string& name : names) {
    std::error_code ec;
    kt7150::OwnedFd::Open((runtime / "kt7150" / name).string(), O_WRONLY, ec);
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory) << name << ": " << ec.message();
  }
  EXPECT_TRUE(fs::is_empty(runtime / "kt7150")) << "its lock stays after the printer stopped";
}

// Names in a folder others may write to could be made to point anywhere.
// A link a killed printer left leads nowhere, though the system may have
// handed its terminal to another program: nothing is sent through it, and
// the next printer removes it.
TEST_F(VirtualPrinter, ALinkAKilledPrinterLeftLeadsNowhere) {
  TempFolder dir;
  const fs::path runtime = MakeRuntime(dir / "run");
  std::string link;
  {
    RunningPrinter killed({}, runtime);
    link = killed.Port("COM1");
    ASSERT_TRUE(killed.Stop(SIGKILL, 10s));
  }
  ASSERT_TRUE(fs::is_symlink(link));
  kt7150::test::Pty other;  // likely the very terminal the link names
  other.StartReading();
  kt7150::test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.string());
  kt7150::test::ScopedEnv port("KT7150_COM1", link);
  kt7150::SerialComm comm(kt7150::EnvironmentSettings(), "MSComm1", 1s);
  try {
    comm.SetPortOpen(true);
    ADD_FAILURE() << "sent through a link of a printer that is not running";
  } catch (const kt7150::ChannelError& e) {
    EXPECT_NE(e.failure().description.find(link + ": the virtual printer that made this link is not running"),
              std::string::npos)
        << e.failure().description;
  }
  EXPECT_EQ(other.ReceivedSoon(), "");
  fs::create_symlink(other.Path(), runtime / "kt7150" / "LPT9");
  RunningPrinter next({}, runtime);
  EXPECT_FALSE(fs::exists(fs::symlink_status(runtime / "kt7150" / "LPT9"))) << "a stale link kept";
  std::error_code ec;
  const kt7150::OwnedFd opened = kt7150::OwnedFd::Open(next.Port("COM1"), O_RDWR, ec);
  EXPECT_FALSE(ec) << ec.message();
}

// A link that cannot be made fails the start with the reason, leaving
// neither half of its line nor the link made aside.
TEST(CommandLine, ALinkThatCannotBeMadeLeavesNoHalfOfIt) {
  TempFolder dir;
  const fs::path runtime = MakeRuntime(dir / "run");
  const fs::path folder = MakeRuntime(runtime / "kt7150");
  fs::create_directory(folder / "COM1");  // in the link's place
  const Ran ran = RunToEnd({"--out", (dir / "out").string()}, runtime, 10s);
  EXPECT_EQ(WEXITSTATUS(ran.status), 1) << ran.out;
  EXPECT_EQ(ran.out.find("KT7150_COM1"), std::string::npos) << ran.out;
  EXPECT_NE(ran.errors.find("cannot make " + (folder / "COM1").string()), std::string::npos) << ran.errors;
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "COM1.new")));
}

TEST(CommandLine, RefusesAFolderForThePortsNamesThatIsNotPrivate) {
  TempFolder dir;
  const fs::path runtime = MakeRuntime(dir / "run");
  fs::create_directory(runtime / "kt7150");
  fs::permissions(runtime / "kt7150", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read);
  const Ran ran = RunToEnd({"--out", (dir / "out").string()}, runtime, 10s);
  EXPECT_EQ(WEXITSTATUS(ran.status), 1);
  EXPECT_NE(ran.errors.find((runtime / "kt7150").string() + " is not a folder of this user's alone"),
            std::string::npos)
      << ran.errors;
}

TEST(CommandLine, RenderDrawsACaptureWithTheOptionsAfterIt) {
  TempFolder dir;
  const fs::path capture = dir / "capture";
  std::ofstream(capture, std::ios::binary) << "\x1B:ONE\r\n\x0C"
                                           << "TWO";
  const Ran ran = RunToEnd({"render", capture.string(), "--out", (dir / "out").string(), "--width", "72mm"});
  ASSERT_EQ(ran.status, 0) << ran.errors;
  EXPECT_EQ(ran.out,
            "ONE\n" + capture.string() + "  8 cpi  8 bytes  " + (dir / "out/receipt-000001.png").string() +
                "\n\nTWO\n--- unfinished: no form feed yet ---\n" + capture.string() + "  8 cpi  3 bytes  " +
                (dir / "out/receipt-000002.png").string() + "  (unfinished: no form feed)\n\n");
  EXPECT_TRUE(fs::exists(dir / "out/receipt-000002.png"));
}

}  // namespace
}  // namespace virtual_printer
