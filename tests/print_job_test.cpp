// SPDX-License-Identifier: MIT
#include "core/print_job.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/test_support.h"

namespace kt7150 {
namespace {

using test::Noon;
using test::ScopedEnv;

// Every call the job makes on window and devices, in order, in one log.
using Log = std::vector<std::string>;

// A device whose steps can be told to fail; it records what it was asked.
class FakeDevice {
 public:
  // Every fake in a test shares one log, so the device keeps only a pointer to it; this is also
  // what lets tests reassign a fresh FakeDevice over the fixture's member.
  explicit FakeDevice(Log& log) : log_(&log) {}
  // Steps: "open", "write1".."write9", "close", "port"; "*" fails every step
  // after a failed open, as a real device that never opened does.
  std::set<std::string> failing;
  // True only after an "open" step succeeded; it is cleared on every "close", so the "*" rule and
  // the fakes' IsOpen/PortOpen follow it.
  bool open = false;
  // One counter for serial and parallel writes names the steps "write1", "write2" and so on; tests
  // reset it to zero before each job so the names start again at write1.
  int writes = 0;

  // The entry is logged before deciding to throw, so a failed step still appears in the log. The
  // error number is 100 plus the log size after that push: with the caption at entry 1 and "port
  // 2" at entry 2, a failing port step throws #102.
  void Step(const std::string& step, const std::string& entry) {
    log_->push_back(entry);
    // A step fails if it is named in the set, or if "*" is present, the device is not open and the
    // step is anything but "open".
    bool fails = failing.count(step) || (failing.count("*") && !open && step != "open");
    // Closing clears the open state before any throw, so even a failing close leaves the device
    // closed.
    if (step == "close") open = false;
    if (fails)
      throw ChannelError({100 + static_cast<int32_t>(log_->size()), "Fake", step + " failed", "", 0});
    // Open is recorded only after the failure check, so a failed open leaves the device closed and
    // "*" keeps failing later steps.
    if (step == "open") open = true;
  }

 private:
  Log* log_;
};

// Each serial control call becomes a device step in the shared log. The port number starts at 1.
class FakeSerial final : public SerialControl {
 public:
  explicit FakeSerial(FakeDevice& device) : device_(device) {}
  int16_t CommPort() const override { return port_; }
  // The "port" step is logged and may fail first. Setting a port while the device is open is then
  // refused with #8005 and the old port kept.
  void SetCommPort(int16_t port) override {
    device_.Step("port", "port " + std::to_string(port));
    if (device_.open) throw ChannelError({8005, "Fake", "port already open", "", 0});
    port_ = port;
  }
  bool PortOpen() const override { return device_.open; }
  // Opening and closing are one setter; true maps to the "open" step and false to "close".
  void SetPortOpen(bool open) override {
    device_.Step(open ? "open" : "close", open ? "serial open" : "serial close");
  }
  void Output(std::string_view bytes) override {
    device_.Step("write" + std::to_string(++device_.writes), "write " + std::string(bytes));
  }
  // Stored but not logged, so a test can check which line settings the job handed to the serial
  // control.
  void SetPorts(const PortSettings& p) override { ports = p; }

  PortSettings ports;

 private:
  FakeDevice& device_;
  int16_t port_ = 1;
};

// The open entry records access as " rw" or " w" and appends the device path unless it is
// "/dev/lp0", so jobs on the default path log just the port name and access.
class FakeParallel final : public Channel {
 public:
  FakeParallel(FakeDevice& device, std::string name, ParallelAccess access, std::string path)
      : device_(device), name_(std::move(name)), access_(access), path_(std::move(path)) {}
  void Open() override {
    device_.Step("open", "parallel open " + name_ + (access_ == ParallelAccess::ReadWrite ? " rw" : " w") +
                             (path_ == "/dev/lp0" ? "" : " " + path_));
  }
  void Write(std::string_view bytes) override {
    device_.Step("write" + std::to_string(++device_.writes), "write " + std::string(bytes));
  }
  void Close() override { device_.Step("close", "parallel close"); }
  bool IsOpen() const override { return device_.open; }

