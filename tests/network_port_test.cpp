// SPDX-License-Identifier: MIT
// The ports pointed at network printers and CUPS queues, on loopback only.
#include <cups/cups.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/cups_queue.h"
#include "core/parallel_port.h"
#include "core/printer_channels.h"
#include "tests/support/fake_ipp_server.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/private_cups.h"
#include "tests/support/test_support.h"

namespace kt7150 {
namespace {

using namespace std::chrono_literals;
using test::FakeIppServer;
using test::LoopbackPrinter;
using test::PrivateCups;
using test::ScopedEnv;

// 64 KiB with every byte value, in receipt-sized pieces.
std::vector<std::string> Pieces() {
  std::vector<std::string> pieces;
  for (int p = 0; p < 16; ++p) {
    std::string piece;
    for (int i = 0; i < 4096; ++i) piece += static_cast<char>((i * 7 + p) & 0xFF);
    pieces.push_back(piece);
  }
  return pieces;
}

std::string Joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  return all;
}

std::string Tcp(uint16_t port) { return "tcp://127.0.0.1:" + std::to_string(port); }

// One receipt through COM1 or LPT1 set to `value`, every step run whatever
// failed before it; the failures in order.
std::vector<Failure> SendReceipt(bool serial, const std::string& value,
                                 const std::vector<std::string>& pieces,
                                 std::chrono::milliseconds stall = kStallTimeout) {
  ScopedEnv env(serial ? "KT7150_COM1" : "KT7150_LPT1", value);
  SerialComm comm(EnvironmentSettings(), "MSComm1", stall);
  ParallelPort lpt("LPT1", ParallelAccess::WriteOnly, stall, EnvironmentSettings());
  std::vector<Failure> failures;
  auto step = [&](const std::function<void()>& run) {
    try {
      run();
    } catch (const ChannelError& e) {
      failures.push_back(e.failure());
    }
  };
  step([&] { serial ? comm.SetPortOpen(true) : lpt.Open(); });
  for (const std::string& piece : pieces) step([&] { serial ? comm.Output(piece) : lpt.Write(piece); });
  step([&] { serial ? comm.SetPortOpen(false) : lpt.Close(); });
  EXPECT_FALSE(serial ? comm.PortOpen() : lpt.IsOpen());
  return failures;
}

TEST(TcpPort, EveryByteArrivesInOrderOnEitherChannel) {
  LoopbackPrinter printer;
  for (bool serial : {true, false}) {
    SCOPED_TRACE(serial ? "COM1" : "LPT1");
    std::vector<Failure> failures = SendReceipt(serial, Tcp(printer.Port()), Pieces());
    EXPECT_TRUE(failures.empty()) << failures.front().description;
  }
  std::vector<std::string> streams = printer.Streams(2);
  ASSERT_EQ(streams.size(), 2u);
  for (const std::string& stream : streams) EXPECT_EQ(stream, Joined(Pieces()));
}

// The device server owns the line: the serial component's port number and
// open state behave as on a device, and no line setting fails.
TEST(TcpPort, TheSerialComponentKeepsItsPortAndOpenState) {
  LoopbackPrinter printer;
  const std::string hostPort = "127.0.0.1:" + std::to_string(printer.Port());
  ScopedEnv env("KT7150_COM2", "tcp://" + hostPort);
  SerialComm comm(EnvironmentSettings());
  comm.SetCommPort(2);
  comm.SetPortOpen(true);
  EXPECT_TRUE(comm.PortOpen());
  EXPECT_EQ(comm.CommPort(), 2);
  try {
    comm.SetCommPort(1);
    ADD_FAILURE() << "the port changed while open";
  } catch (const ChannelError& e) {
    EXPECT_EQ(e.failure().description,
              "cannot change the port of COM2 (" + hostPort + "): port already open");
  }
  comm.Output("\x1BP receipt \x0C");
  comm.SetPortOpen(false);
  EXPECT_FALSE(comm.PortOpen());
  EXPECT_EQ(printer.Streams(1), std::vector<std::string>{"\x1BP receipt \x0C"});
}

// None of these may end as success, and each names HOST:PORT and the reason.
TEST(TcpPort, FailuresNameHostPortAndTheReason) {
  IgnoreBrokenPipe();  // as both programs do
  LoopbackPrinter silent(LoopbackPrinter::Behaviour::NeverReads);
  LoopbackPrinter resetting(LoopbackPrinter::Behaviour::ResetsAfter, 1000);
  const uint16_t closed = test::ClosedPort();
  auto at = [](uint16_t port) { return "127.0.0.1:" + std::to_string(port); };
  const std::string kDropped = "the printer dropped the connection before taking the whole receipt";
  struct Case {
    const char* what;
    uint16_t port;
    std::vector<std::string> descriptions;  // any one of them, for the first failure
    int32_t number;
  };
  const Case cases[] = {
      {"refused", closed, {"cannot connect to " + at(closed) + ": Connection refused"}, kDeviceIoError},
      {"never reads",
       silent.Port(),
       {"cannot write to " + at(silent.Port()) + ": timed out, no progress for 200 ms",
        "cannot finish sending to " + at(silent.Port()) +
            ": no answer from the printer after the receipt (timed out, no progress for 200 ms)"},
       kTimedOut},
      {"resets mid-receipt",
       resetting.Port(),
       {"cannot write to " + at(resetting.Port()) + ": " + kDropped + " (Connection reset by peer)",
        "cannot write to " + at(resetting.Port()) + ": " + kDropped + " (Broken pipe)",
        "cannot finish sending to " + at(resetting.Port()) + ": " + kDropped + " (Connection reset by peer)"},
       kDeviceIoError},
  };
  for (const Case& c : cases) {
    for (bool serial : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (serial ? ", COM1" : ", LPT1"));
      std::vector<Failure> failures = SendReceipt(serial, Tcp(c.port), Pieces(), 200ms);
      ASSERT_FALSE(failures.empty());
      EXPECT_NE(std::find(c.descriptions.begin(), c.descriptions.end(), failures.front().description),
                c.descriptions.end())
          << failures.front().description;
      EXPECT_EQ(failures.front().number, c.number);
      EXPECT_EQ(failures.front().source, serial ? "MSComm1" : "KT7150");
    }
  }
}

