// SPDX-License-Identifier: MIT
// The links over a system whose calls fail on cue: interrupted, refused for
// now, short, or failing for good, each in microseconds and without a device.

#include <netinet/tcp.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/port_device.h"
#include "tests/support/fake_system.h"

namespace kt7150 {
namespace {

using namespace std::chrono_literals;
using test::Call;
using test::Fails;
using test::FakeSystem;
using test::Takes;

// A step on the port: "O" opens, "W:BYTES" writes, "C" closes with drain.
struct Step {
  std::string what;
  // "" with number 0 is also what a default Failure holds, so a step with no failure expects no
  // throw.
  std::string failure = "";  // the description it fails with; "" when it goes through
  // The error number the failure must carry, such as kDeviceIoError or kTimedOut.
  int32_t number = 0;
};

struct Case {
  const char* name;
  std::function<void(FakeSystem&)> script;
  std::vector<Step> steps;
  // Compared with fake.written after all steps have run.
  std::string arrived;  // what the device took in the end
};

constexpr const char* kDevice = "/dev/ttyFake";
constexpr const char* kPrinter = "tcp://127.0.0.1:9100";
// Two writes of 6 and 2 bytes between an open and a draining close; a run that goes through
// delivers "ABCDEFGH".
const std::vector<Step> kReceipt{{"O"}, {"W:ABCDEF"}, {"W:GH"}, {"C"}};

// Through the port device, as a window's serial component opens its port.
void RunCase(const Case& c, const std::string& device) {
  SCOPED_TRACE(c.name);
  // A fresh fake for each case, scripted before the port makes any call.
  FakeSystem fake;
  c.script(fake);
  // The 30 ms is the no-progress bound the timeout case's message quotes.
  PortDevice port("MSComm1", 30ms, OpenLink);
  // COM1 is mapped onto the given device path or address.
  const PortSetting setting{device, {}};
  for (const Step& step : c.steps) {
    SCOPED_TRACE(step.what);
    // Made anew for each step, so a step that throws nothing is checked against "" and 0.
    Failure failure;
    try {
      if (step.what == "O") port.Open("COM1", &setting, {true, false, true});
      if (step.what == "C") port.Close(true);
      // substr(2) drops the "W:", leaving only the bytes to write.
      if (step.what[0] == 'W') port.Write(step.what.substr(2));
    } catch (const ChannelError& e) {
      failure = e.failure();
    }
    EXPECT_EQ(failure.description, step.failure);
    EXPECT_EQ(failure.number, step.number);
  }
  // Only bytes the fake took count; for example "AB" when ENOSPC follows a 2-byte write.
  EXPECT_EQ(fake.written, c.arrived);
}

TEST(SystemCalls, ADeviceLinkRidesOutWhatPassesAndTellsWhatDoesNot) {
  // The prefix shared by the failures that later steps repeat once a failure sticks.
  const std::string notSent = std::string("not sent to ") + kDevice + ", because: ";
  const Case cases[] = {
      {"interrupted calls are made again",
       [](FakeSystem& f) {
         // Each scripted list is used one result per call, in order, with {} letting a call
         // through; here the open, two writes and the drain are interrupted, yet all eight bytes
         // arrive.
         f.Script(Call::Open, {Fails(EINTR)});
         f.Script(Call::Write, {Fails(EINTR), {}, Fails(EINTR)});
         f.Script(Call::TcDrain, {Fails(EINTR), Fails(EINTR)});
       },
       kReceipt, "ABCDEFGH"},
      {"a device that takes nothing for now is waited for",
       [](FakeSystem& f) {
         // EWOULDBLOCK is treated as EAGAIN, and the poll interrupted while waiting is made again.
         f.Script(Call::Write, {Fails(EAGAIN), Fails(EAGAIN), {}, Fails(EWOULDBLOCK)});
         f.Script(Call::Poll, {Fails(EINTR)});
       },
       kReceipt, "ABCDEFGH"},
      {"short writes are followed by the rest",
       [](FakeSystem& f) {
         // "ABCDEF" goes in as A, nothing, BCDE, F over four calls; "GH" then goes whole.
         f.Script(Call::Write, {Takes(1), Takes(0), Takes(4), Takes(1)});
       },
       kReceipt, "ABCDEFGH"},
      {"an I/O error fails its write alone",
       [](FakeSystem& f) { f.Script(Call::Write, {Fails(EIO)}); },
       {{"O"},
        {"W:ABCDEF", std::string("cannot write ") + kDevice + ": Input/output error", kDeviceIoError},
        {"W:GH"},
        {"C"}},
       "GH"},
      {"an I/O error on a line that hung up sticks",
       [](FakeSystem& f) {
         // The same EIO as in the case before, but with the line reporting a hang-up it sticks:
         // every later step fails with it and nothing arrives.
         f.Script(Call::Write, {Fails(EIO)});
         f.ready = POLLOUT | POLLHUP;
       },
       {{"O"},
        {"W:ABCDEF", std::string("cannot write ") + kDevice + ": Input/output error", kDeviceIoError},
        {"W:GH", notSent + "Input/output error", kDeviceIoError},
        {"C", notSent + "Input/output error", kDeviceIoError}},
       ""},
      {"no space left sticks, and the close throws the queue away",
       [](FakeSystem& f) {
         // Two bytes are taken before ENOSPC, so "AB" arrives and the rest is never sent.
         f.Script(Call::Write, {Takes(2), Fails(ENOSPC)});
       },
       {{"O"},
        {"W:ABCDEF", std::string("cannot write ") + kDevice + ": No space left on device", kDeviceIoError},
        {"W:GH", notSent + "No space left on device", kDeviceIoError},
        {"C", notSent + "No space left on device", kDeviceIoError}},
       "AB"},
      {"a reader gone sticks, with what the printer's lines say",
       [](FakeSystem& f) {
         f.Script(Call::Write, {Fails(EPIPE)});
         // With modemLines 0 the message adds the printer's state read from its lines, here DSR
         // off; after the failed write only the close is tried.
         f.modemLines = 0;
       },
       {{"O"},
        {"W:ABCDEF",
         std::string("cannot write ") + kDevice +
             ": Broken pipe; the printer reports: DSR off: the printer is off or not ready, or the cable "
             "does not carry DSR",
         kDeviceIoError},
        {"C",
         notSent + "Broken pipe; the printer reports: DSR off: the printer is off or not ready, or the cable "
                   "does not carry DSR",
         kDeviceIoError}},
       ""},
      {"a device that never takes a byte times out and sticks",
       [](FakeSystem& f) { f.Always(Call::Write, Fails(EAGAIN)); },
       {{"O"},
        {"W:ABCDEF", std::string("cannot write ") + kDevice + ": timed out, no progress for 30 ms",
         kTimedOut},
        {"C", notSent + "timed out, no progress for 30 ms", kTimedOut}},
       ""},
      {"a line that cannot be set is closed again",
       [](FakeSystem& f) { f.Script(Call::TcSetAttr, {Fails(EINVAL)}); },
       {{"O", std::string("cannot configure ") + kDevice + ": Invalid argument", kDeviceIoError},
        {"W:AB",
         std::string("cannot write COM1 (") + kDevice + "): port is not open, because cannot configure " +
             kDevice + ": Invalid argument",
         kPortNotOpen}},
       ""},
      {"a queue that cannot be asked fails the close",
       // The first call puts the port in exclusive mode.
       [](FakeSystem& f) {
         // The second ioctl, made while closing, fails after the bytes went out, so "ABCDEF"
         // arrives yet the close fails.
         f.Script(Call::Ioctl, {{}, Fails(EIO)});
       },
       {{"O"},
        {"W:ABCDEF"},
        {"C", std::string("cannot finish sending to ") + kDevice + ": Input/output error", kDeviceIoError}},
       "ABCDEF"},
      {"the last drain failing fails the close",
       [](FakeSystem& f) {
         // The interrupted drain is made again, and the EIO that follows fails the close.
         f.Script(Call::TcDrain, {Fails(EINTR), Fails(EIO)});
       },
       {{"O"},
        {"W:ABCDEF"},
        {"C", std::string("cannot finish sending to ") + kDevice + ": Input/output error", kDeviceIoError}},
       "ABCDEF"},
      {"a close that fails is told, one interrupted is not",
       [](FakeSystem& f) {
         // The first close reports EIO, yet the port opens again; the second close's EINTR is not
         // reported, and both writes arrive.
         f.Script(Call::Close, {Fails(EIO), Fails(EINTR)});
       },
       {{"O"},
        {"W:AB"},
        {"C", std::string("cannot close ") + kDevice + ": Input/output error", kDeviceIoError},
        {"O"},
        {"W:CD"},
        {"C"}},
       "ABCD"},
      {"an interrupted lock is asked for again", [](FakeSystem& f) { f.Script(Call::Flock, {Fails(EINTR)}); },
       kReceipt, "ABCDEFGH"},
      {"a port another program holds is busy",
       [](FakeSystem& f) { f.Script(Call::Flock, {Fails(EWOULDBLOCK)}); },
       {{"O", std::string("cannot open ") + kDevice + ": Device or resource busy", kDeviceIoError},
        {"W:AB",
         std::string("cannot write COM1 (") + kDevice + "): port is not open, because cannot open " +
             kDevice + ": Device or resource busy",
         kPortNotOpen}},
       ""},
      {"a FIFO is opened again write-only, and fails with nobody reading it",
       [](FakeSystem& f) {
         f.fifo = true;
         // With fifo set, the first open passes and the reopen write-only fails with ENXIO, told
         // as "no reader" under kFileNotFound instead of the system's text for ENXIO seen in the
         // next case.
         f.Script(Call::Open, {{}, Fails(ENXIO)});
       },
       {{"O", std::string("cannot open ") + kDevice + ": no reader", kFileNotFound}},
       ""},
      {"a device that is not there is named so",
       [](FakeSystem& f) { f.Script(Call::Open, {Fails(ENXIO)}); },
       {{"O", std::string("cannot open ") + kDevice + ": No such device or address", kFileNotFound}},
       ""},
  };
  // Every device case runs against kDevice.
  for (const Case& c : cases) RunCase(c, kDevice);
}

TEST(SystemCalls, ATcpLinkRidesOutWhatPassesAndTellsADrop) {
  // The wording every TCP drop shares, with the system's reason in brackets after it.
  const std::string dropped = "the printer dropped the connection before taking the whole receipt";
  const std::string notSent = "not sent to 127.0.0.1:9100, because: " + dropped;
  const Case cases[] = {
      {"interrupted and refused-for-now calls are made again",
       [](FakeSystem& f) {
         // Connect, write and read are each made again past EINTR and EAGAIN; the third write
         // takes 3 bytes and the rest follow.
         f.Script(Call::Connect, {Fails(EINTR)});
         f.Script(Call::Write, {Fails(EINTR), Fails(EAGAIN), Takes(3)});
         f.Script(Call::Read, {Fails(EINTR), Fails(EAGAIN)});
       },
       kReceipt, "ABCDEFGH"},
      {"a connection still being made is awaited",
       [](FakeSystem& f) {
         // EINPROGRESS from the connect is waited out with poll, whose interruption is retried.
         f.Script(Call::Connect, {Fails(EINPROGRESS)});
         f.Script(Call::Poll, {Fails(EINTR)});
       },
       kReceipt, "ABCDEFGH"},
      {"a refused connection is named so",
       [](FakeSystem& f) { f.Script(Call::Connect, {Fails(ECONNREFUSED)}); },
       {{"O", "cannot connect to 127.0.0.1:9100: Connection refused", kDeviceIoError}},
       ""},
      {"a refusal found when the connection completes is named so",
       [](FakeSystem& f) {
         f.Script(Call::Connect, {Fails(EINPROGRESS)});
         // The connect seems under way, but the error pending when it completes is ECONNREFUSED,
         // reported the same as a refusal given at once.
         f.pendingError = ECONNREFUSED;
       },
       {{"O", "cannot connect to 127.0.0.1:9100: Connection refused", kDeviceIoError}},
       ""},
      {"a broken pipe is a drop, and sticks",
       [](FakeSystem& f) { f.Script(Call::Write, {Fails(EPIPE)}); },
       {{"O"},
        {"W:ABCDEF", "cannot write to 127.0.0.1:9100: " + dropped + " (Broken pipe)", kDeviceIoError},
        {"W:GH", notSent + " (Broken pipe)", kDeviceIoError},
        {"C", notSent + " (Broken pipe)", kDeviceIoError}},
       ""},
      {"an I/O error ends the connection too",
       [](FakeSystem& f) { f.Script(Call::Write, {Fails(EIO)}); },
       {{"O"},
        {"W:ABCDEF", "cannot write to 127.0.0.1:9100: Input/output error", kDeviceIoError},
        {"C", "not sent to 127.0.0.1:9100, because: Input/output error", kDeviceIoError}},
       ""},
      {"a shutdown refused is a drop",
       [](FakeSystem& f) { f.Script(Call::Shutdown, {Fails(ENOTCONN)}); },
       {{"O"},
        {"W:ABCDEF"},
        {"C",
         "cannot finish sending to 127.0.0.1:9100: " + dropped + " (Transport endpoint is not connected)",
         kDeviceIoError}},
       "ABCDEF"},
      {"a reset while reading the printer's answer is a drop",
       [](FakeSystem& f) { f.Script(Call::Read, {Fails(ECONNRESET)}); },
       {{"O"},
        {"W:ABCDEF"},
        {"C", "cannot finish sending to 127.0.0.1:9100: " + dropped + " (Connection reset by peer)",
         kDeviceIoError}},
       "ABCDEF"},
      {"a connection closed with bytes untaken is a drop",
       [](FakeSystem& f) {
         // Five bytes still queued while the connection is in TCP_CLOSE count as a drop at close,
         // told with the reset text although no call returned ECONNRESET.
         f.outputQueue = 5;
         f.Script(Call::Read, {Fails(EAGAIN)});
         f.tcpState = TCP_CLOSE;
       },
       {{"O"},
        {"W:ABCDEF"},
        {"C", "cannot finish sending to 127.0.0.1:9100: " + dropped + " (Connection reset by peer)",
         kDeviceIoError}},
       "ABCDEF"},
  };
  // Every TCP case runs against kPrinter.
  for (const Case& c : cases) RunCase(c, kPrinter);
}

}  // namespace
}  // namespace kt7150
