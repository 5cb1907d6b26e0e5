// SPDX-License-Identifier: MIT
// kt7150-ports as a user runs it: on a folder of test devices, on a
// pseudo-terminal, and on a settings file of its own.

#include <fcntl.h>
#include <fnmatch.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "core/codepage.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/private_cups.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kt7150::test::Pty;
using kt7150::test::Ran;
using kt7150::test::ScopedEnv;
using kt7150::test::TempFolder;

// A row of show: key, value, where it comes from.
std::string Row(const std::string& key, const std::string& value, const std::string& origin) {
  return key + std::string(18 - key.size(), ' ') + value + std::string(24 - value.size(), ' ') + "  " +
         origin + "\n";
}

Ran Ports(std::vector<std::string> args) {
  args.insert(args.begin(), KT7150_PORTS_EXECUTABLE);
  return kt7150::test::Run(std::move(args));
}

// What a machine with a USB printer, a USB serial adapter claimed by brltty,
// an unplugged adapter, a USB modem and one real UART of two shows.
class Devices : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Link("dev/usb/lp0", lp_.Path());
    folder_.Write("sys/class/usbmisc/lp0/device/ieee1284_id",
                  "MFG:TALVORIX;CMD:ESC/POS;MDL:KT7150;CLS:PRINTER;\n");
    folder_.Link("dev/usb/lp1", label_.Path());
    folder_.Write("sys/class/usbmisc/lp1/device/ieee1284_id",
                  "MANUFACTURER:Acme;COMMAND SET:ZPL;MODEL:Label 4;");
    folder_.Link("dev/ttyUSB0", adapter_.Path());
    folder_.Link("dev/serial/by-id/usb-TALVORIX_KT7150-if00-port0", "../../ttyUSB0");
    folder_.Link("dev/ttyUSB1", "/nonexistent-kt7150/ttyUSB1");
    folder_.Link("dev/ttyACM0", modem_.Path());
    folder_.Link("dev/ttyS0", uart_.Path());
    folder_.Write("sys/class/tty/ttyS0/type", "4\n");
    folder_.Link("dev/ttyS1", noUart_.Path());
    folder_.Write("sys/class/tty/ttyS1/type", "0\n");
    folder_.Write("dev/lpfoo", "");
    folder_.Write("proc/4242/comm", "brltty\n");
    folder_.Link("proc/4242/fd/5", adapter_.Path());
  }
  std::string Dev(const std::string& name) const { return folder_.Path() + "/dev/" + name; }

  Pty lp_, label_, adapter_, modem_, uart_, noUart_;
  // One case lists it as nobody.
  TempFolder folder_{kt7150::test::Reach::Others};
  // No print server of this machine's is asked.
  ScopedEnv cups_{"CUPS_SERVER", "127.0.0.1:" + std::to_string(kt7150::test::ClosedPort())};
  // The ports as they are by default: LPT1 on /dev/lp0, which this machine lacks.
  TempFolder config_;
  ScopedEnv home_{"XDG_CONFIG_HOME", config_.Path()};
  ScopedEnv lpt_{"KT7150_LPT1", std::nullopt};
  ScopedEnv com1_{"KT7150_COM1", std::nullopt};
  ScopedEnv com2_{"KT7150_COM2", std::nullopt};
};

const std::string kMissingAdvice =
    "no such device here: kt7150-ports list shows the devices that may be the printer, kt7150-ports set PORT "
    "DEVICE picks one";

TEST_F(Devices, ListsWhatMayBeAPrinterAndWhatIsInTheWay) {
  const Ran ran = Ports({"list", "--root", folder_.Path()});
  EXPECT_EQ(ran.status, 0) << ran.err;
  // Root, who may have no sudo, is given the commands without it.
  const std::string sudo = ::geteuid() == 0 ? "" : "sudo ";
  const std::string brltty =
      "brltty takes USB serial adapters for braille displays; if you have none: " + sudo +
      "apt remove brltty (or " + sudo + "systemctl mask brltty-udev.service), then plug the adapter in again";
  EXPECT_EQ(
      ran.out,
      Dev("usb/lp0") + "  USB printer (TALVORIX KT7150)  ok\n" + Dev("usb/lp1") +
          "  USB printer (Acme Label 4)  ok\n" + Dev("ttyUSB0") +
          "  USB serial adapter  ok\n"
          "    in use by brltty (pid 4242)\n"
          "    " +
          brltty +
          "\n"
          "    a receipt sent while another program uses it may be garbled or taken\n"
          "    set it as " +
          Dev("serial/by-id/usb-TALVORIX_KT7150-if00-port0") +
          ": that name stays when the adapter is plugged in again, where the number may change\n" +
          Dev("ttyUSB1") + "  USB serial adapter  cannot open: No such file or directory\n" + Dev("ttyACM0") +
          "  USB serial device  ok\n" + Dev("ttyS0") +
          "  serial port  ok\n"
          "Note: brltty (pid 4242) is running; it takes USB serial adapters for braille displays. If an adapter "
          "vanishes or is busy: " +
          sudo +
          "apt remove brltty, then plug it in again.\n"
          "Warning: LPT1's device /dev/lp0: " +
          kMissingAdvice + "\n");
}

