// SPDX-License-Identifier: MIT
// The virtual printer's parts, each alone: the receipt files, the sizes and
// addresses its options take, a port's faults, the stop signals, the wire's
// pace, the report line. The running program is virtual_printer_test's.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "tests/support/test_support.h"
#include "virtual_printer/stop_signals.h"
#include "virtual_printer/virtual_printer.h"

namespace virtual_printer {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using kt7150::test::ReadFile;
using kt7150::test::TempFolder;

// Names are compared as plain strings, so the zero padding is what keeps their order. 1001 saves
// reach receipt-001000, where unpadded names would list "receipt-1000" before "receipt-999". The
// trace prints the last three names if the order breaks.
TEST(ReceiptFiles, NamesSortInTheOrderReceiptsCame) {
  TempFolder dir;
  ReceiptFiles files(dir.Path(), Paper{});
  std::vector<std::string> names;
  for (int i = 0; i < 1001; ++i)
    names.push_back(fs::path(files.SaveText("COM1", Receipt{}, "").txt).filename());
  EXPECT_EQ(names.front(), "receipt-000001.txt");
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()))
      << names[998] << " " << names[999] << " " << names[1000];
}

// A restart on the same folder, or a second printer on it, numbers on after
// what is there and writes over nothing.
// Numbering goes on past six digits and past the largest int, in names
// that list after every one before them.
TEST(ReceiptFiles, NumbersAtTheEdgesListInTheOrderTheyCame) {
  // Each pair is a file planted in an empty folder and the name the next save must take. A planted
  // picture counts too. Past 999999 the number moves into a 20-digit field after "999999_", so
  // 1000000 becomes receipt-999999_00000000000001000000 and still lists after every six-digit
  // name.
  const std::pair<const char*, const char*> cases[] = {
      {"receipt-999998.txt", "receipt-999999.txt"},
      {"receipt-999999.png", "receipt-999999_00000000000001000000.txt"},
      {"receipt-2147483647.txt", "receipt-999999_00000000002147483648.txt"},
      {"receipt-999999_00000000000001234567.txt", "receipt-999999_00000000000001234568.txt"},
  };
  for (const auto& [planted, next] : cases) {
    SCOPED_TRACE(planted);
    TempFolder dir;
    // The file is written before the ReceiptFiles is made on the folder.
    std::ofstream(dir / planted) << "x";
    ReceiptFiles files(dir.Path(), Paper{});
    EXPECT_EQ(fs::path(files.SaveText("COM1", Receipt{}, "").txt).filename(), next);
    const std::string after = fs::path(files.SaveText("COM1", Receipt{}, "").txt).filename();
    std::vector<std::string> listed;
    // Exactly three entries, sorted as planted, next, after, show that the two saves overwrote
    // nothing and listed in the order they came.
    for (const auto& entry : fs::directory_iterator(dir.Path())) listed.push_back(entry.path().filename());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{planted, next, after}));
  }
  TempFolder full;
  // The planted number is one below 18446744073709551615, the largest 64-bit unsigned value. The
  // next save takes that maximum, and the one after it must throw rather than wrap round.
  std::ofstream(full / "receipt-999999_18446744073709551614.txt") << "x";
  ReceiptFiles files(full.Path(), Paper{});
  EXPECT_EQ(fs::path(files.SaveText("COM1", Receipt{}, "").txt).filename(),
            "receipt-999999_18446744073709551615.txt");
  EXPECT_THROW(files.SaveText("COM1", Receipt{}, ""), std::runtime_error);
}

