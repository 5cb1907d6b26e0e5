// SPDX-License-Identifier: MIT
// kt7150-print as a script runs it: on a pseudo-terminal, a FIFO and a
// network printer on loopback, from files and from standard input.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/device_io.h"
#include "core/version.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/test_support.h"

namespace {

using kt7150::test::LoopbackPrinter;
using kt7150::test::Pty;
using kt7150::test::Ran;
using kt7150::test::ScopedEnv;
using kt7150::test::TempFolder;

Ran Print(std::vector<std::string> args) {
  args.insert(args.begin(), KT7150_PRINT_EXECUTABLE);
  return kt7150::test::Run(std::move(args));
}

std::string Tcp(const LoopbackPrinter& printer) {
  return "tcp://127.0.0.1:" + std::to_string(printer.Port());
}

class PrintTool : public ::testing::Test {
 protected:
  std::string Text(const std::string& name, const std::string& text) const {
    files_.Write(name, text);
    return files_.Path() + "/" + name;
  }

  TempFolder files_;
  TempFolder config_;
  ScopedEnv home_{"XDG_CONFIG_HOME", config_.Path()};
  ScopedEnv lpt_{"KT7150_LPT1", std::nullopt};
  ScopedEnv com1_{"KT7150_COM1", std::nullopt};
  ScopedEnv com2_{"KT7150_COM2", std::nullopt};
  ScopedEnv page_{"KT7150_CODEPAGE", std::nullopt};
  ScopedEnv locale_{"LC_ALL", "C.UTF-8"};
};

// The port's device, line and code page come from the settings file, as the
// windows' do; the text goes in the code page with CR LF line ends.
TEST_F(PrintTool, PrintsOnAPseudoTerminalWithThePortsLine) {
  Pty com1;
  config_.Write("kt7150/ports.conf", "codepage=CP437\n[COM1]\ndevice=" + com1.Path() + "\nbaud=19200\n");
  const Ran ran = Print({"-p", "COM1", "--cpi", "15", Text("r.txt", "caf\u00E9\n\x0ETOTAL\x14\n")});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  const std::string expected =
      "\x1BM"
      "caf\x82\r\n\x0ETOTAL\x14\r\n\x0C";
  EXPECT_EQ(com1.Received(expected.size()), expected);
  termios line = com1.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&line), B19200);
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_oflag & OPOST, 0u) << "sent raw";
}

// LPT1 may name a FIFO: a program reading it stands for the printer.
TEST_F(PrintTool, PrintsIntoAFifo) {
  const std::string fifo = files_.Path() + "/lp0";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const kt7150::OwnedFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader.IsOpen());
  ScopedEnv lpt("KT7150_LPT1", fifo);
  const Ran ran = Print({"--receipt", Text("r.txt", "1. SODA POP\n")});
  ASSERT_EQ(ran.status, 0) << ran.err;
  char buffer[4096];
  const ssize_t n = ::read(reader.Fd(), buffer, sizeof buffer);
  const std::string got(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
  // The windows' receipt at 12 cpi, dated now: only its frame is fixed.
  EXPECT_TRUE(got.starts_with("\x07\x1BP\x0ETALVORIX KT7150\r\n\x14\r\n\x1B-1DATE : ")) << got;
  EXPECT_TRUE(
      got.ends_with("\x1B-0"
                    "1. SODA POP\r\n\r\n\x0E-- Thank You --\r\n\x14\x0C"))
      << got;
}