// A receipt counts as printed only once the printer has read it all and
// closed the connection; the printer's kernel taking the bytes is not enough.
TEST(TcpPort, AReceiptIsPrintedOnlyWhenThePrinterClosesAfterReadingItAll) {
  IgnoreBrokenPipe();
  using Behaviour = LoopbackPrinter::Behaviour;
  // Small enough for the printer's buffers: only the end can tell.
  const std::vector<std::string> receipt = {Pieces()[0].substr(0, 750), Pieces()[1].substr(0, 750)};
  auto dropped = [](const std::string& at) {
    std::vector<std::string> descriptions;
    for (const char* step : {"cannot write to ", "cannot finish sending to "})
      for (const char* why : {"Connection reset by peer", "Broken pipe"})
        descriptions.push_back(
            step + at + ": the printer dropped the connection before taking the whole receipt (" + why + ")");
    return descriptions;
  };
  auto unanswered = [](const std::string& at) {
    return std::vector<std::string>{
        "cannot finish sending to " + at +
        ": no answer from the printer after the receipt (timed out, no progress for 200 ms)"};
  };
  struct Case {
    const char* what;
    Behaviour behaviour;
    std::vector<std::string> (*descriptions)(const std::string& at);  // none: success
    int32_t number;
  };
  const Case cases[] = {
      {"closes at once", Behaviour::ClosesAtOnce, dropped, kDeviceIoError},
      {"never reads", Behaviour::NeverReads, unanswered, kTimedOut},
      {"never accepts", Behaviour::NeverAccepts, unanswered, kTimedOut},
      {"resets mid-receipt", Behaviour::ResetsAfter, dropped, kDeviceIoError},
      {"reads all and closes", Behaviour::Reads, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackPrinter printer(c.behaviour, 1000);
    const std::string at = "127.0.0.1:" + std::to_string(printer.Port());
    std::vector<Failure> failures = SendReceipt(false, Tcp(printer.Port()), receipt, 200ms);
    if (!c.descriptions) {
      EXPECT_TRUE(failures.empty()) << failures.front().description;
      EXPECT_EQ(printer.Streams(1), std::vector<std::string>{Joined(receipt)});
      continue;
    }
    ASSERT_FALSE(failures.empty());
    const std::vector<std::string> descriptions = c.descriptions(at);
    EXPECT_NE(std::find(descriptions.begin(), descriptions.end(), failures.front().description),
              descriptions.end())
        << failures.front().description;
    EXPECT_EQ(failures.front().number, c.number);
  }
}

// A printer that reads slowly but steadily, at any line down to 300 baud,
// is waited for: its system takes a small receipt whole at once, so the
// wait after the last byte allows for the receipt to be read at the slowest
// line. One that never closes still fails, within that bound. At a 200 ms
// stall limit every time is a fiftieth of the usual one.
TEST(TcpPort, APrinterReadingSlowlyButSteadilyIsWaitedFor) {
  IgnoreBrokenPipe();
  using Behaviour = LoopbackPrinter::Behaviour;
  constexpr size_t kFaster = 50, kBitsPerByte = 10;
  const std::pair<size_t, size_t> cases[] = {{600, 300}, {15000, 9600}, {65536, 9600}};  // bytes, baud
  for (const auto& [bytes, baud] : cases) {
    SCOPED_TRACE(std::to_string(bytes) + " bytes at " + std::to_string(baud) + " baud");
    LoopbackPrinter printer(Behaviour::ReadsSlowly, 0, baud / kBitsPerByte * kFaster);
    const std::string receipt(bytes, 'x');
    std::vector<Failure> failures = SendReceipt(false, Tcp(printer.Port()), {receipt}, 200ms);
    EXPECT_TRUE(failures.empty()) << failures.front().description;
    EXPECT_EQ(printer.Streams(1), std::vector<std::string>{receipt});
  }
  LoopbackPrinter never(Behaviour::NeverCloses);
  std::vector<Failure> failures = SendReceipt(false, Tcp(never.Port()), {std::string(600, 'x')}, 200ms);
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures.front().description,
            "cannot finish sending to 127.0.0.1:" + std::to_string(never.Port()) +
                ": no answer from the printer after the receipt (timed out, no progress for 200 ms)");
}

