// SPDX-License-Identifier: MIT
#include "settings/ports_file.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "tests/support/test_support.h"

namespace settings {
namespace {

namespace fs = std::filesystem;
using kt7150::test::ScopedEnv;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A configuration folder of its own for each case, readable by anyone so
// that a case may also run as another user.
class SettingsFolder {
 public:
  explicit SettingsFolder(kt7150::test::Reach reach = kt7150::test::Reach::User) : home_(reach) {
    fs::create_directories(File().parent_path());
  }
  fs::path File() const { return fs::path(home_.Path()) / "kt7150" / "ports.conf"; }
  void Write(const std::string& text) const { home_.Write("kt7150/ports.conf", text); }

 private:
  kt7150::test::TempFolder home_;
  // Removed before each case's variables are set.
  ScopedEnv lpt_{"KT7150_LPT1", std::nullopt};
  ScopedEnv com1_{"KT7150_COM1", std::nullopt};
  ScopedEnv com2_{"KT7150_COM2", std::nullopt};
  ScopedEnv page_{"KT7150_CODEPAGE", std::nullopt};
  ScopedEnv config_{"XDG_CONFIG_HOME", home_.Path()};
};

// "value (origin)" for every key, or the failure's text. No system's file
// is read but under a root a case gives.
std::map<std::string, std::string> Resolved(const std::string& root = "/nonexistent-kt7150") {
  std::map<std::string, std::string> shown;
  try {
    ResolvedPorts resolved = ResolvePorts(QString::fromStdString(root));
    for (const QString key : PortKeys())
      shown[key.toStdString()] =
          ValueOf(resolved.ports, key).toStdString() + " (" + OriginName(resolved.origins.at(key)) + ")";
  } catch (const std::runtime_error& e) {
    shown["failure"] = e.what();
  }
  return shown;
}

TEST(PortsFile, LivesInTheUsersConfigurationFolder) {
  ScopedEnv config("XDG_CONFIG_HOME", "/tmp/elsewhere");
  EXPECT_EQ(PortsFile(), "/tmp/elsewhere/kt7150/ports.conf");
  ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", "/home/operator");
  EXPECT_EQ(PortsFile(), "/home/operator/.config/kt7150/ports.conf");
}

// A relative XDG_CONFIG_HOME is ignored, as the XDG rules say; without HOME
// the account's home is used, never "/".
TEST(PortsFile, TheFolderIgnoresARelativeConfigHomeAndAMissingHome) {
  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr) << "this user has no account entry";
  const std::string own = std::string(account->pw_dir) + "/.config/kt7150/ports.conf";
  struct Case {
    std::optional<std::string> config, home;
    std::string file;
  };
  const Case cases[] = {
      {"/tmp/elsewhere", std::nullopt, "/tmp/elsewhere/kt7150/ports.conf"},
      {"elsewhere", "/home/operator", "/home/operator/.config/kt7150/ports.conf"},
      {"./elsewhere", "/home/operator", "/home/operator/.config/kt7150/ports.conf"},
      {"", "/home/operator", "/home/operator/.config/kt7150/ports.conf"},
      {std::nullopt, std::nullopt, own},
      {std::nullopt, "", own},
      {"elsewhere", std::nullopt, own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config.value_or("(unset)") + " " + c.home.value_or("(unset)"));
    ScopedEnv config("XDG_CONFIG_HOME", c.config);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(PortsFile().toStdString(), c.file);
  }
}

// Root may be anyone: a user the account database does not know, without
// HOME, is refused rather than given "/".
TEST(PortsFile, AUserWithoutAHomeIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming a user without an account entry needs root";
  constexpr uid_t kStranger = 54321;
  if (::getpwuid(kStranger)) GTEST_SKIP() << "user " << kStranger << " has an account here";
  kt7150::test::ChildProcess child([] {
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    if (::setresuid(kStranger, kStranger, kStranger) != 0) return 3;
    try {
      PortsFile();
      return 4;
    } catch (const std::runtime_error& e) {
      return std::string(e.what()) ==
                     "cannot find the settings file: HOME is not set and user 54321 has no home "
                     "folder in the account database; set HOME or XDG_CONFIG_HOME"
                 ? 0
                 : 5;
    }
  });
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Each value on its own: the environment variable, then the file, then the
// default.
TEST(PortsFile, EachValueFromTheEnvironmentThenTheFileThenTheDefault) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::vector<std::pair<const char*, const char*>> environment;
    std::map<std::string, std::string> expected;  // only the keys named
  };
  const Case cases[] = {
      {"no file, nothing set",
       std::nullopt,
       {},
       {{"LPT1/device", "/dev/lp0 (default)"},
        {"COM1/device", "/dev/ttyS0 (default)"},
        {"COM2/device", "/dev/ttyS1 (default)"},
        {"COM1/baud", "9600 (default)"},
        {"COM2/data-bits", "8 (default)"},
        {"COM2/parity", "none (default)"},
        {"COM2/stop-bits", "1 (default)"},
        {"COM1/flow", "none (default)"},
        {"codepage", " (default)"}}},
      {"the file",
       "codepage=CP437\n"
       "[LPT1]\ndevice=/dev/usb/lp0\n"
       "[COM1]\ndevice=/dev/serial/by-id/usb-Prolific-if00-port0\nbaud=19200\ndata-bits=7\n"
       "parity=even\nstop-bits=2\nflow=xonxoff\n"
       "[COM2]\nflow = rtscts \n",
       {},
       {{"codepage", "CP437 (user's file)"},
        {"LPT1/device", "/dev/usb/lp0 (user's file)"},
        {"COM1/device", "/dev/serial/by-id/usb-Prolific-if00-port0 (user's file)"},
        {"COM1/baud", "19200 (user's file)"},
        {"COM1/data-bits", "7 (user's file)"},
        {"COM1/parity", "even (user's file)"},
        {"COM1/stop-bits", "2 (user's file)"},
        {"COM1/flow", "xonxoff (user's file)"},
        {"COM2/device", "/dev/ttyS1 (default)"},
        {"COM2/baud", "9600 (default)"},
        {"COM2/flow", "rtscts (user's file)"}}},
      {"the environment over the file",
       "codepage=CP437\n[COM1]\ndevice=/dev/ttyUSB0\nbaud=4800\n[LPT1]\ndevice=/dev/usb/lp0\n",
       {{"KT7150_COM1", "/dev/pts/7"}, {"KT7150_CODEPAGE", "CP850"}, {"KT7150_LPT1", ""}},
       {{"COM1/device", "/dev/pts/7 (environment)"},
        {"COM1/baud", "4800 (user's file)"},
        {"codepage", "CP850 (environment)"},
        {"LPT1/device", "/dev/usb/lp0 (user's file)"}}},
      {"the environment alone",
       std::nullopt,
       {{"KT7150_COM2", "/dev/ttyACM0"}},
       {{"COM2/device", "/dev/ttyACM0 (environment)"}, {"COM1/device", "/dev/ttyS0 (default)"}}},
      {"the top as QSettings writes it",
       "[General]\ncodepage=ISO-8859-15\n",
       {},
       {{"codepage", "ISO-8859-15 (user's file)"}}},
      {"network printers",
       "[LPT1]\ndevice=tcp://192.0.2.7\n[COM2]\ndevice=cups:receipts@printserver:631\n",
       {},
       {{"LPT1/device", "tcp://192.0.2.7 (user's file)"},
        {"COM2/device", "cups:receipts@printserver:631 (user's file)"}}},
      {"a device with a comma, quoted",
       "[COM2]\ndevice=\"/dev/serial/by-id/usb-A,B-if00\"\n",
       {},
       {{"COM2/device", "/dev/serial/by-id/usb-A,B-if00 (user's file)"}}},
      {"comments and blank lines",
       "; kept by hand\n\n[COM1]\n# the adapter\nbaud=57600\n",
       {},
       {{"COM1/baud", "57600 (user's file)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsFolder folder;
    if (c.file) folder.Write(*c.file);
    std::vector<std::unique_ptr<ScopedEnv>> environment;
    for (auto [name, value] : c.environment) environment.push_back(std::make_unique<ScopedEnv>(name, value));
    std::map<std::string, std::string> resolved = Resolved();
    EXPECT_EQ(resolved.count("failure"), 0u) << resolved["failure"];
    for (const auto& [key, value] : c.expected) EXPECT_EQ(resolved[key], value) << key;
  }
}

// A machine's file for every account, under the user's own: the
// environment, then the user's file, then the system's, then the default.
TEST(PortsFile, TheUsersFileOverTheSystemsFileOverTheDefault) {
  SettingsFolder folder;
  kt7150::test::TempFolder root;
  root.Write("etc/kt7150/ports.conf",
             "codepage=CP437\n[COM1]\ndevice=/dev/ttyUSB0\nbaud=19200\n[LPT1]\ndevice=/dev/usb/lp0\n");
  folder.Write("[COM1]\nbaud=4800\n[LPT1]\ndevice=/dev/usb/lp1\n");
  ScopedEnv lpt("KT7150_LPT1", "/dev/pts/7");
  std::map<std::string, std::string> resolved = Resolved(root.Path());
  EXPECT_EQ(resolved.count("failure"), 0u) << resolved["failure"];
  const std::map<std::string, std::string> expected = {
      {"codepage", "CP437 (system's file)"}, {"COM1/device", "/dev/ttyUSB0 (system's file)"},
      {"COM1/baud", "4800 (user's file)"},   {"LPT1/device", "/dev/pts/7 (environment)"},
      {"COM1/parity", "none (default)"},     {"COM2/device", "/dev/ttyS1 (default)"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(resolved[key], value) << key;
  // Its values are checked as the user's are, naming it.
  root.Write("etc/kt7150/ports.conf", "[COM2]\nstop-bits=3\n");
  EXPECT_EQ(Resolved(root.Path())["failure"],
            root.Path() + "/etc/kt7150/ports.conf: [COM2] stop-bits=3 is not valid; accepted: 1, 2");
}

constexpr const char* kRates = "300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400";

// A value that is not valid names the file, the key and what is accepted,
// even where a variable would have replaced it.
TEST(PortsFile, InvalidValuesNameTheFileTheKeyAndTheAcceptedValues) {
  struct Case {
    std::string file;
    std::string failure;  // after "FILE: "
  };
  const Case cases[] = {
      {"[COM1]\nbaud=96000\n", std::string("[COM1] baud=96000 is not valid; accepted: ") + kRates},
      {"[COM2]\nbaud=9600 \nbaud=fast\n", std::string("[COM2] baud=fast is not valid; accepted: ") + kRates},
      {"[COM1]\ndata-bits=6\n", "[COM1] data-bits=6 is not valid; accepted: 7, 8"},
      {"[COM1]\nparity=EVEN\n", "[COM1] parity=EVEN is not valid; accepted: none, even, odd"},
      {"[COM2]\nstop-bits=1.5\n", "[COM2] stop-bits=1.5 is not valid; accepted: 1, 2"},
      {"[COM2]\nflow=hardware\n", "[COM2] flow=hardware is not valid; accepted: none, xonxoff, rtscts"},
      {"[COM1]\nbuad=9600\n",
       "[COM1] buad is not a setting; COM1 takes device, baud, data-bits, parity, stop-bits, flow"},
      {"[LPT1]\nbaud=9600\n", "[LPT1] baud is not a setting; LPT1 takes device"},
      {"[COM3]\ndevice=/dev/ttyS2\n", "[COM3] is not a port; the sections are [LPT1], [COM1], [COM2]"},
      {"[com1]\ndevice=/dev/ttyS2\n", "[com1] is not a port; the sections are [LPT1], [COM1], [COM2]"},
      {"port=COM1\n", "port is not a setting; at the top of the file there is only codepage"},
      {"[COM1]\ndevice=\n",
       "[COM1] device is not valid: \"\" names no printer (the setting is empty); use a device path such as "
       "/dev/ttyUSB0, tcp://HOST[:PORT], cups:QUEUE or cups:QUEUE@SERVER[:PORT]"},
      {"[LPT1]\ndevice=tcp://printer:99999\n",
       "[LPT1] device is not valid: \"tcp://printer:99999\" names no printer (the port after the host must be "
       "a number from 1 to 65535); use a device path such as /dev/ttyUSB0, tcp://HOST[:PORT], cups:QUEUE or "
       "cups:QUEUE@SERVER[:PORT]"},
      {"[COM1]\ndevice=/dev/a, b\n",
       "[COM1] device=/dev/a,b is not valid: a value with a comma goes in double quotes"},
      {"codepage=KLINGON\n",
       "codepage=KLINGON is not valid (unknown code page KLINGON); accepted: an 8-bit code page that iconv "
       "knows, e.g. CP437 or WINDOWS-1252 (iconv -l lists them)"},
      // A value may not fake a line of the message.
      {"[COM1]\nbaud=\"96\\n[LPT1] device=/dev/lp0\"\n",
       std::string("[COM1] baud=96\\n[LPT1] device=/dev/lp0 is not valid; accepted: ") + kRates},
      // QSettings would drop the byte, and /dev/caf would be opened.
      {"[LPT1]\ndevice=/dev/caf\xE9\n",
       "[LPT1] device is not valid: it is not UTF-8 text; save the file as UTF-8"},
      {"codepage=CP437\n[COM2]\n; caf\xE9, a comment is not read\nflow = rtscts\xA0\n",
       "[COM2] flow is not valid: it is not UTF-8 text; save the file as UTF-8"},
      {"codepage=CP\xB4"
       "37\n",
       "codepage is not valid: it is not UTF-8 text; save the file as UTF-8"},
      {"[COM1]\n[COM\xB2]\n", "line 2 is not UTF-8 text; save the file as UTF-8"},
      // Past the NUL, the device opened would not be the one checked.
      {"[LPT1]\ndevice=\"/dev/null\\x0/etc/passwd\"\n",
       "[LPT1] device=/dev/null\\x00/etc/passwd is not valid: it holds a NUL character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SettingsFolder folder;
    folder.Write(c.file);
    ScopedEnv device("KT7150_COM1", "/dev/pts/7");
    EXPECT_EQ(Resolved()["failure"], folder.File().string() + ": " + c.failure);
  }
}

TEST(PortsFile, AFileThatCannotBeReadIsAFailure) {
  {
    SettingsFolder folder;
    fs::create_directory(folder.File());
    EXPECT_EQ(Resolved()["failure"], "cannot read " + folder.File().string() + ": not a regular file");
  }
  {
    SettingsFolder folder;
    ASSERT_EQ(::mkfifo(folder.File().c_str(), 0600), 0);
    EXPECT_EQ(Resolved()["failure"], "cannot read " + folder.File().string() + ": not a regular file");
  }
  {
    SettingsFolder folder;
    folder.Write("[COM1\nbaud=9600\n");
    EXPECT_EQ(Resolved()["failure"],
              "cannot read " + folder.File().string() +
                  ": not in INI format ([PORT] lines, each followed by key=value lines)");
  }
}

// The file is read for every job: 64 KiB is read, one byte more is refused
// before anything is read.
TEST(PortsFile, AFileIsReadUpTo64KiB) {
  const std::string settings = "[COM1]\nbaud=19200\n";
  for (const std::uintmax_t size :
       {std::uintmax_t{65536}, std::uintmax_t{65537}, std::uintmax_t{100} << 20}) {
    SCOPED_TRACE(size);
    SettingsFolder folder;
    folder.Write(settings + std::string(65536 - settings.size() - 1, ';') + "\n");
    fs::resize_file(folder.File(), size);  // the rest a hole of zero bytes
    std::map<std::string, std::string> resolved = Resolved();
    if (size == 65536) {
      EXPECT_EQ(resolved["COM1/baud"], "19200 (user's file)") << resolved["failure"];
      continue;
    }
    EXPECT_EQ(resolved["failure"], "cannot read " + folder.File().string() + ": it holds " +
                                       std::to_string(size) +
                                       " bytes, more than the 65536 a settings file may hold");
  }
}

// Root reads every file, so the reader runs as nobody in a child process.
TEST(PortsFile, AFileTheUserMayNotReadIsAFailure) {
  // As root the file is read as nobody, who must get to it.
  SettingsFolder folder(kt7150::test::Reach::Others);
  if (const std::string closed = kt7150::test::ClosedToOthers(folder.File().parent_path());
      ::getuid() == 0 && !closed.empty())
    GTEST_SKIP() << "nobody cannot get to the settings file: " << closed;
  folder.Write("[COM1]\nbaud=9600\n");
  fs::permissions(folder.File(), fs::perms::none);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  kt7150::test::ChildProcess child([&] {
    ::close(pipe[0]);
    if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                            ::setresuid(65534, 65534, 65534) != 0))
      return 3;
    const std::string failure = Resolved()["failure"];
    return ::write(pipe[1], failure.data(), failure.size()) == static_cast<ssize_t>(failure.size()) ? 0 : 4;
  });
  ::close(pipe[1]);
  std::string failure;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
    failure.append(buffer, static_cast<size_t>(n));
  ::close(pipe[0]);
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(failure, "cannot read " + folder.File().string() + ": Permission denied");
}

TEST(PortsFile, WritingKeepsWhatItDoesNotChange) {
  SettingsFolder folder;
  fs::remove(folder.File().parent_path());
  WritePort("COM1", {{"device", "/dev/ttyUSB0"}, {"baud", "19200"}});
  WritePort("LPT1", {{"device", "/dev/usb/lp0"}});
  WritePort("COM1", {{"parity", "odd"}, {"device", "/dev/serial/by-id/usb-A,B-if00"}});
  std::map<std::string, std::string> resolved = Resolved();
  EXPECT_EQ(resolved["COM1/device"], "/dev/serial/by-id/usb-A,B-if00 (user's file)");
  EXPECT_EQ(resolved["COM1/baud"], "19200 (user's file)");
  EXPECT_EQ(resolved["COM1/parity"], "odd (user's file)");
  EXPECT_EQ(resolved["LPT1/device"], "/dev/usb/lp0 (user's file)");
  EXPECT_EQ(resolved["COM2/device"], "/dev/ttyS1 (default)");

  // A refused value leaves the file as it was, byte for byte.
  const std::string before = ReadAll(folder.File());
  for (auto [port, key, value] : {std::tuple{"COM1", "baud", "96000"}, std::tuple{"LPT1", "flow", "xonxoff"},
                                  std::tuple{"COM3", "device", "/dev/ttyS2"}}) {
    SCOPED_TRACE(key);
    EXPECT_THROW(WritePort(port, {{"device", "/dev/ttyUSB1"}, {key, value}}), std::runtime_error);
    EXPECT_EQ(ReadAll(folder.File()), before);
  }
}

// A change is checked against the whole file it makes: a refused value
// anywhere refuses it before anything is written, and setting that value
// anew mends it.
TEST(PortsFile, AChangeIsCheckedAgainstTheWholeFile) {
  struct Case {
    std::string file;
    std::string port;
    std::vector<std::pair<QString, QString>> values;
    std::string failure;  // after "FILE: "; empty when it is written
  };
  const Case cases[] = {
      {"; by hand\n[COM1]\nbaud=96000\n",
       "LPT1",
       {{"device", "/dev/usb/lp0"}},
       std::string("[COM1] baud=96000 is not valid; accepted: ") + kRates +
           " (nothing was written: mend that value first)"},
      {"[COM2]\ndevice=/dev/a, b\n",
       "COM1",
       {{"device", "/dev/ttyUSB0"}},
       "[COM2] device=/dev/a,b is not valid: a value with a comma goes in double quotes (nothing was written: "
       "mend that value first)"},
      {"[COM1]\nbaud=96000\n", "COM1", {{"device", "/dev/ttyUSB0"}, {"baud", "9600"}}, ""},
      {"[COM2]\ndevice=/dev/a, b\n", "COM2", {{"device", "/dev/ttyUSB1"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SettingsFolder folder;
    folder.Write(c.file);
    std::string failure;
    try {
      WritePort(QString::fromStdString(c.port), c.values);
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
    if (!c.failure.empty()) {
      EXPECT_EQ(failure, folder.File().string() + ": " + c.failure);
      EXPECT_EQ(ReadAll(folder.File()), c.file) << "nothing was written";
      continue;
    }
    EXPECT_EQ(failure, "");
    std::map<std::string, std::string> resolved = Resolved();
    EXPECT_EQ(resolved.count("failure"), 0u) << resolved["failure"];
    for (const auto& [key, value] : c.values)
      EXPECT_EQ(resolved[c.port + "/" + key.toStdString()], value.toStdString() + " (user's file)");
  }
}

// Writers in other processes, each setting its own port at the same moment:
// every value is there at the end of every round.
TEST(PortsFile, ConcurrentWritersInOtherProcessesLoseNothing) {
  SettingsFolder folder;
  const std::string ports[] = {"LPT1", "COM1", "COM2"};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    fs::remove(folder.File());
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<std::unique_ptr<kt7150::test::ChildProcess>> writers;
    for (const std::string& port : ports)
      writers.push_back(std::make_unique<kt7150::test::ChildProcess>([&] {
        ::close(go[1]);
        char start;
        (void)!::read(go[0], &start, 1);  // all start when the pipe closes
        try {
          WritePort(QString::fromStdString(port),
                    {{"device", QString::fromStdString("/dev/" + port + "-" + std::to_string(round))}});
          return 0;
        } catch (const std::exception&) {
          return 1;
        }
      }));
    ::close(go[0]);
    ::close(go[1]);
    for (const auto& writer : writers) {
      const int status = writer->Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    std::map<std::string, std::string> resolved = Resolved();
    for (const std::string& port : ports)
      ASSERT_EQ(resolved[port + "/device"], "/dev/" + port + "-" + std::to_string(round) + " (user's file)")
          << ReadAll(folder.File());
  }
}

// What a write killed midway leaves beside the file goes at the next write;
// anything else there stays.
TEST(PortsFile, AWriteRemovesWhatAKilledWriteLeft) {
  SettingsFolder folder;
  const fs::path beside = folder.File().parent_path();
  folder.Write("[COM1]\nbaud=19200\n");
  const char* leftovers[] = {"ports.conf.XrdDdp", "ports.conf.aNXesE"};
  const char* kept[] = {"ports.conf.backup", "ports.conf.bak", "ports.conf.XrdDdpq", "notes.XrdDdp"};
  for (const char* name : leftovers) std::ofstream(beside / name) << "[COM1]\n";
  for (const char* name : kept) std::ofstream(beside / name) << "[COM1]\n";
  fs::create_symlink(beside / "ports.conf.bak", beside / "ports.conf.GvNNcE");
  WritePort("LPT1", {{"device", "/dev/usb/lp0"}});
  for (const char* name : leftovers) EXPECT_FALSE(fs::exists(beside / name)) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(beside / name)) << name;
  EXPECT_TRUE(fs::is_symlink(beside / "ports.conf.GvNNcE"));
  EXPECT_EQ(Resolved()["COM1/baud"], "19200 (user's file)");
}

TEST(PortsFile, AFileThatCannotBeReadIsNotOverwritten) {
  SettingsFolder folder;
  folder.Write("[COM1\nbaud=9600\n");
  EXPECT_THROW(WritePort("COM1", {{"baud", "19200"}}), std::runtime_error);
  EXPECT_EQ(ReadAll(folder.File()), "[COM1\nbaud=9600\n");
}

// Jobs may read on threads of their own while another program replaces
// the file: each read sees the old file or the new one, never a mixture or
// a failure.
TEST(PortsFile, ReadsOnManyThreadsWhileTheFileIsReplaced) {
  SettingsFolder folder;
  const std::string versions[] = {"[COM1]\nbaud=9600\ndevice=/dev/a\n",
                                  "[COM1]\nbaud=19200\ndevice=/dev/bb\n"};
  folder.Write(versions[0]);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        try {
          kt7150::PortSettings ports = ReadPortSettings();
          const bool old = ports.com1.line.baud == 9600 && ports.com1.device == "/dev/a";
          const bool now = ports.com1.line.baud == 19200 && ports.com1.device == "/dev/bb";
          if (!old && !now) ++wrong;
        } catch (const std::exception&) {
          ++wrong;
        }
      }
    });
  }
  const fs::path next = folder.File().string() + ".new";
  for (int i = 1; i <= 200; ++i) {
    std::ofstream(next, std::ios::binary) << versions[i % 2];
    fs::rename(next, folder.File());
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace settings
