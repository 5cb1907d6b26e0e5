// SPDX-License-Identifier: MIT
// The CUPS driver in a private server: its PPD among the server's models,
// its filter in the server's ServerBin, a queue made from the model sending
// to a network printer on loopback.

#include <gtest/gtest.h>

#include "tests/support/loopback_printer.h"
#include "tests/support/private_cups.h"
#include "tests/support/test_support.h"

namespace {

using kt7150::test::CupsTool;
using kt7150::test::LoopbackPrinter;
using kt7150::test::PrivateCups;
using kt7150::test::Ran;
using kt7150::test::TempFolder;

// The filter and the PPD as the package lays them out.
std::string DriverFolder(const TempFolder& folder) {
  folder.Link("filter/texttokt7150", TEXTTOKT7150_EXECUTABLE);
  folder.Link("model/kt7150/kt7150.ppd", KT7150_PPD);
  return folder.Path();
}

class CupsDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cups_.Running()) GTEST_SKIP() << cups_.Problem();
    cups_.AddQueue("Receipts", printer_.Port(), "kt7150/kt7150.ppd");
  }
  std::string Server() const { return "127.0.0.1:" + std::to_string(cups_.Port()); }

  // Prints `bytes` with lp and the options, and gives what reached the printer.
  std::string Printed(const std::vector<std::string>& options, const std::string& bytes) {
    files_.Write("job", bytes);
    std::vector<std::string> args = {"-h", Server(), "-d", "Receipts"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(files_.Path() + "/job");
    const Ran ran = CupsTool("lp", args);
    EXPECT_EQ(ran.status, 0) << ran.err;
    const std::vector<std::string> streams = printer_.Streams(++jobs_, std::chrono::seconds(60));
    return streams.size() == jobs_ ? streams.back() : "(no job " + std::to_string(jobs_) + " at the printer)";
  }

  // The server runs its model lister and filters as the user lp.
  TempFolder driver_{kt7150::test::Reach::Others};
  TempFolder files_;
  LoopbackPrinter printer_;
  PrivateCups cups_{DriverFolder(driver_)};
  size_t jobs_ = 0;
};

// Printer set-up finds the model by its name.
TEST_F(CupsDriver, TheServerListsTheModel) {
  const Ran ran = CupsTool("lpinfo", {"-h", Server(), "-m"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.out.find("kt7150/kt7150.ppd TALVORIX KT7150\n"), std::string::npos) << ran.out;
}

// UTF-8 text becomes the printer's stream at the job's pitch and code page,
// or the queue's defaults (12 cpi, CP437); a raw job passes unchanged.
TEST_F(CupsDriver, JobsReachThePrinterByteForByte) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"15 cpi, CP850",
       {"-o", "cpi=15", "-o", "codepage=CP850"},
       "Caf\u00E9 \u00F1 \u20AC\n",
       "\x1BM"
       "Caf\x82 \xA4 ?\r\n\x0C"},
      {"the defaults", {}, "\u00E9\nB", "\x1BP\x82\r\nB\r\n\x0C"},
      {"8 cpi, Shift JIS",
       {"-o", "cpi=8", "-o", "codepage=SHIFT_JIS"},
       "\u65E5\u672C\n",
       "\x1B:\x93\xFA\x96{\r\n\x0C"},
      {"raw", {"-o", "raw"}, "\xFF\n\x1BM\u00E9", "\xFF\n\x1BM\u00E9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Printed(c.options, c.text), c.bytes);
  }
  const std::string receipt = Printed({"-o", "receipt=on"}, "1. SODA POP\n");
  EXPECT_TRUE(receipt.starts_with("\x07\x1BP\x0ETALVORIX KT7150\r\n\x14\r\n\x1B-1DATE : ")) << receipt;
  EXPECT_TRUE(
      receipt.ends_with("\x1B-0"
                        "1. SODA POP\r\n\r\n\x0E-- Thank You --\r\n\x14\x0C"))
      << receipt;
}

// kt7150-ports list names the driver's queue beside the raw ones.
TEST_F(CupsDriver, ThePortsToolListsTheQueue) {
  cups_.AddRawQueue("Raw", printer_.Port());
  const Ran ran = kt7150::test::Run(
      {"/usr/bin/env", "CUPS_SERVER=" + Server(), KT7150_PORTS_EXECUTABLE, "list", "--root", files_.Path()});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::string at = "socket://127.0.0.1:" + std::to_string(printer_.Port());
  EXPECT_NE(ran.out.find("cups:Receipts  KT7150 driver CUPS queue, to " + at +
                         ": a port set to cups:Receipts prints there, and so does lp -d Receipts FILE\n"),
            std::string::npos)
      << ran.out;
  EXPECT_NE(ran.out.find("cups:Raw  raw CUPS queue, to " + at + ": a port set to cups:Raw prints there\n"),
            std::string::npos)
      << ran.out;
}

}  // namespace