TEST(PortSetting, AValueThatNamesNoPrinterFailsWithTheAcceptedForms) {
  for (bool serial : {true, false}) {
    SCOPED_TRACE(serial ? "COM1" : "LPT1");
    std::vector<Failure> failures = SendReceipt(serial, "printer:9100", {"x"});
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures.front().number, kInvalidArgument);
    EXPECT_EQ(failures.front().description,
              std::string("cannot open ") + (serial ? "COM1" : "LPT1") +
                  ": \"printer:9100\" names no printer (not a path, and not one of the network "
                  "forms); use a device path such as /dev/ttyUSB0, tcp://HOST[:PORT], cups:QUEUE or "
                  "cups:QUEUE@SERVER[:PORT]");
  }
}

class CupsPort : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cups_.Running()) GTEST_SKIP() << cups_.Problem();
  }
  std::string At() const { return "127.0.0.1:" + std::to_string(cups_.Port()); }

  // The job states settle once the server has handed the job on.
  std::vector<std::string> SettledStates(const std::string& queue, const std::string& last) {
    std::vector<std::string> states;
    for (int i = 0; i < 500; ++i) {
      states = cups_.JobStates(queue);
      if (!states.empty() && states.back() == last) break;
      std::this_thread::sleep_for(20ms);
    }
    return states;
  }

  PrivateCups cups_;
};

TEST_F(CupsPort, EachReceiptIsOneJobThatArrivesByteForByte) {
  LoopbackPrinter printer;
  cups_.AddRawQueue("Receipts", printer.Port());
  for (bool serial : {true, false}) {
    SCOPED_TRACE(serial ? "COM1" : "LPT1");
    std::vector<Failure> failures = SendReceipt(serial, "cups:Receipts@" + At(), Pieces());
    EXPECT_TRUE(failures.empty()) << failures.front().description;
  }
  std::vector<std::string> streams = printer.Streams(2);
  ASSERT_EQ(streams.size(), 2u);
  for (const std::string& stream : streams) EXPECT_EQ(stream, Joined(Pieces()));
}

// The server holds the job until the printer is back; that is success.
TEST_F(CupsPort, AJobForAPrinterThatIsOffIsAccepted) {
  cups_.AddRawQueue("Off", test::ClosedPort());
  EXPECT_TRUE(SendReceipt(true, "cups:Off@" + At(), {"receipt\x0C"}).empty());
  std::vector<std::string> states = cups_.JobStates("Off");
  ASSERT_EQ(states.size(), 1u);
  EXPECT_TRUE(states[0] == "pending" || states[0] == "processing") << states[0];
}