 private:
  FakeDevice& device_;
  std::string name_;
  ParallelAccess access_;
  std::string path_;
};

// Caption changes and messages go into the same log as device steps, so a test can check where the
// caption restore and the message fall relative to the close.
class FakeWindow final : public WindowAccess {
 public:
  FakeWindow(Log& log, SerialControl& serial) : log_(log), serial_(serial) {}
  std::string caption = "KT7150 Print Demo Program";
  std::string port = "COM1";
  std::string body = "1. SODA POP\r\n";

  std::string Caption() const override { return caption; }
  void SetCaption(const std::string& text) override {
    caption = text;
    log_.push_back("caption " + text);
  }
  std::string PortText() const override { return port; }
  std::string BodyText() const override { return body; }
  // The log gets "text|title" only; the whole Message, details included, is kept in messages for
  // tests that check the details.
  void ShowMessage(const Message& m) override {
    log_.push_back("message " + m.text + "|" + m.title);
    messages.push_back(m);
  }
  std::vector<Message> messages;
  SerialControl& Serial() override { return serial_; }

 private:
  Log& log_;
  SerialControl& serial_;
};

// The members are declared in dependency order: log_ before device_, device_ before serial_,
// serial_ before window_, since each later one holds a reference to an earlier one.
class PrintJob : public ::testing::Test {
 protected:
  // Each call builds fresh devices: the Noon clock, a parallel factory that makes a FakeParallel
  // on the lpt1 path of the settings it is given, and a settings reader that counts its calls and
  // throws settingsFailure_ when that is set.
  void Print(const Behaviour& behaviour, char pitch = kPitch12) {
    JobDevices devices{Noon,
                       [this](const std::string& name, ParallelAccess access, const PortSettings& ports) {
                         return std::make_unique<FakeParallel>(device_, name, access, ports.lpt1.device);
                       },
                       [this] {
                         ++settingsReads_;
                         if (!settingsFailure_.empty()) throw std::runtime_error(settingsFailure_);
                         return settings_;
                       }};
    PrintReceipt(behaviour, pitch, window_, devices);
  }
  // The writes the job must make, from the stream builder with the same clock.
  Log Writes(const Behaviour& behaviour, bool serial, char pitch = kPitch12) {
    auto build = serial ? BuildSerialStream : BuildParallelStream;
    Log writes;
    for (const Piece& p : build(pitch, window_.body, behaviour, Noon, CodePage("WINDOWS-1252")))
      writes.push_back("write " + WireBytes(p));
    return writes;
  }
  static Log Concat(std::initializer_list<Log> parts) {
    Log all;
    for (const Log& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }

  // Sets KT7150_CODEPAGE to the page that Writes encodes with, for the whole test.
  ScopedEnv codePage_{"KT7150_CODEPAGE", "WINDOWS-1252"};
  PortSettings settings_;
  std::string settingsFailure_;
  int settingsReads_ = 0;
  Log log_;
  FakeDevice device_{log_};
  FakeSerial serial_{device_};
  FakeWindow window_{log_, serial_};
};

// Case changes, extra spaces, an empty name, COM3 and LPT2 all leave the log empty and the caption
// unchanged. The settings are never read, so an unknown port is refused before any settings work.
TEST_F(PrintJob, OnlyTheExactPortNamesDoAnything) {
  for (const Behaviour& behaviour : {kPitchdemoBehaviour, kKT7150Behaviour}) {
    for (const char* port : {"com1", "Com2", "lpt1", "COM1 ", " LPT1", "COM3", "LPT2", "", "COM"}) {
      SCOPED_TRACE(port);
      window_.port = port;
      Print(behaviour);
      EXPECT_EQ(log_, Log{});
      EXPECT_EQ(window_.caption, "KT7150 Print Demo Program");
    }
  }
  EXPECT_EQ(settingsReads_, 0);
}

// Read afresh for every receipt: the devices, the lines and the code page
// of this job are the ones the settings give now.
TEST_F(PrintJob, EveryJobTakesTheSettingsOfTheMoment) {
  // A UTF-8 "café" body, so each code page encodes the last character differently and the write
  // shows which page the job used.
  window_.body = "caf\xC3\xA9\r\n";
  for (const char* page : {"CP437", "ISO-8859-1"}) {
    SCOPED_TRACE(page);
    settings_.codePage = page;
    // The device path and baud differ for each page, so the logged open and the stored line show
    // that this iteration's settings were used.
    settings_.lpt1.device = std::string("/dev/usb/lp-") + page;
    settings_.com2.line.baud = page[0] == 'C' ? 19200 : 4800;
    // The expected write starts with the same prefix before the body as in the stream, followed by
    // the body encoded in this page.
    const std::string body = "write \x1B-0" + CodePage(page).Encode(window_.body);
    for (const char* port : {"COM2", "LPT1"}) {
      log_.clear();
      window_.port = port;
      const int before = settingsReads_;
      Print(kKT7150Behaviour);
      // Exactly one settings read per receipt.
      EXPECT_EQ(settingsReads_, before + 1);
      EXPECT_TRUE(
          std::any_of(log_.begin(), log_.end(), [&](const std::string& e) { return e.rfind(body, 0) == 0; }));
    }
    // LPT1 is the last port in the loop, so entry 1, the one after the caption, is its open with
    // this page's device path.
    EXPECT_EQ(log_[1], "parallel open LPT1 w " + settings_.lpt1.device);
    // The COM2 job of this same iteration handed the serial control these line settings.
    EXPECT_EQ(serial_.ports.com2.line, settings_.com2.line);
  }
}

// Settings that cannot be read end the job before its caption changes or a
// port opens; the text names what is wrong.
TEST_F(PrintJob, UnusableSettingsSendNothing) {
  // Both ports read settings first, so both end with this text.
  settingsFailure_ = "ports.conf: [COM1] baud=96000 is not valid; accepted: 9600, 19200";
  for (const char* port : {"COM1", "LPT1"}) {
    SCOPED_TRACE(port);
    window_.port = port;
    log_.clear();
    try {
      // pitchdemo lets the failure escape unchanged and logs nothing.
      Print(kPitchdemoBehaviour);
      ADD_FAILURE() << "pitchdemo's job did not let the failure reach its window";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), settingsFailure_);
    }
    EXPECT_EQ(log_, Log{});

