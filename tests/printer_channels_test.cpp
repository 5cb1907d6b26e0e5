// SPDX-License-Identifier: MIT
#include "core/printer_channels.h"
#include "core/printer_state.h"
#include "core/termios_line.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/parallel_port.h"
#include "tests/support/fake_system.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/test_support.h"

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

// A FIFO of its own, removed with the test's temporary folder.
std::string TempFifo() {
  std::string path = ::testing::TempDir() + "kt7150-fifo-" + std::to_string(::getpid());
  ::unlink(path.c_str());
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  return path;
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

TEST(EnvironmentSettings, OnlyTheThreePortNamesMap) {
  ScopedEnv lpt("KT7150_LPT1", std::nullopt);
  ScopedEnv com1("KT7150_COM1", "/dev/ttyUSB0");
  ScopedEnv com2("KT7150_COM2", "");
  const PortSettings settings = EnvironmentSettings();
  EXPECT_EQ(settings.Find("LPT1")->device, "/dev/lp0");
  EXPECT_EQ(settings.Find("COM1")->device, "/dev/ttyUSB0");
  EXPECT_EQ(settings.Find("COM2")->device, "/dev/ttyS1");
  for (const char* other : {"lpt1", "COM3", "COM1 ", "/dev/sda", "../../etc/passwd", ""})
    EXPECT_EQ(settings.Find(other), nullptr) << other;
}

TEST(SerialComm, SendsEveryByteRawAt9600_8N1) {
  Pty pty(/*raw=*/false);
  ScopedEnv env("KT7150_COM2", pty.Path());
  SerialComm comm(EnvironmentSettings());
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

const LineSettings kLines[] = {
    {},
    {19200, 7, Parity::Even, 1, FlowControl::None},
    {4800, 8, Parity::Odd, 2, FlowControl::None},
    {115200, 8, Parity::None, 1, FlowControl::XonXoff},
    {300, 7, Parity::Odd, 2, FlowControl::RtsCts},
};

// Raw whatever another program left behind (mark parity, input mapping,
// echo, our own XOFF), and every line comes back as it was asked for.
TEST(SerialLine, TermiosHoldsEveryLine) {
  for (const LineSettings& line : kLines) {
    SCOPED_TRACE(LineText(line));
    termios t{};
    t.c_cflag = CMSPAR | PARENB | CS5 | HUPCL;
    t.c_iflag = ICRNL | IXOFF | IXANY | ISTRIP;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    ApplyLine(t, line);
    EXPECT_EQ(LineOf(t), line);
    EXPECT_EQ(t.c_cflag & (CMSPAR | CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag & ~IXON, 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cc[VSTOP], 0x13);
    EXPECT_EQ(t.c_cc[VSTART], 0x11);
  }
}

TEST(SerialLine, ShortForm) {
  EXPECT_EQ(ParseShortLine("9600,8N1"), LineSettings{});
  EXPECT_EQ(ParseShortLine("19200,7e1"), (LineSettings{19200, 7, Parity::Even, 1, FlowControl::None}));
  EXPECT_EQ(ParseShortLine("300,8O2"), (LineSettings{300, 8, Parity::Odd, 2, FlowControl::None}));
  for (const char* bad : {"", "9600", "9600,", "9600,8N", "9600,8N1,", "9601,8N1", "9600,9N1", "9600,8X1",
                          "9600,8N3", " 9600,8N1", "9600 8N1"})
    EXPECT_EQ(ParseShortLine(bad), std::nullopt) << bad;
}

// Each port opens on its own line. A pseudo-terminal keeps the rate, the
// stop bits and the flow control it is given; its driver always sets 8 data
// bits without parity.
TEST(SerialComm, OpensOnThePortsLine) {
  for (const LineSettings& line : kLines) {
    SCOPED_TRACE(LineText(line));
    Pty com1, com2(/*raw=*/false);
    const LineSettings com1Before = LineOf(com1.SlaveSettings());
    PortSettings ports;
    ports.com1.device = com1.Path();
    ports.com2 = {com2.Path(), line};
    SerialComm comm{PortSettings()};
    comm.SetPorts(ports);
    comm.SetCommPort(2);
    comm.SetPortOpen(true);
    LineSettings kept = line;
    kept.dataBits = 8;
    kept.parity = Parity::None;
    EXPECT_EQ(LineOf(com2.SlaveSettings()), kept);
    comm.Output(AllBytes());
    comm.SetPortOpen(false);
    EXPECT_EQ(com2.Received(AllBytes().size()), AllBytes());
    EXPECT_EQ(LineOf(com1.SlaveSettings()), com1Before) << "COM1 keeps its own line";
  }
}

// With XON/XOFF a printer that says stop holds the receipt where it is;
// after XON the rest follows, nothing lost and nothing out of order.
TEST(SerialComm, XoffHoldsTheReceiptUntilXon) {
  Pty pty;
  pty.StartReading();
  PortSettings ports;
  ports.com1 = {pty.Path(), {9600, 8, Parity::None, 1, FlowControl::XonXoff}};
  SerialComm comm{PortSettings()};
  comm.SetPorts(ports);
  comm.SetPortOpen(true);
  pty.Answer("\x13");
  std::string body;
  for (int i = 0; body.size() < 200000; ++i) body += "line " + std::to_string(i) + "\r\n";
  std::string failure;
  std::thread sender([&] {
    try {
      comm.Output(body);
      comm.SetPortOpen(false);
    } catch (const ChannelError& e) {
      failure = e.what();
    }
  });
  EXPECT_EQ(pty.ReceivedSoon(), "");
  pty.Answer("\x11");
  EXPECT_EQ(pty.Received(body.size()), body);
  sender.join();
  EXPECT_EQ(failure, "");
}

TEST(SerialComm, LargeBodyArrivesWholeAfterClose) {
  Pty pty;
  pty.StartReading();
  ScopedEnv env("KT7150_COM1", pty.Path());
  std::string body;
  for (int i = 0; body.size() < 300000; ++i) body += "line " + std::to_string(i) + "\r\n";
  SerialComm comm(EnvironmentSettings());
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
  SerialComm comm(EnvironmentSettings(), "MSComm1", 500ms);
  comm.SetPortOpen(true);
  comm.Output(body);
  comm.SetPortOpen(false);
  EXPECT_EQ(pty.Received(body.size()), body);
}

TEST(SerialComm, StateErrors) {
  Pty pty;
  ScopedEnv env("KT7150_COM1", pty.Path());
  SerialComm comm(EnvironmentSettings());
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

// Whether the terminal is in exclusive mode, as its own side sees it.
int ExclusiveMode(const Pty& pty) {
  int exclusive = -1;
  EXPECT_EQ(::ioctl(pty.SlaveFd(), TIOCGEXCL, &exclusive), 0);
  return exclusive;
}

// While a receipt is sent the port is this program's alone: another that
// opens it (here a second component, with a descriptor of its own as a
// second program has) is refused as busy, with the way out, and the line
// stays as the holder set it. Once closed, the port is free again and out
// of exclusive mode, which would otherwise outlast the close.
TEST(SerialComm, APortIsHeldForOneProgramWhileItSends) {
  Pty pty;
  ScopedEnv env("KT7150_COM1", pty.Path());
  SerialComm holder(EnvironmentSettings());
  holder.SetPortOpen(true);
  EXPECT_EQ(ExclusiveMode(pty), 1);

  PortSettings faster = EnvironmentSettings();
  faster.com1.line.baud = 19200;
  SerialComm other(faster, "other");
  const Failure f = FailureOf([&] { other.SetPortOpen(true); });
  EXPECT_EQ(f.description, "cannot open " + pty.Path() + ": Device or resource busy");
  EXPECT_NE(f.advice.find("kt7150-ports list names the program"), std::string::npos) << f.advice;
  EXPECT_FALSE(other.PortOpen());
  termios line = pty.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&line), B9600);

  holder.Output("abc");
  holder.SetPortOpen(false);
  EXPECT_EQ(ExclusiveMode(pty), 0);
  other.SetPortOpen(true);
  other.Output("def");
  other.SetPortOpen(false);
  EXPECT_EQ(pty.Received(6), "abcdef");
  EXPECT_EQ(ExclusiveMode(pty), 0);
}

TEST(Channels, OpenFailuresNameTheDeviceAndTheReason) {
  const std::string missing = "/nonexistent-kt7150/ttyX";
  const std::string directory = ::testing::TempDir();
  struct Case {
    const char* port;
    std::string path;
    std::string shown;  // as messages show the path
    int32_t number;
    std::string description;
  };
  const Case cases[] = {
      {"COM2", missing, missing, kFileNotFound, "cannot open " + missing + ": No such file or directory"},
      {"LPT1", missing, missing, kFileNotFound, "cannot open " + missing + ": No such file or directory"},
      {"LPT1", directory, directory, kPathAccessError, "cannot open " + directory + ": Is a directory"},
      {"COM1", "/dev/null", "/dev/null", kPathAccessError,
       "cannot configure /dev/null: Inappropriate ioctl for device"},
      // A blank setting, or spaces at an end, are shown in quotes.
      {"LPT1", " ", "\" \"", kFileNotFound, "cannot open \" \": No such file or directory"},
      {"COM1", "  ", "\"  \"", kFileNotFound, "cannot open \"  \": No such file or directory"},
      {"COM2", missing + " ", "\"" + missing + " \"", kFileNotFound,
       "cannot open \"" + missing + " \": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    ScopedEnv env(std::string("KT7150_") + c.port, c.path);
    SerialComm comm(EnvironmentSettings());
    comm.SetCommPort(static_cast<int16_t>(c.port[3] - '0'));
    ParallelPort lpt(c.port, ParallelAccess::WriteOnly, kStallTimeout, EnvironmentSettings());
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
      EXPECT_NE(f.description.find(c.port + std::string(" (") + c.shown + "): port is not open, because " +
                                   c.description),
                std::string::npos)
          << f.description;
    }
  }
}

// A failure that cannot heal while the device is open sticks: the later
// writes and the close fail at once, naming it, and nothing more is sent.
// The next open starts afresh.
TEST(Channels, AFailureThatCannotHealSticksUntilTheNextOpen) {
  IgnoreBrokenPipe();
  const std::string fifo = TempFifo();
  std::unique_ptr<Pty> pty;  // nobody reads it until the failure is over
  std::unique_ptr<Pty> line;
  OwnedFd reader;
  auto takesNothing = [&] {
    pty = std::make_unique<Pty>();
    return pty->Path();
  };
  auto readerGoesAway = [&] {
    std::error_code ec;
    reader = OwnedFd::Open(fifo, O_RDONLY | O_NONBLOCK, ec);
    return fifo;
  };
  auto full = [] { return std::string("/dev/full"); };
  auto hangsUp = [&] {
    line = std::make_unique<Pty>();
    return line->Path();
  };
  struct Case {
    const char* name;
    bool serial;
    std::function<std::string()> device;  // its path
    std::function<void()> breakDevice;    // once it is open
    int32_t number;
    std::string reason;
  };
  const Case cases[] = {
      {"serial, takes nothing", true, takesNothing, [] {}, kTimedOut, "timed out, no progress for 200 ms"},
      {"parallel, takes nothing", false, takesNothing, [] {}, kTimedOut, "timed out, no progress for 200 ms"},
      {"parallel, reader gone", false, readerGoesAway, [&] { reader.Close(); }, kDeviceIoError,
       "Broken pipe"},
      {"parallel, no space", false, full, [] {}, kDeviceIoError, "No space left on device"},
      {"serial, hung up", true, hangsUp, [&] { line->HangUp(); }, kDeviceIoError, "Input/output error"},
      {"parallel, hung up", false, hangsUp, [&] { line->HangUp(); }, kDeviceIoError, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.device();
    ScopedEnv env(c.serial ? "KT7150_COM1" : "KT7150_LPT1", path);
    SerialComm comm(EnvironmentSettings(), "MSComm1", 200ms);
    ParallelPort lpt("LPT1", ParallelAccess::ReadWrite, 200ms, EnvironmentSettings());
    auto open = [&] { c.serial ? comm.SetPortOpen(true) : lpt.Open(); };
    auto write = [&](std::string_view bytes) { c.serial ? comm.Output(bytes) : lpt.Write(bytes); };
    auto close = [&] { c.serial ? comm.SetPortOpen(false) : lpt.Close(); };
    open();
    c.breakDevice();
    Failure f = FailureOf([&] { write(std::string(4 << 20, 'x')); });
    EXPECT_EQ(f.number, c.number);
    EXPECT_EQ(f.description, "cannot write " + path + ": " + c.reason);
    for (const std::function<void()>& step :
         {std::function<void()>([&] { write("AFTER"); }), std::function<void()>(close)}) {
      f = FailureOf(step);
      EXPECT_EQ(f.number, c.number);
      EXPECT_EQ(f.description, "not sent to " + path + ", because: " + c.reason);
    }
    EXPECT_FALSE(c.serial ? comm.PortOpen() : lpt.IsOpen());
    if (!pty || path != pty->Path()) continue;
    pty->StartReading();
    open();
    write("NEXT");
    close();
    std::string received = pty->ReceivedSoon();
    pty.reset();
    EXPECT_EQ(received.find("AFTER"), std::string::npos);
    EXPECT_TRUE(received.ends_with("NEXT")) << received.size() << " bytes";
  }
}

// On a pseudo-terminal the queue always reads empty, so the queue is faked:
// only time without progress counts, and a queue that shrinks however slowly
// is progress.
TEST(DrainOutput, AShrinkingQueueIsProgressAStuckOneTimesOut) {
  Pty pty;
  std::error_code ec;
  OwnedFd device = OwnedFd::Open(pty.Path(), O_RDWR | O_NONBLOCK, ec);
  ASSERT_FALSE(ec) << ec.message();
  int queued = 30, reads = 0;
  auto shrinking = [&](int, int& length) {
    length = queued;
    if (++reads % 2 == 0) --queued;
    return std::error_code();
  };
  auto stuck = [](int, int& length) {
    length = 5;
    return std::error_code();
  };
  auto failing = [](int, int&) { return std::make_error_code(std::errc::io_error); };
  // About three times the stall in all, a byte every other reading.
  EXPECT_EQ(DrainOutput(device.Fd(), 200ms, shrinking), std::error_code());
  EXPECT_EQ(queued, 0);
  EXPECT_EQ(DrainOutput(device.Fd(), 200ms, stuck), std::errc::timed_out);
  EXPECT_EQ(DrainOutput(device.Fd(), 200ms, failing), std::errc::io_error);
}

// Opened for reading too, a FIFO would be its own reader and swallow the
// receipt at close; with nobody reading it the open fails, whatever the access.
TEST(ParallelPort, AFifoNeedsAReader) {
  const std::string fifo = TempFifo();
  ScopedEnv env("KT7150_LPT1", fifo);
  for (ParallelAccess access : {ParallelAccess::ReadWrite, ParallelAccess::WriteOnly}) {
    SCOPED_TRACE(access == ParallelAccess::ReadWrite ? "read-write" : "write-only");
    ParallelPort lpt("LPT1", access, kStallTimeout, EnvironmentSettings());
    Failure f = FailureOf([&] { lpt.Open(); });
    EXPECT_EQ(f.number, kFileNotFound);
    EXPECT_EQ(f.description, "cannot open " + fifo + ": no reader");

    std::error_code ec;
    OwnedFd reader = OwnedFd::Open(fifo, O_RDONLY | O_NONBLOCK, ec);
    lpt.Open();
    lpt.Write("receipt");
    lpt.Close();
    char buffer[16];
    EXPECT_EQ(::read(reader.Fd(), buffer, sizeof buffer), 7);
  }
}

// A FIFO takes no exclusive mode, so the serial component too opens it
// again write-only: it needs a reader, and then has no line to set.
TEST(SerialComm, AFifoNeedsAReaderAndHasNoLine) {
  const std::string fifo = TempFifo();
  ScopedEnv env("KT7150_COM1", fifo);
  SerialComm comm(EnvironmentSettings());
  Failure f = FailureOf([&] { comm.SetPortOpen(true); });
  EXPECT_EQ(f.number, kFileNotFound);
  EXPECT_EQ(f.description, "cannot open " + fifo + ": no reader");

  std::error_code ec;
  OwnedFd reader = OwnedFd::Open(fifo, O_RDONLY | O_NONBLOCK, ec);
  f = FailureOf([&] { comm.SetPortOpen(true); });
  EXPECT_EQ(f.number, kPathAccessError);
  EXPECT_EQ(f.description, "cannot configure " + fifo + ": Inappropriate ioctl for device");
}

TEST(ParallelPort, WritesBytesAsTheyAre) {
  Pty pty;
  ScopedEnv env("KT7150_LPT1", pty.Path());
  ParallelPort lpt("LPT1", ParallelAccess::ReadWrite, kStallTimeout, EnvironmentSettings());
  lpt.Open();
  lpt.Write(AllBytes());
  lpt.Close();
  EXPECT_EQ(pty.Received(AllBytes().size()), AllBytes());
}

// A device is parsed as it is set: what was set last, also over a value
// that names no printer, is what the port opens, and a copy keeps its own.
TEST(ParallelPort, OpensTheDeviceAsLastSet) {
  Pty pty;
  PortSettings ports;
  ports.lpt1.device = "printer:9100";
  const PortSettings earlier = ports;
  ports.lpt1.device = pty.Path();
  ParallelPort lpt("LPT1", ParallelAccess::ReadWrite, kStallTimeout, ports);
  lpt.Open();
  lpt.Write("receipt");
  lpt.Close();
  EXPECT_EQ(pty.Received(7), "receipt");
  ParallelPort refused("LPT1", ParallelAccess::ReadWrite, kStallTimeout, earlier);
  const Failure failure = FailureOf([&] { refused.Open(); });
  EXPECT_EQ(failure.number, kInvalidArgument);
  EXPECT_NE(failure.description.find("\"printer:9100\" names no printer"), std::string::npos)
      << failure.description;
}

TEST(ParallelPort, NeverCreatesNorEmptiesAFile) {
  namespace fs = std::filesystem;
  const kt7150::test::TempFolder dir;
  fs::path missing = dir / "lp0";
  for (ParallelAccess access : {ParallelAccess::ReadWrite, ParallelAccess::WriteOnly}) {
    ScopedEnv env("KT7150_LPT1", missing.string());
    ParallelPort lpt("LPT1", access, kStallTimeout, EnvironmentSettings());
    EXPECT_EQ(FailureOf([&] { lpt.Open(); }).number, kFileNotFound);
    EXPECT_FALSE(fs::exists(missing));
  }
  fs::path capture = dir / "capture.bin";
  std::ofstream(capture) << "earlier receipt\n";
  ScopedEnv env("KT7150_LPT1", capture.string());
  ParallelPort lpt("LPT1", ParallelAccess::WriteOnly, kStallTimeout, EnvironmentSettings());
  lpt.Open();
  lpt.Write("next");
  lpt.Close();
  std::ifstream in(capture);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier receipt\nnext");
}

// The status byte as the kernel reads it from a parallel or USB printer,
// and the modem lines of a serial one, through a stand-in for ioctl.
TEST(PrinterLines, StatusBytesAndModemLinesAsTexts) {
  constexpr int kWell = LP_PSELECD | LP_PERRORP | LP_PBUSY;
  struct Case {
    unsigned long request;  // the one the device answers
    int value;
    FlowControl flow;
    bool ready;
    const char* text;
  };
  const Case cases[] = {
      {LPGETSTATUS, kWell, FlowControl::None, true, "ready"},
      {LPGETSTATUS, kWell & ~LP_PBUSY, FlowControl::None, true, "busy"},
      {LPGETSTATUS, kWell | LP_POUTPA, FlowControl::None, false, "paper out"},
      {LPGETSTATUS, LP_PERRORP | LP_PBUSY, FlowControl::None, false, "offline (not selected)"},
      {LPGETSTATUS, LP_PSELECD | LP_PBUSY, FlowControl::None, false, "error"},
      {LPGETSTATUS, LP_POUTPA, FlowControl::None, false, "paper out, offline (not selected), error, busy"},
      {TIOCMGET, TIOCM_DSR | TIOCM_CTS, FlowControl::RtsCts, true, "powered and ready (DSR on)"},
      {TIOCMGET, TIOCM_DSR, FlowControl::None, true, "powered and ready (DSR on)"},
      {TIOCMGET, TIOCM_DSR, FlowControl::RtsCts, false, "busy (CTS off): the printer takes nothing now"},
      {TIOCMGET, TIOCM_CTS, FlowControl::RtsCts, false,
       "DSR off: the printer is off or not ready, or the cable does not carry DSR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<unsigned long> asked;
    PrinterLines lines = ReadPrinterLines(42, c.flow, [&](int fd, unsigned long request, int& value) {
      EXPECT_EQ(fd, 42);
      asked.push_back(request);
      if (request != c.request) return std::make_error_code(std::errc::inappropriate_io_control_operation);
      value = c.value;
      return std::error_code();
    });
    EXPECT_TRUE(lines.known);
    EXPECT_EQ(lines.ready, c.ready);
    EXPECT_EQ(lines.text, c.text);
    EXPECT_EQ(asked.front(), static_cast<unsigned long>(LPGETSTATUS));
  }
  Pty pty;
  std::error_code ec;
  OwnedFd file = OwnedFd::Open(pty.Path(), O_WRONLY, ec);
  EXPECT_FALSE(ReadPrinterLines(file.Fd(), FlowControl::RtsCts).known)
      << "a pseudo-terminal has no such lines";
}

// A printer that stops taking paper says why in the failure, read while the
// device is still open.
TEST(ParallelPort, AStalledPrinterSaysWhatItReports) {
  Pty pty;  // never read: the write stalls
  ScopedEnv env("KT7150_LPT1", pty.Path());
  // A pseudo-terminal has no status lines: these are a printer's out of paper.
  SystemCalls paperOut = kSystemCalls;
  paperOut.ioctl = [](int fd, unsigned long request, void* value) {
    if (request != LPGETSTATUS) return kSystemCalls.ioctl(fd, request, value);
    *static_cast<int*>(value) = LP_POUTPA | LP_PSELECD;
    return 0;
  };
  const test::ScopedSystemCalls calls(paperOut);
  ParallelPort lpt("LPT1", ParallelAccess::WriteOnly, 200ms, EnvironmentSettings());
  lpt.Open();
  const std::string reason = "timed out, no progress for 200 ms; the printer reports: paper out, error, busy";
  EXPECT_EQ(FailureOf([&] { lpt.Write(std::string(4 << 20, 'x')); }).description,
            "cannot write " + pty.Path() + ": " + reason);
  EXPECT_EQ(FailureOf([&] { lpt.Close(); }).description,
            "not sent to " + pty.Path() + ", because: " + reason);
}

// Each kind of failure carries the way out that kt7150-ports list gives.
TEST(Channels, FailuresCarryTheWayOut) {
  struct Case {
    std::string device;
    std::string advice;
  };
  const Case cases[] = {
      {"/nonexistent-kt7150/lp0",
       "no such device here: kt7150-ports list shows the devices that may be the "
       "printer, kt7150-ports set PORT DEVICE picks one"},
      {"tcp://127.0.0.1:" + std::to_string(test::ClosedPort()),
       "nothing takes connections on that port: is the printer switched on, and is its raw port 9100 "
       "(tcp://HOST:9100)?"},
      {"tcp:/printer", "kt7150-ports show lists each port's device, kt7150-ports set PORT DEVICE sets one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    ScopedEnv env("KT7150_LPT1", c.device);
    ParallelPort lpt("LPT1", ParallelAccess::WriteOnly, kStallTimeout, EnvironmentSettings());
    EXPECT_EQ(FailureOf([&] { lpt.Open(); }).advice, c.advice);
  }
}

}  // namespace
}  // namespace kt7150