// A port left open when its window goes cancels its job, so that the part
// of the receipt sent so far never prints.
TEST_F(CupsPort, AnUnfinishedJobIsCancelled) {
  LoopbackPrinter printer;
  cups_.AddRawQueue("Half", printer.Port());
  {
    ScopedEnv env("KT7150_COM1", "cups:Half@" + At());
    SerialComm comm(EnvironmentSettings());
    comm.SetPortOpen(true);
    comm.Output("first half of a receipt");
  }
  EXPECT_EQ(SettledStates("Half", "canceled"), std::vector<std::string>{"canceled"});
  EXPECT_EQ(printer.Streams(1, 500ms), std::vector<std::string>{});
}

// The local form goes to the server CUPS_SERVER names.
TEST_F(CupsPort, ALocalQueueGoesToTheServerCupsServerNames) {
  LoopbackPrinter printer;
  cups_.AddRawQueue("Local", printer.Port());
  ScopedEnv server("CUPS_SERVER", At());
  cupsSetServer(nullptr);  // forget any server looked up before
  EXPECT_TRUE(SendReceipt(true, "cups:Local", {"receipt\x0C"}).empty());
  EXPECT_EQ(printer.Streams(1), std::vector<std::string>{"receipt\x0C"});
}

TEST_F(CupsPort, FailuresNameTheQueueTheServerAndItsReason) {
  const uint16_t closed = test::ClosedPort();
  const std::string down = "127.0.0.1:" + std::to_string(closed);
  struct Case {
    std::string value;
    std::string description;
    int32_t number;
  };
  const Case cases[] = {
      {"cups:NoSuchQueue@" + At(),
       "cannot create a job on queue NoSuchQueue at " + At() + ": The printer or class does not exist.",
       kFileNotFound},
      {"cups:Receipts@" + down,
       "cannot create a job on queue Receipts at " + down +
           ": the print server cannot be reached (Connection refused)",
       kDeviceIoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<Failure> failures = SendReceipt(false, c.value, {"x"}, 2s);
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures.front().description, c.description);
    EXPECT_EQ(failures.front().number, c.number);
  }
}

// A queue that refuses jobs says why, as cupsreject -r gave it, with the
// way out of each failure.
TEST_F(CupsPort, ARefusedJobCarriesTheQueuesMessage) {
  cups_.AddRawQueue("Jammed", test::ClosedPort());
  const test::Ran rejected = test::CupsTool("cupsreject", {"-h", At(), "-r", "paper jam", "Jammed"});
  ASSERT_EQ(rejected.status, 0) << rejected.err;
  std::vector<Failure> failures = SendReceipt(false, "cups:Jammed@" + At(), {"x"});
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures.front().description.rfind("cannot create a job on queue Jammed at " + At() + ": ", 0),
            0u)
      << failures.front().description;
  EXPECT_TRUE(failures.front().description.ends_with("; the queue says: paper jam"))
      << failures.front().description;
  failures = SendReceipt(false, "cups:NoSuchQueue@" + At(), {"x"});
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures.front().advice,
            "lpstat -p lists the queues of the print server; the port takes one as cups:QUEUE");
}

constexpr int kCreateJob = 0x0005, kSendDocument = 0x0006, kCancelJob = 0x0008,
              kGetPrinterAttributes = 0x000B;
using Fault = FakeIppServer::Fault;
const std::string kTooLarge = "the print server's answer is larger than 1 MiB";