    // KT7150 catches it instead and shows error #5 with "; nothing was sent", without touching the
    // caption.
    Print(kKT7150Behaviour);
    EXPECT_EQ(log_, Log{"message Error #  5 was generated by KT7150\r" + settingsFailure_ +
                        "; nothing was sent|Error"});
    EXPECT_EQ(window_.caption, "KT7150 Print Demo Program");
  }
}

TEST_F(PrintJob, SerialReceiptThroughTheChosenPort) {
  for (const Behaviour& behaviour : {kPitchdemoBehaviour, kKT7150Behaviour}) {
    // The digit of the port name becomes the number given to SetCommPort before opening.
    for (auto [port, number] : {std::pair{"COM1", 1}, std::pair{"COM2", 2}}) {
      SCOPED_TRACE(port);
      log_.clear();
      device_.writes = 0;
      window_.port = port;
      Print(behaviour);
      EXPECT_EQ(log_,
                Concat({{"caption KT7150 Printing ...", "port " + std::to_string(number), "serial open"},
                        Writes(behaviour, true),
                        {"serial close", "caption KT7150 Print Demo Program"}}));
    }
  }
}

TEST_F(PrintJob, ParallelReceiptThroughLpt1) {
  struct Case {
    Behaviour behaviour;
    const char* open;
  };
  // pitchdemo opens the parallel port read-write and KT7150 write-only. The parallel caption also
  // has no space before "...", unlike the serial one.
  for (const Case& c :
       {Case{kPitchdemoBehaviour, "parallel open LPT1 rw"}, Case{kKT7150Behaviour, "parallel open LPT1 w"}}) {
    log_.clear();
    device_.writes = 0;
    window_.port = "LPT1";
    Print(c.behaviour, kPitch8);
    EXPECT_EQ(log_, Concat({{"caption KT7150 Printing...LPT1", c.open},
                            Writes(c.behaviour, false, kPitch8),
                            {"parallel close", "caption KT7150 Print Demo Program"}}));
  }
}

// pitchdemo stops at the first failure, closes what it opened, restores the
// caption and only then says "Error ".
TEST_F(PrintJob, PitchdemoStopsClosesRestoresThenReports) {
  // writesMade counts the logged write entries, the failed one included; closedAfter says whether
  // the job closed after that failure.
  struct Case {
    const char* port;
    const char* failing;
    size_t writesMade;
    bool closedAfter;
  };
  // After a failed write3, three writes are logged and the port is closed. After a failed open
  // there are no writes and no close. A failing close comes after all the pieces, nine for serial
  // and eight for parallel.
  const Case cases[] = {
      {"COM1", "open", 0, false}, {"COM1", "write3", 3, true}, {"COM1", "close", 9, false},
      {"LPT1", "open", 0, false}, {"LPT1", "write8", 8, true}, {"LPT1", "close", 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.port) + " " + c.failing);
    log_.clear();
    // A fresh device clears the open flag, the write count and any earlier failing set.
    device_ = FakeDevice(log_);
    device_.failing = {c.failing};
    window_.port = c.port;
    Print(kPitchdemoBehaviour);
    const bool serial = std::string(c.port) != "LPT1";
    Log writes = Writes(kPitchdemoBehaviour, serial);
    writes.resize(c.writesMade);
    const std::string kind = serial ? "serial" : "parallel";
    Log expected = {serial ? "caption KT7150 Printing ..." : "caption KT7150 Printing...LPT1"};
    if (serial) expected.push_back("port 1");
    expected.push_back(serial ? "serial open" : "parallel open LPT1 rw");
    expected = Concat({expected, writes});
    // A failing close is still logged once, since Step logs before it throws.
    if (c.closedAfter || std::string(c.failing) == "close") expected.push_back(kind + " close");
    expected.push_back("caption KT7150 Print Demo Program");
    // pitchdemo's box has text "Error " and an empty title.
    expected.push_back("message Error |");
    EXPECT_EQ(log_, expected);
    EXPECT_FALSE(device_.open);
  }
}