// Each file is one receipt, one connection each, in order; a printer that
// reads everything and closes has printed it.
TEST_F(PrintTool, SeveralFilesAreSeveralReceipts) {
  LoopbackPrinter printer;
  ScopedEnv lpt("KT7150_LPT1", Tcp(printer));
  const Ran ran = Print({Text("a.txt", "A"), Text("b.txt", "B\r\n"), "--raw"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(printer.Streams(2), (std::vector<std::string>{"A", "B\r\n"}));
}

TEST_F(PrintTool, ReadsStandardInput) {
  LoopbackPrinter printer;
  ScopedEnv lpt("KT7150_LPT1", Tcp(printer));
  for (const std::vector<std::string>& operands : {std::vector<std::string>{}, {"-"}}) {
    std::vector<std::string> args = {"/bin/sh", "-c", "printf 'A\\nB' | exec \"$@\"", "sh",
                                     KT7150_PRINT_EXECUTABLE};
    args.insert(args.end(), operands.begin(), operands.end());
    const Ran ran = kt7150::test::Run(args);
    ASSERT_EQ(ran.status, 0) << ran.err;
  }
  EXPECT_EQ(printer.Streams(2), std::vector<std::string>(2, "\x1BPA\r\nB\r\n\x0C"));
}

// A printer that drops the connection has not printed the receipt: exit 1,
// saying where and why, and the receipts after it are not sent.
TEST_F(PrintTool, APrinterThatDropsTheConnectionFailsTheRun) {
  LoopbackPrinter printer(LoopbackPrinter::Behaviour::ClosesAtOnce);
  ScopedEnv lpt("KT7150_LPT1", Tcp(printer));
  const Ran ran = Print({Text("a.txt", std::string(200000, 'x')), Text("b.txt", "B")});
  EXPECT_EQ(ran.status, 1);
  const std::string at = "127.0.0.1:" + std::to_string(printer.Port());
  EXPECT_NE(ran.err.find("a.txt: LPT1: cannot "), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find(at + ": the printer dropped the connection before taking the whole receipt"),
            std::string::npos)
      << ran.err;
  EXPECT_NE(ran.err.find("kt7150-print: 1 receipt after it not sent\n"), std::string::npos) << ran.err;
}

// A device that is not there is named with the reason and the way out, as
// kt7150-ports says it; a file that cannot be read stops the run before
// anything is sent.
TEST_F(PrintTool, FailuresNameTheDeviceAndTheWayOut) {
  ScopedEnv lpt("KT7150_LPT1", "/nonexistent-kt7150/lp0");
  const Ran missing = Print({Text("a.txt", "A")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "kt7150-print: " + files_.Path() +
                             "/a.txt: LPT1: cannot open /nonexistent-kt7150/lp0: No such file or directory; "
                             "nothing was sent\n"
                             "    no such device here: kt7150-ports list shows the devices that may be the "
                             "printer, kt7150-ports set PORT DEVICE picks one\n");

  LoopbackPrinter printer;
  ScopedEnv tcp("KT7150_LPT1", Tcp(printer));
  const Ran unreadable = Print({Text("a.txt", "A"), files_.Path() + "/none.txt"});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.err, "kt7150-print: cannot read " + files_.Path() +
                                "/none.txt: No such file or directory; nothing was sent\n");
  EXPECT_TRUE(printer.Streams(1, std::chrono::milliseconds(300)).empty());
}

// Characters the code page lacks go as "?", counted once per receipt.
TEST_F(PrintTool, SaysWhatTheCodePageLacks) {
  LoopbackPrinter printer;
  ScopedEnv lpt("KT7150_LPT1", Tcp(printer));
  ScopedEnv page("KT7150_CODEPAGE", "CP437");
  const std::string file = Text("a.txt", "ok\nab\u20AC \u65E5\n");
  const Ran ran = Print({file});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err,
            "kt7150-print: " + file +
                ": 2 characters not in code page CP437, sent as \"?\"; the first at line 2, column 3\n");
  EXPECT_EQ(printer.Streams(1), std::vector<std::string>{"\x1BPok\r\nab? ?\r\n\x0C"});
}

// A usage error sends nothing and exits 2.
TEST_F(PrintTool, UsageErrors) {
  LoopbackPrinter printer;
  ScopedEnv lpt("KT7150_LPT1", Tcp(printer));
  const std::string file = Text("a.txt", "A");
  const std::vector<std::vector<std::string>> cases = {{"--cpi", "10", file}, {"-p", "COM3", file},
                                                       {"-p", "com1", file},  {"--receipt", "--raw", file},
                                                       {"--nosuch", file},    {"--cpi"}};
  for (const std::vector<std::string>& args : cases) {
    const Ran ran = Print(args);
    EXPECT_EQ(ran.status, 2) << args[0] << " " << args[1];
    EXPECT_TRUE(ran.err.starts_with("kt7150-print: ")) << ran.err;
  }
  EXPECT_TRUE(printer.Streams(1, std::chrono::milliseconds(300)).empty());
}

TEST_F(PrintTool, HelpAndVersion) {
  const Ran help = Print({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--receipt"), std::string::npos) << help.out;
  const Ran version = Print({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("kt7150-print ") + kt7150::kVersion + "\n");
}

}  // namespace