// A server that stops answering fails the step it hangs at, naming queue and
// server, whatever status libcups keeps from the step before; a job it
// made is cancelled over a new connection, which it still answers.
TEST(CupsServer, AStepTheServerNeverAnswersFailsAndCancelsTheJob) {
  using Requests = std::vector<std::pair<int, int>>;  // operation, job
  struct Case {
    const char* what;
    int silentAt;
    const char* step;  // none: success
    Requests requests;
  };
  const int job = FakeIppServer::kJobId;
  const Case cases[] = {
      {"answers every step", 0, nullptr, {{kCreateJob, 0}, {kSendDocument, job}}},
      {"never answers Create-Job", kCreateJob, "cannot create a job on", {{kCreateJob, 0}}},
      {"never answers Send-Document",
       kSendDocument,
       "cannot finish the job on",
       {{kCreateJob, 0}, {kSendDocument, job}, {kCancelJob, job}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeIppServer server(c.silentAt);
    const std::string at = "127.0.0.1:" + std::to_string(server.Port());
    std::vector<Failure> failures = SendReceipt(false, "cups:Receipts@" + at, {"receipt\x0C"}, 300ms);
    if (!c.step) {
      EXPECT_TRUE(failures.empty()) << failures.front().description;
    } else {
      ASSERT_FALSE(failures.empty());
      EXPECT_EQ(failures.front().description,
                std::string(c.step) + " queue Receipts at " + at + ": timed out, no progress for 300 ms");
      EXPECT_EQ(failures.front().number, kTimedOut);
    }
    Requests requests;
    for (const FakeIppServer::Request& r : server.Requests()) requests.emplace_back(r.operation, r.jobId);
    EXPECT_EQ(requests, c.requests);
  }
}

// A server that answers without end, a byte at a time or half-way fails the
// step within three stall limits in all, or at the bound on an answer's
// size, naming queue and server; it is not asked again, and a job it made
// is cancelled over a new connection. The limit is long beside the
// trickle's pace, so that a byte held back on a busy machine is still
// progress.
TEST(CupsServer, AnAnswerThatNeverEndsFailsTheStepInTime) {
  using Requests = std::vector<std::pair<int, int>>;  // operation, job
  struct Case {
    const char* what;
    int at;
    Fault fault;
    const char* step;
    std::string reason;
    Requests requests;
  };
  const int job = FakeIppServer::kJobId;
  const std::string overdue = "timed out, no whole answer within 3 s";
  const Requests created = {{kCreateJob, 0}};
  const Requests cancelled = {{kCreateJob, 0}, {kSendDocument, job}, {kCancelJob, job}};
  const Case cases[] = {
      {"headers without end", kCreateJob, Fault::kEndlessHeaders, "cannot create a job on", overdue, created},
      {"attributes without end", kCreateJob, Fault::kEndlessAttributes, "cannot create a job on", kTooLarge,
       created},
      {"a byte at a time", kCreateJob, Fault::kTrickle, "cannot create a job on", overdue, created},
      {"half an answer", kCreateJob, Fault::kHalfThenSilent, "cannot create a job on",
       "timed out, no progress for 1 s", created},
      {"attributes without end", kSendDocument, Fault::kEndlessAttributes, "cannot finish the job on",
       kTooLarge, cancelled},
      {"a byte at a time", kSendDocument, Fault::kTrickle, "cannot finish the job on", overdue, cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.at));
    FakeIppServer server(c.at, c.fault);
    const std::string at = "127.0.0.1:" + std::to_string(server.Port());
    std::vector<Failure> failures = SendReceipt(false, "cups:Receipts@" + at, {"receipt\x0C"}, 1s);
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures.front().description,
              std::string(c.step) + " queue Receipts at " + at + ": " + c.reason);
    Requests requests;
    for (const FakeIppServer::Request& r : server.Requests()) requests.emplace_back(r.operation, r.jobId);
    EXPECT_EQ(requests, c.requests);
  }
}

// The question of a port's state ends within its one limit, and a wait
// that ran out says so.
TEST(CupsServer, AQueuesStateIsAskedWithinItsLimit) {
  for (const Fault fault : {Fault::kSilent, Fault::kEndlessHeaders, Fault::kEndlessAttributes,
                            Fault::kTrickle, Fault::kHalfThenSilent}) {
    SCOPED_TRACE(static_cast<int>(fault));
    FakeIppServer server(kGetPrinterAttributes, fault);
    LinkError error;
    const std::unique_ptr<PrintServer> connection =
        PrintServer::Connect({"127.0.0.1", server.Port()}, 300ms, error);
    ASSERT_TRUE(connection) << error.code.message();
    EXPECT_FALSE(QueryQueue(*connection, "Receipts", 300ms, error));
    const std::string reason = LinkReason(error, 300ms);
    if (fault == Fault::kEndlessAttributes)
      EXPECT_EQ(reason, kTooLarge);
    else
      EXPECT_EQ(reason.rfind("timed out", 0), 0u) << reason;
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

// The system's reason, where libcups only says "Host is down".
TEST(CupsServer, ALocalServerThatIsNotThereSaysWhy) {
  const std::string socket = std::filesystem::temp_directory_path() / "kt7150-no-cupsd" / "cups.sock";
  ScopedEnv server("CUPS_SERVER", socket);
  cupsSetServer(nullptr);  // forget any server looked up before
  std::vector<Failure> failures = SendReceipt(true, "cups:Receipts", {"receipt\x0C"}, 300ms);
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures.front().description,
            "cannot create a job on queue Receipts at " + socket +
                ": the print server cannot be reached (No such file or directory)");
  EXPECT_EQ(failures.front().number, kFileNotFound);
}

}  // namespace
}  // namespace kt7150