// The local server's raw queues are what a port can name as cups:QUEUE.
TEST_F(Devices, ListsTheRawQueuesOfThePrintServer) {
  kt7150::test::PrivateCups cups;
  if (!cups.Running()) GTEST_SKIP() << cups.Problem();
  cups.AddRawQueue("kt7150", 9100);
  ScopedEnv server("CUPS_SERVER", "127.0.0.1:" + std::to_string(cups.Port()));
  const Ran ran = Ports({"list", "--root", folder_.Path()});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(
      ran.out.find("\ncups:kt7150  raw CUPS queue, to socket://127.0.0.1:9100: a port set to cups:kt7150 "
                   "prints there\n"),
      std::string::npos)
      << ran.out;
}

// COM1's default device as the kernel's console: list, set and show say so.
TEST_F(Devices, TheKernelsConsoleIsNoPrinter) {
  const std::string console =
      "/dev/ttyS0 is the kernel's console: its messages, and maybe a login, share the line with the receipts; a "
      "printer needs a port of its own";
  for (const bool fromCmdline : {true, false}) {
    SCOPED_TRACE(fromCmdline ? "console= in /proc/cmdline" : "the console's active devices");
    folder_.Write("proc/cmdline", fromCmdline
                                      ? "BOOT_IMAGE=/vmlinuz console=tty0 console=ttyS0,115200n8 quiet\n"
                                      : "BOOT_IMAGE=/vmlinuz quiet\n");
    folder_.Write("sys/class/tty/console/active", fromCmdline ? "" : "tty0 ttyS0\n");
    Ran ran = Ports({"list", "--root", folder_.Path()});
    EXPECT_NE(ran.out.find(Dev("ttyS0") + "  serial port  the kernel's console\n    " + console + "\n"),
              std::string::npos)
        << ran.out;
    EXPECT_NE(ran.out.find("Warning: COM1's device " + console + "\n"), std::string::npos) << ran.out;
    ran = Ports({"show", "--root", folder_.Path()});
    EXPECT_NE(ran.out.find("default\n  ! " + console + "\n[COM1] baud"), std::string::npos) << ran.out;
  }
  const Ran ran = Ports({"set", "COM2", "/dev/ttyS0", "--root", folder_.Path()});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err, "kt7150-ports: warning: " + console + "\n");
}

// Whether the udev rule's ieee1284_id matches all take `id`, as udev reads
// them: alternatives split at "|", shell globs, trailing white space of
// the attribute left out.
bool UdevRuleGrants(const std::string& id) {
  std::string rule = kt7150::test::ReadFile(KT7150_UDEV_RULE);
  for (size_t at; (at = rule.find("\\\n")) != std::string::npos;) rule.erase(at, 2);
  const std::string value = id.substr(0, id.find_last_not_of(" \t\n") + 1);
  const std::string key = "ATTRS{ieee1284_id}==\"";
  std::istringstream lines(rule);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("TAG+=\"uaccess\"") == std::string::npos) continue;
    bool all = true;
    for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at)) {
      at += key.size();
      std::istringstream alternatives(line.substr(at, line.find('"', at) - at));
      bool any = false;
      for (std::string glob; std::getline(alternatives, glob, '|');)
        any = any || ::fnmatch(glob.c_str(), value.c_str(), 0) == 0;
      all = all && any;
    }
    if (all) return true;
  }
  return false;
}

// list names the printer exactly when the udev rule gives it to the
// desktop's user, for every way a printer may spell its ID.
TEST_F(Devices, ListAndTheUdevRuleReadAnIdAlike) {
  struct Case {
    const char* id;
    bool kt7150;
  };
  const Case cases[] = {
      {"MFG:TALVORIX;CMD:ESC/POS;MDL:KT7150;CLS:PRINTER;", true},
      {"MANUFACTURER:TALVORIX;COMMAND SET:ESC/POS;MODEL:KT7150;", true},
      {"MFG:TALVORIX;MODEL:KT7150;", true},
      {"MFG:TALVORIX;MDL:KT7150", true},
      {"MDL:KT7150;MFG:TALVORIX", true},
      {"MFG:TALVORIX; MDL:KT7150; CLS:PRINTER;", true},
      {"MFG:TALVORIX;MDL:KT7150;\n", true},
      {"MFG:TALVORIX;MDL:KT7150 ", true},
      {"MFG:TALVORIX;MDL:KT71500;", false},
      {"MFG:TALVORIX;MDL:KT715;", false},
      {"MFG:TALVORIXX;MDL:KT7150;", false},
      {"MFG:Acme;MDL:KT7150;", false},
      {"MFG:TALVORIX;DES:KT7150;", false},
      {"MFG:TALVORIX;", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    folder_.Write("sys/class/usbmisc/lp0/device/ieee1284_id", c.id);
    const Ran ran = Ports({"list", "--root", folder_.Path()});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out.find("/dev/usb/lp0  USB printer (TALVORIX KT7150)  ok\n") != std::string::npos,
              c.kt7150)
        << ran.out;
    EXPECT_EQ(UdevRuleGrants(c.id), c.kt7150);
  }
}