// Past the folder limit texts have their own bound, after which receipts
// are reported and not saved, said once.
TEST(ReceiptFiles, PastTheTextsRoomNothingIsSaved) {
  TempFolder dir;
  // The 1 given here is the same 1 given to TextRoom below, so the texts' bound is TextRoom(1).
  ReceiptFiles files(dir.Path(), Paper{}, 1);
  Receipt receipt;
  receipt.finished = true;
  // One finished line holding a single run of kMaxReceiptBytes characters, so each save adds about
  // that many bytes of text.
  receipt.lines.push_back({{virtual_printer::Run{0, 0, {}, std::string(kMaxReceiptBytes, 'x')}}});
  ::testing::internal::CaptureStderr();
  std::vector<Printed> printed;
  // Three saves more than the room holds, so the last ones are certainly past the bound.
  for (size_t i = 0; i < TextRoom(1) / kMaxReceiptBytes + 3; ++i)
    printed.push_back(files.SaveText("COM1", receipt, ""));
  const std::string said = ::testing::internal::GetCapturedStderr();
  // An empty txt path means the last receipt was reported but no file was written.
  ASSERT_TRUE(printed.back().txt.empty());
  // A default Receipt reports at 12 cpi. A "-" stands where a saved receipt's path would be.
  EXPECT_EQ(ReportLine(printed.back()).find("COM1  12 cpi  0 bytes  -  (not saved: the folder holds "), 0u)
      << ReportLine(printed.back());
  std::uintmax_t used = 0;
  for (const auto& entry : fs::directory_iterator(dir.Path())) used += entry.file_size();
  // The folder may run past the room by at most one receipt and a few bytes, never by every
  // refused save.
  EXPECT_LT(used, 1 + TextRoom(1) + kMaxReceiptBytes + 2);
  const size_t notSaved = said.find("not saved");
  EXPECT_NE(notSaved, std::string::npos) << said;
  // "not saved" appears in standard error once, not once per refused receipt.
  EXPECT_EQ(said.find("not saved", notSaved + 1), std::string::npos) << said;
}

TEST(ReceiptFiles, NumberOnAfterTheReceiptsInTheFolder) {
  TempFolder dir;
  const std::map<std::string, std::string> old = {{"receipt-000007.txt", "seven\n"},
                                                  {"receipt-000009.png", "nine"},
                                                  {"receipt-1.txt.bak", "x"},
                                                  {"notes", "n"}};
  // The planted files: a text at 7, a picture at 9, a backup name and an unrelated file.
  for (const auto& [name, text] : old) std::ofstream(dir / name) << text;
  ReceiptFiles first(dir.Path(), Paper{});
  // Both are made before either saves, yet the second gets 11. The number is therefore taken from
  // the folder at save time, not only when the object is made.
  ReceiptFiles second(dir.Path(), Paper{});
  const Printed one = first.SaveText("COM1", Receipt{}, "");
  const Printed two = second.SaveText("COM2", Receipt{}, "");
  EXPECT_EQ(fs::path(one.txt).filename(), "receipt-000010.txt");
  EXPECT_EQ(fs::path(two.txt).filename(), "receipt-000011.txt");
  Printed stale = two;
  // A picture path that names a file already there must make SavePicture throw.
  stale.png = (dir / "receipt-000009.png").string();
  EXPECT_THROW(second.SavePicture(stale), std::runtime_error) << "a picture written over";
  // Every planted file keeps what it held.
  for (const auto& [name, text] : old) EXPECT_EQ(ReadFile(dir / name), text) << name;
}

TEST(Sizes, ReadAndWrittenAsTheOptionsTakeThem) {
  const std::pair<std::string, std::uintmax_t> cases[] = {
      {"1", 1}, {"20000", 20000}, {"1K", 1024}, {"500M", 500ull << 20}, {"1G", 1ull << 30}};
  for (const auto& [text, bytes] : cases) {
    SCOPED_TRACE(text);
    std::uintmax_t read = 0;
    EXPECT_TRUE(ParseSize(text, read));
    EXPECT_EQ(read, bytes);
  }
  // Rejected: zero, a suffix with no number, fractions, lower-case or two-letter suffixes, a sign,
  // and a value too large for std::uintmax_t.
  for (const std::string bad : {"", "0", "0G", "G", "1.5G", "1g", "1GB", "-1", "99999999999999999999G"}) {
    std::uintmax_t read = 0;
    EXPECT_FALSE(ParseSize(bad, read)) << bad;
  }
  EXPECT_EQ(SizeText(1ull << 30), "1 GiB");
  EXPECT_EQ(SizeText(3ull << 20), "3 MiB");
  // 20000 is not a whole number of KiB or MiB, so it stays in bytes.
  EXPECT_EQ(SizeText(20000), "20000 bytes");
}

