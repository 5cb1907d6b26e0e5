// SPDX-License-Identifier: MIT
#include "core/port_target.h"

#include <gtest/gtest.h>

namespace kt7150 {
namespace {

#ifdef _WIN32
const std::string kForms = R"(a device path such as \\.\COM1 or C:\capture.bin, or tcp://HOST[:PORT])";
#else
const std::string kForms =
    "a device path such as /dev/ttyUSB0, tcp://HOST[:PORT], cups:QUEUE or cups:QUEUE@SERVER[:PORT]";
#endif

TEST(ParseTarget, PathsAndTheTwoNetworkForms) {
  struct Case {
    const char* value;
    PortTarget target;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", DeviceTarget{"/dev/ttyUSB0"}},
      {"/tmp/odd:name", DeviceTarget{"/tmp/odd:name"}},
      {"./capture.bin", DeviceTarget{"./capture.bin"}},
      {"capture.bin", DeviceTarget{"capture.bin"}},
      {"tcp://printer.local", TcpTarget{"printer.local", 9100}},
      {"tcp://192.0.2.7:9101", TcpTarget{"192.0.2.7", 9101}},
      {"tcp://[::1]", TcpTarget{"::1", 9100}},
      {"tcp://[fe80::1%eth0]:6001", TcpTarget{"fe80::1%eth0", 6001}},
      {"cups:Receipts", CupsTarget{"Receipts", "", 631}},
      {"cups:KT7150_Front-1@printserver", CupsTarget{"KT7150_Front-1", "printserver", 631}},
      {"cups:Receipts@10.0.0.2:8631", CupsTarget{"Receipts", "10.0.0.2", 8631}},
      {"cups:Receipts@[2001:db8::5]:631", CupsTarget{"Receipts", "2001:db8::5", 631}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ParsedTarget parsed = ParseTarget(c.value);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.target, c.target);
  }
}

TEST(ParseTarget, ValuesThatNameNoPrinterSayWhyAndShowTheForms) {
  struct Case {
    const char* value;
    const char* why;
  };
  const Case cases[] = {
      {"192.0.2.7:9100", "not a path, and not one of the network forms"},
      {"socket://192.0.2.7", "not a path, and not one of the network forms"},
      {"tcp:/printer", "not a path, and not one of the network forms"},
      {"tcp://", "the host is missing"},
      {"tcp://:9100", "the host is missing"},
      {"tcp://printer:", "the port after the host must be a number from 1 to 65535"},
      {"tcp://printer:0", "the port after the host must be a number from 1 to 65535"},
      {"tcp://printer:65536", "the port after the host must be a number from 1 to 65535"},
      {"tcp://printer:91x", "the port after the host must be a number from 1 to 65535"},
      {"tcp://printer/", "\"printer/\" is not a host name or address"},
      {"tcp://pr inter", "\"pr inter\" is not a host name or address"},
      {"tcp://[::1", "the IPv6 address has no closing ]"},
      {"tcp://[printer]", "[printer] is not an IPv6 address"},
      {"tcp://[::1]9100", "the port after the host must be a number from 1 to 65535"},
      {"cups:", "the queue name is missing"},
      {"cups:@server", "the queue name is missing"},
      {"cups://server/printers/Q", "a queue name has no blanks and none of / \\ ? ' \" #"},
      {"cups:My Queue", "a queue name has no blanks and none of / \\ ? ' \" #"},
      {"cups:Q@", "the host is missing"},
      {"cups:Q@server:631:1", "the port after the host must be a number from 1 to 65535"},
      {"", "the setting is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ParsedTarget parsed = ParseTarget(c.value);
    EXPECT_FALSE(parsed.target);
    EXPECT_EQ(parsed.error,
              "\"" + std::string(c.value) + "\" names no printer (" + c.why + "); use " + kForms);
  }
}

// A drive letter's ':' is no scheme's on Windows; on Linux a value with a
// ':' that does not start a path stays a mistyped address.
TEST(ParseTarget, WindowsPathsWithADriveOrABackslash) {
  struct Case {
    const char* value;
    bool pathOnWindows;
  };
  const Case cases[] = {
      {R"(C:\capture.bin)", true},     {"c:/receipts/out.bin", true},
      {R"(\\?\C:\capture.bin)", true}, {R"(\\.\COM1)", true},
      {"C:capture.bin", false},        {R"(CD:\capture.bin)", false},
      {R"(1:\capture.bin)", false},    {"C:", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ParsedTarget parsed = ParseTarget(c.value);
#ifdef _WIN32
    const bool path = c.pathOnWindows;
#else
    // What has no ':' was a path already.
    const bool path = std::string_view(c.value).find(':') == std::string_view::npos;
#endif
    if (path) {
      EXPECT_EQ(parsed.error, "");
      EXPECT_EQ(parsed.target, PortTarget(DeviceTarget{c.value}));
    } else {
      EXPECT_FALSE(parsed.target);
      EXPECT_EQ(parsed.error, "\"" + std::string(c.value) +
                                  "\" names no printer (not a path, and not one of the network forms); use " +
                                  kForms);
    }
  }
}

// Where a socket listens: the port is always given, and 0 takes any free one.
TEST(ParseListenEndpoint, TakesPortZeroAndWantsThePort) {
  struct Case {
    const char* text;
    std::optional<Endpoint> endpoint;
    const char* why;
  };
  const Case cases[] = {
      {"127.0.0.1:0", Endpoint{"127.0.0.1", 0}, ""},
      {"localhost:9100", Endpoint{"localhost", 9100}, ""},
      {"[::1]:65535", Endpoint{"::1", 65535}, ""},
      {"printer", std::nullopt, "the port is missing"},
      {":9100", std::nullopt, "the host is missing"},
      {"127.0.0.1:65536", std::nullopt, "the port after the host must be a number from 0 to 65535"},
      {"[printer]:9100", std::nullopt, "[printer] is not an IPv6 address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    EXPECT_EQ(ParseListenEndpoint(c.text, why), c.endpoint);
    EXPECT_EQ(why, c.why);
  }
}

TEST(HostPort, BracketsAnIpv6Address) {
  EXPECT_EQ(HostPort("192.0.2.7", 9100), "192.0.2.7:9100");
  EXPECT_EQ(HostPort("printer.local", 9100), "printer.local:9100");
  EXPECT_EQ(HostPort("::1", 631), "[::1]:631");
}

}  // namespace
}  // namespace kt7150
