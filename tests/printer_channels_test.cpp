#include "printer_channels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_support.h"

namespace kt7150 {
namespace {

using namespace std::chrono_literals;
using test::Pty;
using test::ScopedEnv;

std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes + "\n\r\n";
}

Failure FailureOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const ChannelError& e) {
    return e.failure();
  }
  ADD_FAILURE() << "the step did not fail";
  return {};
}

TEST(DevicePath, OnlyTheThreePortNamesMap) {
  ScopedEnv lpt("KT7150_LPT1", std::nullopt);
  ScopedEnv com1("KT7150_COM1", "/dev/ttyUSB0");
  ScopedEnv com2("KT7150_COM2", "");
  EXPECT_EQ(DevicePath("LPT1"), "/dev/lp0");
  EXPECT_EQ(DevicePath("COM1"), "/dev/ttyUSB0");
  EXPECT_EQ(DevicePath("COM2"), "/dev/ttyS1");
  for (const char* other : {"lpt1", "COM3", "COM1 ", "/dev/sda", "../../etc/passwd", ""})
    EXPECT_EQ(DevicePath(other), std::nullopt) << other;
}

TEST(SerialComm, SendsEveryByteRawAt9600_8N1) {
  Pty pty(/*raw=*/false);
  ScopedEnv env("KT7150_COM2", pty.Path());
  SerialComm comm;
  comm.SetCommPort(2);
  comm.SetPortOpen(true);
  termios t = pty.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(cfgetispeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);

  comm.Output(AllBytes());
  comm.Output("\x0C");
  comm.SetPortOpen(false);
  EXPECT_FALSE(comm.PortOpen());
  EXPECT_EQ(pty.Received(AllBytes().size() + 1), AllBytes() + "\x0C");
}

TEST(SerialComm, LargeBodyArrivesWholeAfterClose) {
  Pty pty;
  pty.StartReading();
  ScopedEnv env("KT7150_COM1", pty.Path());
  std::string body;
  for (int i = 0; body.size() < 300000; ++i) body += "line " + std::to_string(i) + "\r\n";
  SerialComm comm;
  comm.SetPortOpen(true);
  comm.Output(body);
  comm.SetPortOpen(false);
  EXPECT_EQ(pty.Received(body.size()), body);
}

// Only time without progress counts: a slow device takes far longer than the
// stall limit in all, and the receipt still goes out whole.
TEST(SerialComm, SlowDeviceIsNotATimeout) {
  Pty pty;
  pty.StartReading(1024, 20ms);
  ScopedEnv env("KT7150_COM1", pty.Path());
  std::string body(96 * 1024, 'x');
  SerialComm comm("MSComm1", 500ms);
  comm.SetPortOpen(true);
  comm.Output(body);
  comm.SetPortOpen(false);
  EXPECT_EQ(pty.Received(body.size()), body);
}

TEST(SerialComm, StateErrors) {
  Pty pty;
  ScopedEnv env("KT7150_COM1", pty.Path());
  SerialComm comm;
  Failure f = FailureOf([&] { comm.SetCommPort(3); });
  EXPECT_EQ(f.number, kInvalidPortNumber);
  EXPECT_EQ(comm.CommPort(), 1);

  comm.SetPortOpen(true);
  f = FailureOf([&] { comm.SetCommPort(2); });
  EXPECT_EQ(f.number, kPortAlreadyOpen);
  EXPECT_EQ(f.source, "MSComm1");
  EXPECT_EQ(f.description, "cannot change the port of COM1 (" + pty.Path() + "): port already open");
  EXPECT_EQ(FailureOf([&] { comm.SetPortOpen(true); }).number, kPortAlreadyOpen);
  comm.SetPortOpen(false);

  f = FailureOf([&] { comm.Output("x"); });
  EXPECT_EQ(f.number, kPortNotOpen);
  EXPECT_EQ(f.description, "cannot write COM1 (" + pty.Path() + "): port is not open");
}