// A device's ID, a device's name and a program's name are anyone's to
// choose: none starts a line of its own or moves the cursor. A name too
// long to be a number is passed over.
TEST_F(Devices, ListEscapesWhatOthersName) {
  folder_.Write("sys/class/usbmisc/lp0/device/ieee1284_id", "MFG:\x1B[2J;MDL:KT\r7150;");
  folder_.Write("proc/4242/comm", "brl\x1B]0;tty\x07\n");
  folder_.Write("dev/lp18446744073709551616000", "");
  const Ran ran = Ports({"list", "--root", folder_.Path()});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  EXPECT_NE(ran.out.find("USB printer (\\x1b[2J KT\\r7150)  ok\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("    in use by brl\\x1b]0;tty\\x07 (pid 4242)\n"), std::string::npos) << ran.out;
  EXPECT_EQ(ran.out.find_first_of("\x1B\r\x07"), std::string::npos) << ran.out;
  EXPECT_EQ(ran.out.find("lp18446744073709551616000"), std::string::npos) << ran.out;
}

// The consoles, and the devices that swallow every byte, are warned of when
// set and never ready; status does not open them.
TEST_F(Devices, TheConsolesAndTheNullDevicesAreNoPrinters) {
  const std::string console =
      "its messages, and maybe a login, share the line with the receipts; a printer needs a port of its own";
  const std::string swallows = "takes every byte and prints none; a printer needs a port of its own";
  struct Case {
    const char* device;
    std::string warning;  // "" for none
  };
  const Case cases[] = {
      {"/dev/console", "/dev/console is the kernel's console: " + console},
      {"/dev/tty0", "/dev/tty0 is a virtual console: " + console},
      {"/dev/tty63", "/dev/tty63 is a virtual console: " + console},
      {"/dev/null", "/dev/null " + swallows},
      {"/dev/zero", "/dev/zero " + swallows},
      {"/dev/ptmx", "/dev/ptmx is no printer: each open of it makes a new pseudo-terminal"},
      {"/dev/tty64", ""},
      {"/dev/tty07", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    folder_.Write(std::string(c.device).substr(1), "");
    const Ran ran = Ports({"set", "COM2", c.device, "--root", folder_.Path()});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, c.warning.empty() ? "" : "kt7150-ports: warning: " + c.warning + "\n");
  }
  // The machine's own, found by their numbers, whatever the name.
  for (const char* device : {"/dev/null", "/dev/zero", "/dev/ptmx"}) {
    SCOPED_TRACE(device);
    folder_.Link("dev/swallower", device);
    ScopedEnv port("KT7150_COM1", folder_.Path() + "/dev/swallower");
    const Ran ran = Ports({"status", "COM1"});
    EXPECT_EQ(ran.status, 1) << ran.out;
    EXPECT_EQ(
        ran.out.rfind("COM1  not ready  " + folder_.Path() + "/dev/swallower is not a printer's port\n", 0),
        0u)
        << ran.out;
    fs::remove(folder_ / "dev/swallower");
  }
}

// Tests run as root, who opens everything: the row is read as nobody; test
// and status give the same way out.
TEST_F(Devices, SaysWhyTheUserMayNotOpenOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a device to another group and running as nobody needs root";
  const group* dialout = ::getgrnam("dialout");
  if (!dialout) GTEST_SKIP() << "this machine has no group dialout";
  if (const std::string closed = kt7150::test::ClosedToOthers(folder_.Path()); !closed.empty())
    GTEST_SKIP() << "nobody cannot get to the device tree: " << closed;
  ASSERT_EQ(::chown(modem_.Path().c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(::chmod(modem_.Path().c_str(), 0660), 0);
  const auto asNobody = [](std::vector<std::string> args) {
    args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                               KT7150_PORTS_EXECUTABLE});
    return kt7150::test::Run(std::move(args));
  };
  const std::string join =
      "join its group dialout: sudo usermod -aG dialout \"$USER\", then log out and in again\n";
  Ran ran = asNobody({"list", "--root", folder_.Path()});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.out.find(Dev("ttyACM0") + "  USB serial device  cannot open: Permission denied\n    " + join),
            std::string::npos)
      << ran.out;
  ScopedEnv com1("KT7150_COM1", modem_.Path());
  ran = asNobody({"status", "COM1", "--root", folder_.Path()});
  EXPECT_EQ(ran.out, "COM1  not ready  cannot open " + modem_.Path() + ": Permission denied\n    " + join);
  ran = asNobody({"test", "COM1", "--root", folder_.Path()});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("kt7150-ports: cannot open " + modem_.Path() + ": Permission denied\n" + join),
            std::string::npos)
      << ran.err;
}

// Its own settings file, a root of its own that has the machine's devices
// but not its settings, and no KT7150_ variable from outside.
class Tool : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory_symlink("/dev", root_.Path() + "/dev"); }

  std::string File() const { return config_.Path() + "/kt7150/ports.conf"; }

  // Every command reads the system's settings: under root_, unless the
  // test gives a root.
  Ran Ports(std::vector<std::string> args) const {
    if (std::find(args.begin(), args.end(), "--root") == args.end())
      args.insert(args.end(), {"--root", root_.Path()});
    return ::Ports(std::move(args));
  }

  TempFolder config_;
  TempFolder root_;
  ScopedEnv home_{"XDG_CONFIG_HOME", config_.Path()};
  ScopedEnv lpt_{"KT7150_LPT1", std::nullopt};
  ScopedEnv com1_{"KT7150_COM1", std::nullopt};
  ScopedEnv com2_{"KT7150_COM2", std::nullopt};
  ScopedEnv page_{"KT7150_CODEPAGE", std::nullopt};
};

