// SPDX-License-Identifier: MIT
// The Windows links against real peers: COM1 a pseudo-terminal and LPT1 a
// FIFO that the Linux side reads into files (port_capture.sh), and a
// loopback printer on Winsock.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/port_device.h"
#include "core/system_calls.h"

namespace kt7150 {
namespace {

using namespace std::chrono_literals;

// What the Linux side has read from a port, once it holds `size` bytes or
// ten seconds have passed. Wine's drive Z: is the Linux root; a file named
// COM1, or COM1.anything, would be the port itself, whatever its folder.
std::string Captured(const std::string& port, size_t size) {
  const std::string path = std::string("Z:") + KT7150_CAPTURES + "/" + port + "-received";
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream read;
    read << file.rdbuf();
    text = read.str();
    if (text.size() >= size) break;
    std::this_thread::sleep_for(10ms);
  }
  return text;
}

std::string EveryByte() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

Failure FailureOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const ChannelError& e) {
    return e.failure();
  }
  return {};
}

TEST(Win32Links, EveryByteReachesAPortAsItIs) {
  struct Case {
    const char* port;
    DeviceAccess access;
  };
  const Case cases[] = {{"COM1", {true, false, true}}, {"LPT1", {false, true, false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    const std::string before = Captured(c.port, 0);
    PortDevice device("KT7150", 10s, OpenLink);
    const PortSetting setting{std::string(R"(\\.\)") + c.port,
                              {19200, 8, Parity::None, 1, FlowControl::None}};
    device.Open(c.port, &setting, c.access);
    device.Write(EveryByte());
    device.Write("\x1b@receipt\r\n");
    device.Close(c.access.serial);  // as the channels close them
    const std::string expected = before + EveryByte() + "\x1b@receipt\r\n";
    EXPECT_EQ(Captured(c.port, expected.size()), expected);
  }
}

TEST(Win32Links, FailuresNameTheDeviceTheSystemsReasonAndTheWayOut) {
  PortDevice device("MSComm1", 200ms, OpenLink);
  const PortSetting missing{R"(\\.\COM9)", {}};
  Failure f = FailureOf([&] { device.Open("COM2", &missing, {true, false, true}); });
  EXPECT_EQ(f.number, kFileNotFound);
  EXPECT_EQ(f.description.rfind(R"(cannot open \\.\COM9: )", 0), 0u) << f.description;
  EXPECT_NE(f.description.find("(error 2)"), std::string::npos) << f.description;
  EXPECT_NE(f.advice.find("Device Manager"), std::string::npos) << f.advice;

  const PortSetting queue{"cups:receipts", {}};
  f = FailureOf([&] { device.Open("COM2", &queue, {true, false, true}); });
  EXPECT_EQ(
      f.description,
      R"(cannot open cups:receipts: a CUPS queue is Linux's; on Windows use a device path such as \\.\COM1 )"
      R"(or C:\capture.bin, or tcp://HOST[:PORT])");
}

// A port's output queue as the stand-in calls report it: it shrinks by
// `shrink` at each look; the flushes are counted, with what was queued at
// the last one.
struct PortQueue {
  int queued = 0;
  int shrink = 0;
  DWORD lines = MS_DSR_ON | MS_CTS_ON;
  DWORD fails = 0;  // ClearCommError's error; 0: it answers
  int flushes = 0;
  int queuedAtFlush = -1;
};
PortQueue queue;

BOOL WINAPI QueueLength(HANDLE, DWORD* errors, COMSTAT* status) {
  if (queue.fails) {
    ::SetLastError(queue.fails);
    return FALSE;
  }
  *errors = 0;
  *status = COMSTAT{};
  status->cbOutQue = static_cast<DWORD>(queue.queued);
  queue.queued = std::max(0, queue.queued - queue.shrink);
  return TRUE;
}

BOOL WINAPI Flush(HANDLE) {
  ++queue.flushes;
  queue.queuedAtFlush = queue.queued;
  return TRUE;
}

BOOL WINAPI Lines(HANDLE, DWORD* lines) {
  *lines = queue.lines;
  return TRUE;
}

const SystemCalls kQueueCalls{QueueLength, Flush, Lines};

// The stand-ins in force for one scope.
class ScopedSystemCalls {
 public:
  explicit ScopedSystemCalls(const SystemCalls& calls) : before_(UseSystemCalls(&calls)) {}
  ~ScopedSystemCalls() { UseSystemCalls(before_); }

 private:
  const SystemCalls* before_;
};

// A real port held by the printer's flow control never empties its queue,
// and the flush would wait as long: the drain waits for a queue that
// shrinks, however slowly, and gives up on one that does not.
TEST(Win32Links, ADrainWaitsWhileTheQueueShrinksAndGivesUpOnAHeldPort) {
  struct Case {
    const char* what;
    PortQueue port;
    FlowControl flow;
    const char* reason;  // "": drained
  };
  const Case cases[] = {
      {"shrinking", {4096, 512}, FlowControl::None, ""},
      {"held by CTS",
       {100, 0, MS_DSR_ON},
       FlowControl::RtsCts,
       "timed out, no progress for 300 ms; the printer reports: busy (CTS off): the printer takes nothing now"},
      {"held by XOFF",
       {100, 0},
       FlowControl::XonXoff,
       "timed out, no progress for 300 ms; the printer reports: powered and ready (DSR on)"},
      {"unanswered", {100, 0, MS_DSR_ON | MS_CTS_ON, ERROR_GEN_FAILURE}, FlowControl::None, "(error 31)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    queue = c.port;
    const ScopedSystemCalls calls(kQueueCalls);
    PortDevice device("MSComm1", 300ms, OpenLink);
    const PortSetting setting{R"(\\.\COM1)", {9600, 8, Parity::None, 1, c.flow}};
    device.Open("COM1", &setting, {true, false, true});
    device.Write("\x1b@receipt\r\n");
    const Failure f = FailureOf([&] { device.Close(true); });
    if (!*c.reason) {
      EXPECT_EQ(f.description, "");
      EXPECT_EQ(queue.flushes, 1);
      EXPECT_EQ(queue.queuedAtFlush, 0);
      continue;
    }
    EXPECT_EQ(f.description.rfind(R"(cannot finish sending to \\.\COM1: )", 0), 0u) << f.description;
    EXPECT_NE(f.description.find(c.reason), std::string::npos) << f.description;
    EXPECT_EQ(queue.flushes, 0);
    if (!c.port.fails) {
      EXPECT_EQ(f.number, kTimedOut);
    }
  }
}

// A port may name a capture file by its drive; what the file held stays.
TEST(Win32Links, ACaptureFileNamedWithItsDriveTakesTheReceipt) {
  std::string path = std::string("Z:") + KT7150_CAPTURES + "/drive-capture.bin";
  std::replace(path.begin(), path.end(), '/', '\\');
  std::ofstream(path, std::ios::binary) << "held";
  PortDevice device("KT7150", 10s, OpenLink);
  const PortSetting setting{path, {}};
  device.Open("LPT1", &setting, {false, true, false});
  device.Write("\x1b@receipt\r\n");
  device.Close(false);
  std::ifstream file(path, std::ios::binary);
  std::ostringstream read;
  read << file.rdbuf();
  EXPECT_EQ(read.str(), "held\x1b@receipt\r\n");
}

// A printer on a loopback port that reads `take` bytes at most, then
// closes: all of a receipt, or only its start.
class LoopbackPrinter {
 public:
  explicit LoopbackPrinter(size_t take) {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    reader_ = std::thread([this, take] {
      SOCKET s = ::accept(listener_, nullptr, nullptr);
      char buffer[4096];
      int n = 0;
      while (received_.size() < take &&
             (n = ::recv(s, buffer, static_cast<int>(std::min(sizeof buffer, take - received_.size())), 0)) >
                 0)
        received_.append(buffer, static_cast<size_t>(n));
      ::closesocket(s);
    });
  }
  ~LoopbackPrinter() {
    ::closesocket(listener_);
    if (reader_.joinable()) reader_.join();
  }
  uint16_t Port() const { return port_; }
  // Once the printer has closed.
  const std::string& Received() {
    if (reader_.joinable()) reader_.join();
    return received_;
  }

 private:
  SOCKET listener_;
  uint16_t port_ = 0;
  std::string received_;
  std::thread reader_;
};

// By address and by a name that is looked up (localhost may be ::1 first,
// where nobody listens).
TEST(Win32Links, ANetworkPrinterTakesTheReceiptAndItsCloseEndsIt) {
  const std::string receipt = EveryByte() + "\x1b@receipt\r\n";
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    LoopbackPrinter printer(std::string::npos);
    PortDevice device("KT7150", 10s, OpenLink);
    const PortSetting setting{"tcp://" + std::string(host) + ":" + std::to_string(printer.Port()), {}};
    device.Open("LPT1", &setting, {});
    device.Write(receipt);
    device.Close(true);
    EXPECT_EQ(printer.Received(), receipt);
  }
}

// A loopback port that nobody listens on: the system's pick, let go again.
uint16_t FreePort() {
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  ::bind(s, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  ::closesocket(s);
  return ntohs(address.sin_port);
}

TEST(Win32Links, ANameWhosePrinterIsNotListeningIsRefused) {
  const uint16_t port = FreePort();
  PortDevice device("KT7150", 10s, OpenLink);
  const PortSetting setting{"tcp://localhost:" + std::to_string(port), {}};
  const Failure f = FailureOf([&] { device.Open("LPT1", &setting, {}); });
  const std::string named = "cannot connect to localhost:" + std::to_string(port) + ": ";
  EXPECT_EQ(f.description.rfind(named, 0), 0u) << f.description;
  EXPECT_NE(f.description.find("(error 10061)"), std::string::npos) << f.description;
}

TEST(Win32Links, APrinterThatClosesBeforeTheEndIsADrop) {
  LoopbackPrinter printer(10);
  PortDevice device("KT7150", 2s, OpenLink);
  const PortSetting setting{"tcp://127.0.0.1:" + std::to_string(printer.Port()), {}};
  device.Open("LPT1", &setting, {});
  // Written until the printer's reset shows, then the close says it too.
  Failure f;
  for (int i = 0; i < 64 && f.description.empty(); ++i)
    f = FailureOf([&] { device.Write(std::string(1 << 16, 'x')); });
  const Failure closed = FailureOf([&] { device.Close(true); });
  const std::string dropped = "the printer dropped the connection before taking the whole receipt";
  EXPECT_NE((f.description + closed.description).find(dropped), std::string::npos)
      << f.description << " / " << closed.description;
  EXPECT_FALSE(closed.description.empty());
  EXPECT_EQ(printer.Received().size(), 10u);
}

}  // namespace
}  // namespace kt7150