// Default port COM1; write1 fails in the first job, and a second job with no failures must finish
// normally with no error box.
TEST_F(PrintJob, PitchdemoSerialWorksAgainAfterAFailure) {
  device_.failing = {"write1"};
  Print(kPitchdemoBehaviour);
  device_.failing.clear();
  log_.clear();
  device_.writes = 0;
  Print(kPitchdemoBehaviour);
  EXPECT_EQ(log_.back(), "caption KT7150 Print Demo Program");
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "message Error |"), 0);
}

TEST_F(PrintJob, PitchdemoPortNumberRefusalEscapesWithCaptionBusy) {
  // Marking the device open makes SetCommPort refuse with #8005. The error escapes the job, so the
  // caption stays busy and nothing follows the port step.
  device_.open = true;
  EXPECT_THROW(Print(kPitchdemoBehaviour), ChannelError);
  EXPECT_EQ(window_.caption, "KT7150 Printing ...");
  EXPECT_EQ(log_, (Log{"caption KT7150 Printing ...", "port 1"}));
}

// KT7150 takes every step and, once the caption is back, shows the job's
// first failure whole, its number, source and description; the failures
// that followed are in the details, in order.
TEST_F(PrintJob, KT7150GoesOnAndReportsTheFirstFailureWhole) {
  struct Case {
    const char* port;
    std::set<std::string> failing;
    std::string message;
    std::string details;
  };
  // Numbers follow the log size: on COM1 the caption, "port 1", open and write1 take entries 1 to
  // 4, so write2 is #105 and write5 #108. When "*" fails every step from the port on, the box says
  // "nothing was sent"; a single failed LPT1 open still lets all the writes through, so "may be
  // incomplete".
  const Case cases[] = {
      {"COM2",
       {"open", "*"},
       "Error #  102 was generated by Fake\rport failed; nothing was sent",
       "port failed\nthen # 103 by Fake: open failed\nthen # 104 by Fake: write1 failed\nthen # 105 by Fake: write2 "
       "failed\nthen # 106 by Fake: write3 failed\nthen # 107 by Fake: write4 failed\nthen # 108 by Fake: write5 "
       "failed\nthen # 109 by Fake: write6 failed\nthen # 110 by Fake: write7 failed\nthen # 111 by Fake: write8 "
       "failed\nthen # 112 by Fake: write9 failed\nthen # 113 by Fake: close failed"},
      {"COM1",
       {"write2", "write5"},
       "Error #  105 was generated by Fake\rwrite2 failed; the receipt may be incomplete",
       "write2 failed\nthen # 108 by Fake: write5 failed"},
      {"LPT1",
       {"open"},
       "Error #  102 was generated by Fake\ropen failed; the receipt may be incomplete",
       "open failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.port) + " " + c.message);
    log_.clear();
    device_ = FakeDevice(log_);
    device_.failing = c.failing;
    window_.port = c.port;
    Print(kKT7150Behaviour);
    const bool serial = std::string(c.port) != "LPT1";
    const size_t pieces = serial ? 9 : 8;
    // Every piece is still attempted whatever failed before it.
    EXPECT_EQ(device_.writes, static_cast<int>(pieces)) << "no step is skipped";
    ASSERT_GE(log_.size(), 2u);
    // The caption is restored just before the box is shown.
    EXPECT_EQ(log_[log_.size() - 2], "caption KT7150 Print Demo Program");
    EXPECT_EQ(log_.back(), "message " + c.message + "|Error");
    ASSERT_FALSE(window_.messages.empty());
    EXPECT_EQ(window_.messages.back().details, c.details);
    window_.messages.clear();
  }
}

TEST_F(PrintJob, KT7150WithoutFailureShowsNothing) {
  Print(kKT7150Behaviour);
  EXPECT_EQ(log_.back(), "caption KT7150 Print Demo Program");
}

// UTF-16 once put a mark before every piece and a NUL after every
// character: a code page that is not 8-bit text is refused, nothing is
// written, and KT7150's box names the setting and says why.
TEST_F(PrintJob, ACodePageThatIsNot8BitTextIsRefused) {
  // This overrides the fixture's code page for this test only.
  ScopedEnv utf16("KT7150_CODEPAGE", "UTF-16");
  const std::string refused =
      "KT7150_CODEPAGE: code page UTF-16 is not 8-bit text: it does not send each printable "
      "ASCII character as that one byte";
  for (const Behaviour& behaviour : {kPitchdemoBehaviour, kKT7150Behaviour}) {
    // pitchdemo is told apart by stopping after a failure.
    const bool pitchdemo = behaviour.afterFailure == AfterFailure::Stop;
    SCOPED_TRACE(pitchdemo ? "pitchdemo" : "KT7150");
    log_.clear();
    device_ = FakeDevice(log_);
    window_.port = "LPT1";
    Print(behaviour);
    EXPECT_EQ(device_.writes, 0);
    EXPECT_EQ(log_.back(), pitchdemo ? "message Error |"
                                     : "message Error #  5 was generated by KT7150\r" + refused +
                                           "; nothing was sent|Error");
    // pitchdemo's box text is bare, but its details still carry the reason.
    EXPECT_EQ(window_.messages.back().details, refused);
  }
}

// The same job on real devices: a pseudo-terminal and a missing device.
TEST(PrintJobOnDevices, ReportsNameTheDeviceAndTheReason) {
  // LPT1 points at a path that does not exist, and COM2 at a pseudo-terminal, through the
  // environment the settings are read from.
  const std::string missing = "/nonexistent-kt7150/lp0";
  ScopedEnv lpt("KT7150_LPT1", missing);
  ScopedEnv codePage("KT7150_CODEPAGE", "WINDOWS-1252");
  test::Pty pty;
  ScopedEnv com2("KT7150_COM2", pty.Path());
  Log log;
  SerialComm comm(EnvironmentSettings());
  FakeWindow window(log, comm);

  window.port = "LPT1";
  // Opening fails with #53. The box adds a hint naming the kt7150-ports commands.
  PrintReceipt(kKT7150Behaviour, kPitch15, window, {Noon});
  EXPECT_EQ(log, (Log{"caption KT7150 Printing...LPT1", "caption KT7150 Print Demo Program",
                      "message Error #  53 was generated by KT7150\rcannot open " + missing +
                          ": No such file or directory; nothing was sent. No such device here: kt7150-ports "
                          "list shows the devices that may be the printer, kt7150-ports set PORT DEVICE "
                          "picks one|Error"}));
  // Every write to the port that did not open fails the same way: once,
  // with its count.
  const std::string notOpen =
      "): port is not open, because cannot open " + missing + ": No such file or directory";
  // The eight failed writes are folded into one "then" line with "(8 times)", followed by the
  // failed close and the lower-case hint.
  EXPECT_EQ(window.messages.back().details,
            "cannot open " + missing +
                ": No such file or directory\nthen # 8012 by KT7150: cannot write LPT1 (" + missing +
                notOpen + " (8 times)\nthen # 8012 by KT7150: cannot close LPT1 (" + missing + notOpen +
                "\n"
                "no such device here: kt7150-ports list shows the devices that may be the printer, "
                "kt7150-ports set PORT DEVICE picks one");

  window.port = "COM2";
  // On COM2 the pseudo-terminal must receive exactly the wire bytes of the whole receipt, and the
  // port must be closed afterwards.
  PrintReceipt(kKT7150Behaviour, kPitch15, window, {Noon});
  const std::string expected = test::WireReceipt(true, kKT7150Behaviour, kPitch15, window.body);
  EXPECT_EQ(pty.Received(expected.size()), expected);
  EXPECT_FALSE(comm.PortOpen());
}

// Once the printer takes no more, the rest of the receipt is not sent: the
// job ends soon after the stall limit instead of waiting it out for every
// piece, reports that, and no later piece ("-- Thank You --") follows.
TEST(PrintJobOnDevices, AfterAStallNothingMoreIsSent) {
  using namespace std::chrono_literals;
  ScopedEnv codePage("KT7150_CODEPAGE", "WINDOWS-1252");
  for (bool serial : {true, false}) {
    SCOPED_TRACE(serial ? "serial" : "parallel");
    // Nobody reads the terminal, and the 1 MiB body fills it, so a write stops making progress.
    test::Pty pty;  // nobody reads it while the job runs
    ScopedEnv device(serial ? "KT7150_COM1" : "KT7150_LPT1", pty.Path());
    Log log;
    // Both the serial control and the parallel port get a 300 ms stall limit.
    SerialComm comm(EnvironmentSettings(), "MSComm1", 300ms);
    FakeWindow window(log, comm);
    window.port = serial ? "COM1" : "LPT1";
    window.body = std::string(1 << 20, 'x');  // far more than the terminal holds
    JobDevices devices{Noon, [](const std::string& name, ParallelAccess access, const PortSettings& ports) {
                         return std::make_unique<ParallelPort>(name, access, 300ms, ports);
                       }};
    const auto start = std::chrono::steady_clock::now();
    PrintReceipt(kKT7150Behaviour, kPitch15, window, devices);
    // Allowing the limit plus two seconds shows the job stopped after the first stall instead of
    // waiting 300 ms for each later piece.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms + 2s) << "a bound against a hang";
    // Error #8020 comes from MSComm1 for serial and from KT7150 for parallel, and names the device
    // and the limit.
    EXPECT_EQ(log.back(), "message Error #  8020 was generated by " +
                              std::string(serial ? "MSComm1" : "KT7150") + "\rcannot write " + pty.Path() +
                              ": timed out, no progress for 300 ms; the receipt may be incomplete|Error");
    EXPECT_EQ(pty.ReceivedSoon().find("Thank You"), std::string::npos);
  }
}

// A non-negative number is printed after two spaces, as in "Error #  8002". A negative number
// takes one of those spaces for its sign, giving "Error # -2147467259", so the digits line up in
// the same column.
TEST(FailureText, SignColumnAndLayout) {
  struct Case {
    int32_t number;
    const char* expected;
  };
  const Case cases[] = {
      {8002, "Error #  8002 was generated by MSComm1\rinvalid port number"},
      {0, "Error #  0 was generated by MSComm1\rinvalid port number"},
      {-2147467259, "Error # -2147467259 was generated by MSComm1\rinvalid port number"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FailureText({c.number, "MSComm1", "invalid port number", "", 0}), c.expected);
}

}  // namespace
}  // namespace kt7150