TEST(Channels, OpenFailuresNameTheDeviceAndTheReason) {
  const std::string missing = "/nonexistent-kt7150/ttyX";
  const std::string directory = ::testing::TempDir();
  struct Case {
    const char* port;
    std::string path;
    int32_t number;
    std::string description;
  };
  const Case cases[] = {
      {"COM2", missing, kFileNotFound, "cannot open " + missing + ": No such file or directory"},
      {"LPT1", missing, kFileNotFound, "cannot open " + missing + ": No such file or directory"},
      {"LPT1", directory, kPathAccessError, "cannot open " + directory + ": Is a directory"},
      {"COM1", "/dev/null", kPathAccessError,
       "cannot configure /dev/null: Inappropriate ioctl for device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    ScopedEnv env(std::string("KT7150_") + c.port, c.path);
    SerialComm comm;
    comm.SetCommPort(static_cast<int16_t>(c.port[3] - '0'));
    ParallelPort lpt(c.port, ParallelAccess::WriteOnly);
    bool serial = c.port[0] == 'C';
    Failure f = FailureOf([&] { serial ? comm.SetPortOpen(true) : lpt.Open(); });
    EXPECT_EQ(f.number, c.number);
    EXPECT_EQ(f.description, c.description);
    EXPECT_FALSE(serial ? comm.PortOpen() : lpt.IsOpen());

    // What comes after a failed open says why the port is not open.
    for (auto step : {std::function<void()>([&] { serial ? comm.Output("x") : lpt.Write("x"); }),
                      std::function<void()>([&] { serial ? comm.SetPortOpen(false) : lpt.Close(); })}) {
      f = FailureOf(step);
      EXPECT_EQ(f.number, kPortNotOpen);
      EXPECT_NE(f.description.find(c.port + std::string(" (") + c.path + "): port is not open, because " +
                                   c.description),
                std::string::npos)
          << f.description;
    }
  }
}

TEST(Channels, ADeviceThatTakesNothingTimesOut) {
  for (bool serial : {true, false}) {
    SCOPED_TRACE(serial ? "serial" : "parallel");
    Pty pty;  // nobody reads the master side
    ScopedEnv env(serial ? "KT7150_COM1" : "KT7150_LPT1", pty.Path());
    SerialComm comm("MSComm1", 200ms);
    ParallelPort lpt("LPT1", ParallelAccess::ReadWrite, 200ms);
    serial ? comm.SetPortOpen(true) : lpt.Open();
    Failure f = FailureOf([&] {
      std::string big(4 << 20, 'x');
      serial ? comm.Output(big) : lpt.Write(big);
    });
    EXPECT_EQ(f.number, kTimedOut);
    EXPECT_EQ(f.description, "cannot write " + pty.Path() + ": timed out, no progress for 200 ms");
    serial ? comm.SetPortOpen(false) : lpt.Close();
  }
}

TEST(ParallelPort, WritesBytesAsTheyAre) {
  Pty pty;
  ScopedEnv env("KT7150_LPT1", pty.Path());
  ParallelPort lpt("LPT1", ParallelAccess::ReadWrite);
  lpt.Open();
  lpt.Write(AllBytes());
  lpt.Close();
  EXPECT_EQ(pty.Received(AllBytes().size()), AllBytes());
}

TEST(ParallelPort, NeverCreatesNorEmptiesAFile) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(::testing::TempDir()) / ("kt7150-lpt-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path missing = dir / "lp0";
  for (ParallelAccess access : {ParallelAccess::ReadWrite, ParallelAccess::WriteOnly}) {
    ScopedEnv env("KT7150_LPT1", missing.string());
    ParallelPort lpt("LPT1", access);
    EXPECT_EQ(FailureOf([&] { lpt.Open(); }).number, kFileNotFound);
    EXPECT_FALSE(fs::exists(missing));
  }
  fs::path capture = dir / "capture.bin";
  std::ofstream(capture) << "earlier receipt\n";
  ScopedEnv env("KT7150_LPT1", capture.string());
  ParallelPort lpt("LPT1", ParallelAccess::WriteOnly);
  lpt.Open();
  lpt.Write("next");
  lpt.Close();
  std::ifstream in(capture);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier receipt\nnext");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kt7150