// Every byte from 0x20 to 0xFF but DEL (a space in its place) in rows of 16
// under its hex value, titled with the code page and line in use, on the
// port's line.
TEST_F(Tool, TestReceiptOnAPseudoTerminal) {
  Pty com2;
  config_.Write("kt7150/ports.conf", "codepage=CP437\n[COM2]\ndevice=" + com2.Path() + "\nbaud=19200\n");
  const Ran ran = Ports({"test", "COM2"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  std::string expected =
      "\x1BP\x0E"
      "CODE PAGE TEST\r\n\x14"
      "CP437  COM2 19200 8N1\r\n\r\n"
      "    0 1 2 3 4 5 6 7 8 9 A B C D E F\r\n"
      "20    ! \" # $ % & ' ( ) * + , - . /\r\n";
  for (int row = 0x30; row <= 0xF0; row += 0x10) {
    expected += "0123456789ABCDEF"[row >> 4] + std::string("0 ");
    for (int b = row; b < row + 16; ++b)
      expected += std::string(" ") + (b == 0x7F ? ' ' : static_cast<char>(b));
    expected += "\r\n";
  }
  expected += "\r\n\x0C";
  EXPECT_EQ(com2.Received(expected.size()), expected);
  termios line = com2.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&line), B19200);
  // What the printer should show, to compare with the paper.
  EXPECT_NE(ran.out.find("80  \u00C7 \u00FC \u00E9 \u00E2"), std::string::npos) << ran.out;
}

// The trace's steps without their times: "open as COM1 in 0.1 ms" is
// "open as COM1"; each line must have the trace's form and subject.
std::vector<std::string> TracedSteps(const std::string& err, const std::string& subject) {
  static const std::regex line(R"(kt7150 [0-9]+\.[0-9]{6} ([^:]+): (.*?)( in [0-9]+\.[0-9] ms)?)");
  std::vector<std::string> steps;
  std::istringstream lines(err);
  for (std::string text; std::getline(lines, text);) {
    std::smatch m;
    if (!std::regex_match(text, m, line) || m[1] != subject) {
      ADD_FAILURE() << "not a trace line of " << subject << ": " << text;
      continue;
    }
    steps.push_back(m[2]);
  }
  return steps;
}

// With KT7150_DEBUG=1 each step on the port is a line on standard error, to
// send with a report; without it nothing is written there, and either way
// the receipt is the same.
TEST_F(Tool, TraceOfEachStepOnlyWhenAsked) {
  std::string receipts[2];
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "KT7150_DEBUG=1" : "no KT7150_DEBUG");
    ScopedEnv debug("KT7150_DEBUG", asked ? std::optional<std::string>("1") : std::nullopt);
    Pty com1;
    com1.StartReading();
    config_.Write("kt7150/ports.conf", "[COM1]\ndevice=" + com1.Path() + "\nbaud=19200\n");
    const Ran ran = Ports({"test", "COM1"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::string& received = receipts[asked];
    received = com1.ReceivedSoon();
    ASSERT_FALSE(received.empty());
    if (!asked) {
      EXPECT_EQ(ran.err, "");
      continue;
    }
    EXPECT_EQ(TracedSteps(ran.err, com1.Path()),
              (std::vector<std::string>{"configure 19200 8N1", "open as COM1",
                                        "write " + std::to_string(received.size()) + " bytes", "drain done",
                                        "finish with drain"}))
        << ran.err;
  }
  EXPECT_EQ(receipts[0], receipts[1]);
}