// A port alone listens on loopback; an IPv6 address is written in brackets,
// so that its last colon is never taken for the port's.
TEST(ListenAddress, APortAloneIsOnLoopback) {
  // Each text is paired with the endpoint it must give, or nullopt when it must be refused. 65536
  // lies outside the 16-bit port range. A bare "::1:9100" is refused because it has no brackets.
  const std::pair<std::string, std::optional<kt7150::Endpoint>> cases[] = {
      {"9100", kt7150::Endpoint{"127.0.0.1", 9100}},
      {"0", kt7150::Endpoint{"127.0.0.1", 0}},
      {"127.0.0.1:0", kt7150::Endpoint{"127.0.0.1", 0}},
      {"[::1]:9100", kt7150::Endpoint{"::1", 9100}},
      {"65536", std::nullopt},
      {"::1:9100", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, endpoint] : cases) {
    SCOPED_TRACE(text);
    std::string why;
    EXPECT_EQ(ParseListenAddress(text, why), endpoint);
    // The reason is filled in exactly when no endpoint comes back.
    EXPECT_EQ(why.empty(), endpoint.has_value()) << why;
  }
}

// A port whose line cannot be looked at, as when its terminal has gone.
class FaultyPort final : public StreamPort {
 public:
  FaultyPort(int fd, Drawer& pictures, Done done)
      : StreamPort("COM9", 0, kt7150::CodePage("WINDOWS-1252"), pictures, std::move(done)) {
    Watch(fd);
  }

 private:
  // Every look at the line throws, standing in for a terminal that has gone.
  std::string Problem() override { throw std::runtime_error("cannot read the settings of /dev/pts/99"); }
};

// What a port's reading throws never goes through the event loop: it is
// said once, as that port's problem, and the printer goes on.
TEST(StreamPort, AFaultInItsReadingIsThePortsProblem) {
  // QCoreApplication keeps a reference to argc, so argc and argv must outlive `app`.
  int argc = 1;
  char name[] = "virtual_printer_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  TempFolder dir;
  ReceiptFiles files(dir.Path(), Paper{});
  Drawer drawer(
      files, [](const Printed&) {}, [](const Printed&) {});
  int ends[2];
  // Non-blocking, so the port's reads on `in` never stall the event loop.
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  const kt7150::OwnedFd in(ends[0]), out(ends[1]);
  size_t delivered = 0;
  // Counts receipts handed on; the fault must let none through.
  FaultyPort port(in.Fd(), drawer,
                  [&](const std::string&, const Receipt&, const std::string&) { ++delivered; });
  testing::internal::CaptureStderr();
  // Two receipts, each followed by 200 ms of event loop. The second shows that the port reads
  // nothing more after its fault and that the error is not repeated.
  for (const std::string_view receipt : {"ONE\r\n\x0C", "TWO\r\n\x0C"}) {
    ASSERT_EQ(::write(out.Fd(), receipt.data(), receipt.size()), static_cast<ssize_t>(receipt.size()));
    QTimer::singleShot(200, &app, &QCoreApplication::quit);
    app.exec();
  }
  const std::string errors = testing::internal::GetCapturedStderr();
  // Named as the program that runs it was started: here, the test.
  EXPECT_EQ(errors, std::string(program_invocation_short_name) +
                        ": COM9: cannot read the settings of /dev/pts/99; the port reads no more\n");
  // No receipt reached `done`, whether read before or after the fault.
  EXPECT_EQ(delivered, 0u);
}

