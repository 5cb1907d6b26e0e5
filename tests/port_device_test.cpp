// SPDX-License-Identifier: MIT
// The port device's rules over any link, shown on a link that only records
// what it is asked to do.

#include "core/port_device.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kt7150 {
namespace {

using namespace std::chrono_literals;

// What the link was asked, in order: "write AB", "finish drain", "abort".
using Log = std::vector<std::string>;

class RecordingLink final : public PortLink {
 public:
  RecordingLink(Log& log, std::deque<LinkError> writes, LinkError finish)
      : log_(log), writes_(std::move(writes)), finish_(std::move(finish)) {}

  LinkError Write(std::string_view bytes) override {
    log_.push_back("write " + std::string(bytes));
    if (writes_.empty()) return {};
    LinkError next = writes_.front();
    writes_.pop_front();
    return next;
  }
  LinkError Finish(bool drain) override {
    log_.push_back(drain ? "finish drain" : "finish");
    return finish_;
  }
  void Abort() noexcept override { log_.push_back("abort"); }

 private:
  Log& log_;
  std::deque<LinkError> writes_;
  LinkError finish_;
};

const LinkError kStalled{std::make_error_code(std::errc::timed_out), "", nullptr, true};
const LinkError kRefused{std::make_error_code(std::errc::io_error), "the printer refused it"};
const LinkError kLost{std::make_error_code(std::errc::connection_reset), "the printer went away", nullptr,
                      true, "paper out"};

Failure FailureOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const ChannelError& e) {
    return e.failure();
  }
  return {};
}

// A step on the device: "W:BYTES" writes, "C" closes with drain, "c"
// without, "O" opens again.
struct Step {
  std::string what;
  std::string failure = "";  // the description it fails with; "" when it does not
  int32_t number = 0;
};

struct Case {
  const char* name;
  std::deque<LinkError> writes;  // each write's answer, then success
  LinkError finish;
  std::vector<Step> steps;
  Log log;
};

TEST(PortDevice, StickyFailuresAbortsAndFinishing) {
  const std::string notSent = "not sent to fake0, because: ";
  const Case cases[] = {
      {"every step goes through",
       {},
       {},
       {{"W:AB"}, {"W:CD"}, {"C"}},
       {"write AB", "write CD", "finish drain"}},
      {"a close without drain asks for none", {}, {}, {{"W:AB"}, {"c"}}, {"write AB", "finish"}},
      {"a failure that heals fails only its write",
       {{}, kRefused},
       {},
       {{"W:AB"}, {"W:CD", "cannot write fake0: the printer refused it", kDeviceIoError}, {"W:EF"}, {"C"}},
       {"write AB", "write CD", "write EF", "finish drain"}},
      {"a lasting failure sticks, and the close aborts",
       {kStalled},
       {},
       {{"W:AB", "cannot write fake0: timed out, no progress for 200 ms", kTimedOut},
        {"W:CD", notSent + "timed out, no progress for 200 ms", kTimedOut},
        {"C", notSent + "timed out, no progress for 200 ms", kTimedOut}},
       {"write AB", "abort"}},
      {"what the printer says goes with the failure, and sticks with it",
       {{}, kLost},
       {},
       {{"W:AB"},
        {"W:CD", "cannot write fake0: the printer went away; the printer reports: paper out", kDeviceIoError},
        {"c", notSent + "the printer went away; the printer reports: paper out", kDeviceIoError}},
       {"write AB", "write CD", "abort"}},
      {"a finish that fails is the close's failure",
       {},
       kRefused,
       {{"W:AB"}, {"C", "cannot finish sending to fake0: the printer refused it", kDeviceIoError}},
       {"write AB", "finish drain"}},
      {"the next open starts afresh",
       {kStalled},
       {},
       {{"W:AB", "cannot write fake0: timed out, no progress for 200 ms", kTimedOut},
        {"C", notSent + "timed out, no progress for 200 ms", kTimedOut},
        {"O"},
        {"W:CD"},
        {"C"}},
       {"write AB", "abort", "write CD", "finish drain"}},
      {"after a close, nothing reaches a link",
       {},
       {},
       {{"C"},
        {"W:AB", "cannot write COM1 (fake0): port is not open", kPortNotOpen},
        {"C", "cannot close COM1 (fake0): port is not open", kPortNotOpen}},
       {"finish drain"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    int opened = 0;
    auto open = [&](const PortTarget&, const LinkOptions&) {
      // Only the first link answers as the case says.
      const bool first = opened++ == 0;
      return OpenedLink{{"fake" + std::to_string(opened - 1), "open", "write", "finish sending to",
                         [](const std::string&, std::error_code) { return std::string(); }},
                        std::make_unique<RecordingLink>(log, first ? c.writes : std::deque<LinkError>{},
                                                        first ? c.finish : LinkError{}),
                        {}};
    };
    PortDevice device("MSComm1", 200ms, open);
    const PortSetting setting{"/dev/fake", {}};
    device.Open("COM1", &setting, {});
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.what);
      Failure f = FailureOf([&] {
        if (step.what == "O") return device.Open("COM1", &setting, {});
        if (step.what == "C" || step.what == "c") return device.Close(step.what == "C");
        device.Write(step.what.substr(2));
      });
      EXPECT_EQ(f.description, step.failure);
      EXPECT_EQ(f.number, step.number);
      if (!step.failure.empty()) {
        EXPECT_EQ(f.source, "MSComm1");
      }
    }
    EXPECT_EQ(log, c.log);
    EXPECT_FALSE(device.IsOpen());
  }
}

// A link that cannot be opened leaves the port closed, and what comes after
// says why; the target and the port's line reach the factory as set.
TEST(PortDevice, AFailedOpenSaysWhyLaterStepsFail) {
  PortTarget target;
  LinkOptions options;
  auto open = [&](const PortTarget& t, const LinkOptions& o) {
    target = t;
    options = o;
    return OpenedLink{{"printer:9100", "connect to", "write to", "finish sending to",
                       [](const std::string& path, std::error_code ec) { return path + " " + ec.message(); }},
                      nullptr,
                      {std::make_error_code(std::errc::connection_refused)}};
  };
  PortDevice device("KT7150", 300ms, open);
  const PortSetting setting{"tcp://printer", {19200, 7, Parity::Even, 1, FlowControl::XonXoff}};
  Failure f = FailureOf([&] { device.Open("LPT1", &setting, {false, true, false}); });
  EXPECT_EQ(target, PortTarget(TcpTarget{"printer", kRawTcpPort}));
  EXPECT_FALSE(options.access.read);
  EXPECT_TRUE(options.access.append);
  EXPECT_EQ(options.line, setting.line);
  EXPECT_EQ(options.stall, 300ms);
  EXPECT_EQ(f.number, kDeviceIoError);
  // The C library's words, which on Windows are not these.
  const std::string refused = std::make_error_code(std::errc::connection_refused).message();
  EXPECT_EQ(f.description, "cannot connect to printer:9100: " + refused);
  EXPECT_EQ(f.advice, "printer:9100 " + refused);
  EXPECT_FALSE(device.IsOpen());
  f = FailureOf([&] { device.Write("AB"); });
  EXPECT_EQ(f.number, kPortNotOpen);
  EXPECT_EQ(f.description,
            "cannot write LPT1 (printer:9100): port is not open, because cannot connect to printer:9100: " +
                refused);
}

}  // namespace
}  // namespace kt7150