// A print server's answer to each request is in the trace, and so is the
// failure the user is shown.
TEST_F(Tool, TraceOfAPrintServersAnswers) {
  kt7150::test::PrivateCups cups;
  if (!cups.Running()) GTEST_SKIP() << cups.Problem();
  kt7150::test::LoopbackPrinter printer;
  cups.AddRawQueue("kt7150", printer.Port());
  const std::string server = "127.0.0.1:" + std::to_string(cups.Port());
  ScopedEnv debug("KT7150_DEBUG", "1");
  {
    ScopedEnv port("KT7150_LPT1", "cups:kt7150@" + server);
    const Ran ran = Ports({"test", "LPT1"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string ok = ": IPP successful-ok (successful-ok), HTTP error 0\n";
    for (const std::string& line :
         {"queue kt7150: create job" + ok,
          std::string("queue kt7150: start document: HTTP Continue, HTTP error 0\n"),
          "queue kt7150: finish document" + ok,
          "queue kt7150 at " + server + ": create a job on as LPT1 in "})
      EXPECT_NE(ran.err.find(line), std::string::npos) << line << "\n" << ran.err;
  }
  ScopedEnv port("KT7150_LPT1", "cups:nosuch@" + server);
  const Ran ran = Ports({"test", "LPT1"});
  EXPECT_EQ(ran.status, 1);
  for (const std::string& line :
       {std::string("queue nosuch: create job: IPP client-error-not-found (The printer or "
                    "class does not exist.), HTTP error 0\n"),
        "failed, 53: cannot create a job on queue nosuch at " + server})
    EXPECT_NE(ran.err.find(line), std::string::npos) << line << "\n" << ran.err;
}

// The trace's times count from the program's start, so that a wait before
// the first line shows: here a connection that waits for room in a
// printer's full queue, which the system tries again after a second.
TEST_F(Tool, TraceTimesCountFromTheProgramsStart) {
  kt7150::OwnedFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.Fd(), 0), 0);
  ASSERT_EQ(::getsockname(listener.Fd(), reinterpret_cast<sockaddr*>(&address), &size), 0);
  kt7150::OwnedFd filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(::connect(filler.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Room once the tool's first try has surely been turned away; then its receipt
  // is read to the end, as a printer does.
  std::thread printer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (int taken = 0; taken < 2; ++taken) {
      kt7150::OwnedFd connection(::accept4(listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC));
      if (taken == 0) continue;
      char buffer[4096];
      while (::read(connection.Fd(), buffer, sizeof buffer) > 0) {
      }
    }
  });
  ScopedEnv debug("KT7150_DEBUG", "1");
  ScopedEnv port("KT7150_LPT1", "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
  const Ran ran = Ports({"test", "LPT1"});
  // A tool that failed before it connected leaves the printer in accept:
  // shutting the listener wakes it.
  ::shutdown(listener.Fd(), SHUT_RDWR);
  printer.join();
  ASSERT_EQ(ran.status, 0) << ran.err;
  ASSERT_EQ(ran.err.rfind("kt7150 ", 0), 0u) << ran.err;
  EXPECT_GE(std::stod(ran.err.substr(7)), 0.9) << ran.err;
}

TEST_F(Tool, SetWritesTheFileAndShowSaysWhereEachValueComesFrom) {
  Ran ran = Ports({"set", "COM1", "/dev/ttyUSB0", "baud=19200", "flow=xonxoff"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.out.find(Row("[COM1] baud", "19200", "user's file")), std::string::npos) << ran.out;
  ran = Ports({"set", "LPT1", "/dev/usb/lp0"});
  EXPECT_EQ(ran.status, 0) << ran.err;

  ScopedEnv device("KT7150_COM1", "/dev/pts/9");
  // A UTF-8 locale is no 8-bit page: its language's stands in, and show
  // says so.
  ScopedEnv locale("LC_ALL", "zh_TW.UTF-8");
  ran = Ports({"show"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  for (const std::string& row :
       {Row("codepage", "BIG5", "default: from the locale zh_TW.UTF-8, Windows' page for its language"),
        Row("[LPT1] device", "/dev/usb/lp0", "user's file"),
        Row("[COM1] device", "/dev/pts/9", "environment: KT7150_COM1"),
        Row("[COM1] baud", "19200", "user's file"), Row("[COM1] flow", "xonxoff", "user's file"),
        Row("[COM2] baud", "9600", "default")})
    EXPECT_NE(ran.out.find(row), std::string::npos) << row << " in\n" << ran.out;
  EXPECT_EQ(ran.out.rfind(
                "User's file: " + File() + "\nSystem's file: " + root_.Path() + "/etc/kt7150/ports.conf", 0),
            0u)
      << ran.out;
}

TEST_F(Tool, RefusalsAndUsage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the start of what it says
  };
  const Case cases[] = {
      {{"set", "COM1", "/dev/ttyUSB0", "baud=96000"},
       1,
       "kt7150-ports: " + File() + ": [COM1] baud=96000 is not valid; accepted: 300, 600,"},
      {{"set", "LPT1", "/dev/usb/lp0", "parity=even"},
       1,
       "kt7150-ports: " + File() + ": [LPT1] parity is not a setting; LPT1 takes device"},
      {{"set", "COM3", "/dev/ttyS2"}, 2, "kt7150-ports: no port COM3; the ports are LPT1, COM1 and COM2"},
      {{"set", "codepage", "NO-SUCH-PAGE"},
       1,
       "kt7150-ports: " + File() + ": codepage=NO-SUCH-PAGE is not valid ("},
      {{"set", "COM1"},
       2,
       "kt7150-ports: \"set COM1\" is not a command: set [--system] PORT DEVICE [KEY=VALUE ...] or set [--system] codepage NAME"},
      {{"set", "COM1", "/dev/ttyUSB0", "baud"}, 2, "kt7150-ports: \"baud\" is not KEY=VALUE"},
      {{"test", "com1"}, 2, "kt7150-ports: no port com1"},
      {{"list", "extra"}, 2, "kt7150-ports: \"list extra\" is not a command"},
      {{"show", "--system"}, 2, "kt7150-ports: --system goes with set only"},
      {{"set", "LPT1", "lp0"},
       2,
       "kt7150-ports: lp0 is a relative path: it would be opened in whatever folder the program starts in; give "
       "the whole path, e.g. /dev/ttyUSB0"},
      {{"--frobnicate"}, 2, "kt7150-ports: Unknown option 'frobnicate'."},
      {{}, 2, "kt7150-ports: no command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const Ran ran = Ports(c.args);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.err.rfind(c.err, 0), 0u) << ran.err;
  }
  EXPECT_FALSE(fs::exists(File())) << "nothing refused was written";
  // The help offers what works, and no option for tests.
  const Ran help = Ports({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--system"), std::string::npos) << help.out;
  for (const char* hidden : {"--help-all", "--root"})
    EXPECT_EQ(help.out.find(hidden), std::string::npos) << help.out;
  EXPECT_EQ(Ports({"--help-all"}).status, 2);
}

// set never fails after writing: beside a refused value it writes nothing,
// and the file keeps its comments.
TEST_F(Tool, SetBesideAnInvalidValueWritesNothing) {
  const std::string file = "; the printer by the till\n[COM1]\nbaud=96000\n";
  config_.Write("kt7150/ports.conf", file);
  const Ran ran = Ports({"set", "LPT1", "/dev/usb/lp0"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(
      ran.err.rfind("kt7150-ports: " + File() + ": [COM1] baud=96000 is not valid; accepted: 300, 600,", 0),
      0u)
      << ran.err;
  EXPECT_NE(ran.err.find("(nothing was written: mend that value first)\n"), std::string::npos) << ran.err;
  EXPECT_EQ(ran.out, "");
  std::ifstream in(File(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), file);
}

// A write the system refuses says why. A file size limit of 0 fails every
// write to a file as a full disk does, with the signal it sends ignored;
// what the tool says goes through a pipe, which the limit leaves alone.
TEST_F(Tool, AWriteThatFailsSaysWhy) {
  if (kt7150::test::Run({"prlimit", "--version"}).status != 0) GTEST_SKIP() << "prlimit is not installed";
  config_.Write("kt7150/ports.conf", "[COM1]\nbaud=19200\n");
  const Ran ran = kt7150::test::Run(
      {"sh", "-c",
       "trap '' XFSZ; said=$(prlimit --fsize=0 \"$0\" set LPT1 /dev/usb/lp0 --root \"$1\" 2>&1 >/dev/null); "
       "status=$?; echo \"$said\" >&2; exit $status",
       KT7150_PORTS_EXECUTABLE, root_.Path()});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "kt7150-ports: cannot write " + File() + ": File too large\n");
  std::ifstream in(File(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[COM1]\nbaud=19200\n");
}

// A machine's file for every account: set --system writes it, show names
// the file each value comes from, and the user's own wins.
TEST_F(Tool, SetSystemWritesTheFileOfEveryAccount) {
  TempFolder root;
  const std::string system = root.Path() + "/etc/kt7150/ports.conf";
  Ran ran = Ports({"set", "--system", "COM1", "/dev/ttyUSB0", "baud=19200", "--root", root.Path()});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(kt7150::test::ReadFile(system), "[COM1]\nbaud=19200\ndevice=/dev/ttyUSB0\n");
  EXPECT_FALSE(fs::exists(File()));
  ran = Ports({"set", "COM1", "/dev/ttyUSB1", "--root", root.Path()});
  EXPECT_EQ(ran.status, 0) << ran.err;
  ran = Ports({"show", "--root", root.Path()});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out.rfind("User's file: " + File() + "\nSystem's file: " + system + "\n", 0), 0u) << ran.out;
  for (const std::string& row :
       {Row("[COM1] device", "/dev/ttyUSB1", "user's file"), Row("[COM1] baud", "19200", "system's file"),
        Row("[COM2] baud", "9600", "default")})
    EXPECT_NE(ran.out.find(row), std::string::npos) << row << " in\n" << ran.out;
  ran = Ports({"set", "--system", "COM1", "/dev/ttyUSB2", "--root", root.Path()});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(
      ran.out.find("Note: your own file sets [COM1] device too, and wins over the system's file for you.\n"),
      std::string::npos)
      << ran.out;
  // The same checks as the user's.
  ran = Ports({"set", "--system", "COM1", "/dev/ttyUSB0", "parity=EVEN", "--root", root.Path()});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err.rfind("kt7150-ports: " + system + ": [COM1] parity=EVEN is not valid", 0), 0u) << ran.err;
  EXPECT_EQ(Ports({"show", "--system"}).status, 2);
  // Root's to write: another user is told why, and how.
  if (::geteuid() != 0) return;
  fs::permissions(root.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  ran = kt7150::test::Run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                           KT7150_PORTS_EXECUTABLE, "set", "--system", "COM1", "/dev/ttyUSB0", "--root",
                           root.Path()});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(
      ran.err.find("Permission denied\n(the system's file is root's to write: sudo kt7150-ports set --system "
                   "...)\n"),
      std::string::npos)
      << ran.err;
}

// A lock that another program keeps for ever: set says once what it waits
// for and whom, then gives up; a folder where QSettings keeps its own lock
// file fails at once.
TEST_F(Tool, ALockHeldForEverFailsTheSetNamingItsHolder) {
  const std::string lock = config_.Path() + "/kt7150/ports.lock";
  config_.Write("kt7150/ports.lock", "");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  kt7150::test::ChildProcess holder([&] {
    ::close(ready[0]);
    const int fd = ::open(lock.c_str(), O_RDWR);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 1;
    (void)!::write(ready[1], "x", 1);
    ::pause();
    return 0;
  });
  ::close(ready[1]);
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  Ran ran = Ports({"set", "LPT1", "/dev/usb/lp0"});
  EXPECT_EQ(ran.status, 1);
  const std::string who = "pid " + std::to_string(holder.Pid()) + " (";
  EXPECT_EQ(ran.err.rfind("kt7150-ports: waiting for " + lock + ", which " + who, 0), 0u) << ran.err;
  EXPECT_NE(ran.err.find(" holds (at most 5 s)\nkt7150-ports: cannot write " + File() + ": cannot lock " +
                         lock + ": " + who),
            std::string::npos)
      << ran.err;
  EXPECT_NE(ran.err.find(" has held it for 5 s; once that program ends, set again\n"), std::string::npos)
      << ran.err;
  EXPECT_FALSE(fs::exists(File()));
  holder.Signal(SIGKILL);
  holder.Wait();

  fs::create_directories(File() + ".lock");
  ran = Ports({"set", "LPT1", "/dev/usb/lp0"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err,
            "kt7150-ports: cannot write " + File() + ": " + File() + ".lock is a folder; remove it\n");
  fs::remove(File() + ".lock");
  EXPECT_EQ(Ports({"set", "LPT1", "/dev/usb/lp0"}).status, 0);
}

// A value cannot fake a line of show: control characters are escaped, each
// key keeps one line.
TEST_F(Tool, ShowEscapesControlCharacters) {
  config_.Write("kt7150/ports.conf", "[COM1]\ndevice=\"/dev/a\\n[LPT1] device     /dev/lp0\"\n");
  ScopedEnv device("KT7150_COM2", "/dev/b\t\x1B[2J\\c");
  const Ran ran = Ports({"show"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  for (const char* row : {"[COM1] device     /dev/a\\n[LPT1] device     /dev/lp0  user's file\n",
                          "[COM2] device     /dev/b\\t\\x1b[2J\\\\c        environment: KT7150_COM2\n",
                          "[LPT1] device     /dev/lp0                  default\n"})
    EXPECT_NE(ran.out.find(row), std::string::npos) << row << " in\n" << ran.out;
  // The two files, then 14 keys, each but the last maybe followed by one
  // warning.
  int lines = 0;
  std::istringstream rows(ran.out);
  for (std::string row; std::getline(rows, row);)
    if (row.rfind("  ! ", 0) != 0)
      ++lines;
    else
      EXPECT_EQ(row.find_first_of("\t\x1b"), std::string::npos) << row;
  EXPECT_EQ(lines, 16) << ran.out;
}

TEST_F(Tool, TestOnADeviceThatCannotBeOpenedSaysWhy) {
  ScopedEnv device("KT7150_LPT1", "/nonexistent-kt7150/lp0");
  const Ran ran = Ports({"test", "LPT1"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "kt7150-ports: cannot open /nonexistent-kt7150/lp0: No such file or directory\n" +
                         kMissingAdvice + "\n");
}

// A network printer that takes connections, one that refuses them, a
// pseudo-terminal and a missing device; nothing reaches any of them.
TEST_F(Tool, StatusSaysWhetherEachPrinterIsThere) {
  kt7150::test::LoopbackPrinter printer;
  const std::string refused = "127.0.0.1:" + std::to_string(kt7150::test::ClosedPort());
  Pty com2;
  config_.Write("kt7150/ports.conf", "[LPT1]\ndevice=tcp://127.0.0.1:" + std::to_string(printer.Port()) +
                                         "\n[COM1]\ndevice=tcp://" + refused +
                                         "\n[COM2]\ndevice=" + com2.Path() + "\n");
  Ran ran = Ports({"status"});
  EXPECT_EQ(ran.status, 1) << ran.err;
  EXPECT_EQ(
      ran.out,
      "LPT1  ready  connects to 127.0.0.1:" + std::to_string(printer.Port()) +
          "\n"
          "COM1  not ready  cannot connect to " +
          refused +
          ": Connection refused\n"
          "    nothing takes connections on that port: is the printer switched on, and is its raw port 9100 "
          "(tcp://HOST:9100)?\n"
          "COM2  ready  " +
          com2.Path() +
          " opens; it has no status lines to read\n"
          "    " +
          com2.Path() +
          " is a pseudo-terminal: once its terminal closes, the number goes to the next "
          "terminal opened\n");
  ran = Ports({"status", "LPT1"});
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(ran.out.rfind("LPT1  ready", 0), 0u) << ran.out;
  EXPECT_EQ(printer.Streams(2), (std::vector<std::string>{"", ""})) << "connected and closed, nothing sent";
  EXPECT_EQ(com2.ReceivedSoon(), "");

  ScopedEnv missing("KT7150_COM2", "/nonexistent-kt7150/ttyUSB0");
  ran = Ports({"status", "COM2"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out,
            "COM2  not ready  cannot open /nonexistent-kt7150/ttyUSB0: No such file or directory\n"
            "    no such device here: kt7150-ports list shows the devices that may be the printer, "
            "kt7150-ports set PORT DEVICE picks one\n");
  EXPECT_EQ(Ports({"status", "COM3"}).status, 2);

  // The same pseudo-terminal as the kernel's console is no printer's.
  TempFolder root;
  root.Write("proc/cmdline", "console=" + com2.Path().substr(5) + ",115200\n");
  ran = Ports({"status", "LPT1", "--root", root.Path()});
  EXPECT_EQ(ran.status, 0) << ran.out;
  ScopedEnv console("KT7150_COM2", com2.Path());
  ran = Ports({"status", "COM2", "--root", root.Path()});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out, "COM2  not ready  " + com2.Path() + " is not a printer's port\n    " + com2.Path() +
                         " is the kernel's console: its messages, and maybe a login, share the line with the "
                         "receipts; a printer needs a port of its own\n");
}

// A script reads the worst answer: 0 every port asked about ready, 1 one
// not ready, 2 one that could not be asked.
TEST_F(Tool, StatusExitsWithTheWorstAnswer) {
  Pty lpt1;
  const std::string down = "127.0.0.1:" + std::to_string(kt7150::test::ClosedPort());
  config_.Write("kt7150/ports.conf",
                "[LPT1]\ndevice=" + lpt1.Path() +
                    "\n[COM1]\ndevice=/nonexistent-kt7150/ttyUSB0\n[COM2]\ndevice=cups:kt7150@" + down +
                    "\n");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"status", "LPT1"}, 0}, {{"status", "COM1"}, 1}, {{"status", "COM2"}, 2}, {{"status"}, 2}};
  for (const Case& c : cases) {
    const Ran ran = Ports(c.args);
    SCOPED_TRACE(ran.out);
    EXPECT_EQ(ran.status, c.status) << ran.err;
  }

  // A setting refused answers for no port.
  for (const char* file : {"[COM1]\nbaud=96000\n", "[LPT1]\ndevice=tcp:/printer\n"}) {
    config_.Write("kt7150/ports.conf", file);
    const Ran refused = Ports({"status", "LPT1"});
    EXPECT_EQ(refused.status, 2) << file;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.rfind("kt7150-ports: " + File() + ": [", 0), 0u) << refused.err;
  }
}

// A raw queue of a private server as it is ready, stopped with a message,
// refusing jobs, and a queue that is not there.
TEST_F(Tool, StatusOfACupsQueue) {
  kt7150::test::PrivateCups cups;
  if (!cups.Running()) GTEST_SKIP() << cups.Problem();
  kt7150::test::LoopbackPrinter printer;
  cups.AddRawQueue("kt7150", printer.Port());
  const std::string server = "127.0.0.1:" + std::to_string(cups.Port());
  ScopedEnv at("CUPS_SERVER", server);
  const std::string device = "device socket://127.0.0.1:" + std::to_string(printer.Port());
  auto admin = [&](const std::string& command) {
    ASSERT_EQ(std::system(("PATH=\"$PATH:/usr/sbin\" " + command).c_str()), 0) << command;
  };
  struct Case {
    std::string name;
    std::string command;  // run on the queue first
    std::string queue;
    int status;
    std::string out;
  };
  const std::string queue = "queue kt7150 at " + server + ": ";
  const Case cases[] = {
      {"ready", "", "kt7150", 0,
       "LPT1  ready  " + queue + "idle, accepting jobs, 0 jobs waiting, " + device + "\n"},
      {"stopped", "cupsdisable -h " + server + " -r \"paper jam\" kt7150", "kt7150", 1,
       "LPT1  not ready  " + queue + "stopped (paper jam), accepting jobs, 0 jobs waiting, " + device +
           "\n    cupsenable kt7150 starts it again\n"},
      {"rejecting", "cupsenable -h " + server + " kt7150 && cupsreject -h " + server + " -r full kt7150",
       "kt7150", 1,
       "LPT1  not ready  " + queue + "idle (full), not accepting jobs, 0 jobs waiting, " + device +
           "\n    cupsaccept kt7150 lets it take jobs again\n"},
      {"unknown", "", "nosuch", 1,
       "LPT1  not ready  queue nosuch at " + server +
           ": The printer or class does not exist.\n"
           "    lpstat -p lists the queues of the print server; the port takes one as cups:QUEUE\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.command.empty()) admin(c.command);
    ScopedEnv port("KT7150_LPT1", "cups:" + c.queue);
    const Ran ran = Ports({"status", "LPT1"});
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_EQ(ran.out, c.out);
  }
  EXPECT_TRUE(cups.JobStates("kt7150").empty()) << "status made a job";

  const std::string down = "127.0.0.1:" + std::to_string(kt7150::test::ClosedPort());
  ScopedEnv port("KT7150_LPT1", "cups:kt7150@" + down);
  const Ran ran = Ports({"status", "LPT1"});
  EXPECT_EQ(ran.status, 2) << "could not be asked";
  EXPECT_EQ(ran.out.rfind("LPT1  not ready  cannot ask about queue kt7150 at " + down +
                              ": the print server cannot be reached (",
                          0),
            0u)
      << ran.out;
  EXPECT_TRUE(ran.out.ends_with(
      "\n    the print server is not running or cannot be reached: lpstat -r says whether it runs\n"))
      << ran.out;
}

// A pseudo-terminal is set with a warning, and show marks it and any value
// a job would refuse; the code page is set at the top of the file.
TEST_F(Tool, ShowMarksWhatAJobWouldNotPrintOn) {
  TempFolder root;
  root.Write("dev/ttyUSB0", "");
  Ran ran = Ports({"set", "COM2", "/dev/pts/7", "--root", root.Path()});
  EXPECT_EQ(ran.status, 0) << ran.err;
  const std::string pts =
      "/dev/pts/7 is a pseudo-terminal: once its terminal closes, the number goes to the next terminal opened";
  EXPECT_EQ(ran.err, "kt7150-ports: warning: " + pts + "\n");
  ran = Ports({"set", "codepage", "CP437"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.out.find(Row("codepage", "CP437", "user's file")), std::string::npos) << ran.out;
  ran = Ports({"set", "COM1", "/dev/ttyUSB0", "--root", root.Path()});
  EXPECT_EQ(ran.err, "");

  ScopedEnv page("KT7150_CODEPAGE", "NO-SUCH-PAGE");
  ScopedEnv lpt("KT7150_LPT1", "tcp:/printer");
  ran = Ports({"show", "--root", root.Path()});
  EXPECT_EQ(ran.status, 0) << ran.err;
  for (const std::string& row :
       {Row("codepage", "NO-SUCH-PAGE", "environment: KT7150_CODEPAGE") + "  ! not valid, a job refuses it: ",
        Row("[LPT1] device", "tcp:/printer", "environment: KT7150_LPT1") + "  ! not valid: ",
        Row("[COM1] device", "/dev/ttyUSB0", "user's file") + "[COM1] baud",
        Row("[COM2] device", "/dev/pts/7", "user's file") + "  ! " + pts + "\n"})
    EXPECT_NE(ran.out.find(row), std::string::npos) << row << " in\n" << ran.out;
  std::ifstream in(File());
  const std::string file((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(file.find("[General]\ncodepage=CP437\n"), std::string::npos) << file;
}

}  // namespace