TEST(StopSignals, EachMakesTheDescriptorReadableAndIsPutBackAfter) {
  // Each signal is first set to SIG_IGN, keeping the disposition from before. After the block the
  // test checks that SIG_IGN is back, then restores the original.
  for (const int signal : StopSignals::kSignals) {
    SCOPED_TRACE(::sigabbrev_np(signal));
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ::sigaction(signal, &ignore, &before);
    {
      const StopSignals stop;
      // Only one StopSignals may exist at a time.
      EXPECT_THROW(StopSignals(), std::logic_error);
      pollfd p{stop.Fd(), POLLIN, 0};
      // A zero timeout returns 0: nothing is readable before the signal.
      EXPECT_EQ(::poll(&p, 1, 0), 0);
      ::raise(signal);
      EXPECT_EQ(::poll(&p, 1, 1000), 1);
    }
    struct sigaction after {};
    ::sigaction(signal, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ::sigaction(signal, &before, nullptr);
  }
}

TEST(WirePace, CarriesTenBitsAByteFromTheFirstByteAfterAPause) {
  // 9600 baud at 10 bits a byte carries 960 bytes a second.
  WirePace pace(9600);
  const auto start = WirePace::SteadyClock::time_point() + 1h;
  pace.Start(start);
  EXPECT_EQ(pace.Allowance(start), 0u);
  // 10 ms carries 9.6 bytes, so 9 whole bytes are allowed.
  EXPECT_EQ(pace.Allowance(start + 10ms), 9u) << "9.6 bytes carried";
  pace.Spend(9);
  // By 20 ms, 19.2 bytes have been carried; minus the 9 spent leaves 10.2, so 10 are allowed.
  EXPECT_EQ(pace.Allowance(start + 20ms), 10u) << "the 0.6 left over counts";
  pace.Spend(4);
  // Spending 4 more leaves 6.2, so 6 are allowed at the same instant.
  EXPECT_EQ(pace.Allowance(start + 20ms), 6u) << "what was not spent stays";
  pace.Start(start + 1h);
  // Start resets the count: 1 ms after it carries 0.96 bytes, so none are allowed.
  EXPECT_EQ(pace.Allowance(start + 1h + 1ms), 0u) << "an idle hour saves up nothing";
}

TEST(ReportLine, FieldsTheScriptsReadByPosition) {
  Receipt receipt;
  receipt.pitch = kt7150::kPitch8;
  receipt.bytes = 430;
  receipt.finished = true;
  const Printed plain{"COM1", receipt, "", "/r/receipt-000001.png", "/r/receipt-000001.txt", ""};
  // tools and tests: "$port  $pitch " as a prefix, the path as the last field,
  // bench/run: the byte count as the fourth.
  EXPECT_EQ(ReportLine(plain), "COM1  8 cpi  430 bytes  /r/receipt-000001.png");
  std::istringstream fields(ReportLine(plain));
  std::string field;
  // The whitespace fields run COM1, 8, cpi, 430; the fourth read is the byte count.
  for (int i = 0; i < 4; ++i) fields >> field;
  EXPECT_EQ(field, "430");

  struct Case {
    const char* name;
    std::function<void(Printed&)> change;
    std::string tail;
  };
  // Each case changes one field of the plain receipt and must only append its tail to the plain
  // line.
  const Case cases[] = {
      {"no form feed", [](Printed& p) { p.receipt.finished = false; }, "  (unfinished: no form feed)"},
      {"cut at its longest",
       [](Printed& p) {
         p.receipt.finished = false;
         p.receipt.continues = true;
       },
       "  (continues in the next receipt)"},
      {"unknown codes", [](Printed& p) { p.receipt.unknown = 3; }, "  (3 unknown codes)"},
      {"one unknown code", [](Printed& p) { p.receipt.unknown = 1; }, "  (1 unknown code)"},
      {"line settings", [](Printed& p) { p.lineProblem = "line set to 2400 baud"; },
       "  (line set to 2400 baud)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Printed printed = plain;
    c.change(printed);
    EXPECT_EQ(ReportLine(printed), ReportLine(plain) + c.tail);
  }
  Printed undrawn = plain;
  // With no picture the line names the text file, and the reason it was not drawn follows.
  undrawn.png.clear();
  undrawn.notDrawn = "the printer stopped first";
  EXPECT_EQ(ReportLine(undrawn),
            "COM1  8 cpi  430 bytes  /r/receipt-000001.txt  (not drawn: the printer stopped first)");
}

}  // namespace
}  // namespace virtual_printer
