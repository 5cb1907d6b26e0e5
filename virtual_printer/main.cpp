// SPDX-License-Identifier: MIT
// virtual-printer: stands where a KT7150 would stand, on pseudo-terminals.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QSocketNotifier>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <system_error>

#include "core/device_io.h"
#include "core/version.h"
#include "settings/ports_file.h"
#include "virtual_printer/drawer.h"
#include "virtual_printer/paper_window.h"
#include "virtual_printer/stop_signals.h"
#include "virtual_printer/virtual_printer.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using virtual_printer::Options;

// Once told to stop, the printer draws for a while and then reads what the
// senders had written for a while more, so that it ends within two seconds
// of the signal whatever they wrote. The reading has its own time: on a
// busy machine the drawing may overrun its share, and bytes the senders
// wrote before the signal must still be read.
constexpr auto kDrawWhileStopping = std::chrono::milliseconds(500);
// The two times add up to 1.2 s, which stays inside the two seconds.
constexpr auto kReadWhileStopping = std::chrono::milliseconds(700);

// Exit codes: 1 for a failure and 2 for a command line that is not understood.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The message is prefixed with the program's name and goes to standard error. The code is
// returned, so callers can return Fail(...) from main.
int Fail(const std::string& message, int code = kFailed) {
  std::cerr << program_invocation_short_name << ": " << message << "\n";
  return code;
}

// A command line that is not understood.
int Usage(const std::string& message) { return Fail(message, kUsage); }

// The folder the receipts go to: the one asked for, or a new one.
std::string OutputDir(const std::string& asked) {
  // An existing folder is accepted, since create_directories reports no error for it.
  if (!asked.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(asked, ec);
    if (ec) throw std::system_error(ec, "cannot create " + asked);
    return asked;
  }
  std::string pattern = QDir::tempPath().toStdString() + "/kt7150-receipts-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the new folder's path.
  if (!::mkdtemp(pattern.data()))
    throw std::system_error(kt7150::LastError(),
                            "cannot create a folder in " + QDir::tempPath().toStdString());
  return pattern;
}

// A receipt that cannot be saved is named on standard error; the printer goes on.
template <typename Step>
void Guarded(Step step) {
  // Only std::exception is caught, and the message goes to standard error.
  try {
    step();
  } catch (const std::exception& e) {
    std::cerr << program_invocation_short_name << ": " << e.what() << std::endl;
  }
}

void Report(const virtual_printer::Printed& printed) {
  std::cout << virtual_printer::ReportLine(printed) << std::endl;
}

// Receipts are printed as each one is finished, text and picture alike, with the file's name
// standing as the port. The terminal text uses ANSI underline only when standard output is a
// terminal. An exception from saving ends the run through main's catch.
int Render(const std::string& file, const Options& options, const kt7150::CodePage& codePage) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail("cannot open " + file + ": " + kt7150::LastError().message());
  virtual_printer::ReceiptFiles files(OutputDir(options.outputDir), options.paper, options.folderLimit);
  const bool ansi = ::isatty(STDOUT_FILENO);
  auto print = [&](const virtual_printer::Receipt& receipt) {
    virtual_printer::Printed printed = files.SaveText(file, receipt, "");
    files.SavePicture(printed);
    std::cout << virtual_printer::RenderText(receipt, ansi) << virtual_printer::ReportLine(printed) << "\n\n";
  };
  virtual_printer::Decoder decoder(codePage);
  // In pieces, so that a long capture never sits in memory whole.
  std::string chunk(64 * 1024, '\0');
  // A short last chunk fails the read but still sets gcount, so it is fed. The loop ends when a
  // read gets nothing.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    decoder.Feed(std::string_view(chunk.data(), static_cast<size_t>(in.gcount())));
    for (const virtual_printer::Receipt& receipt : decoder.TakeFinished()) print(receipt);
  }
  // bad() is set only by a read error; reaching the end of the file sets eof instead.
  if (in.bad()) return Fail("cannot read " + file + ": " + kt7150::LastError().message());
  // Whatever follows the last form feed is printed too, unfinished.
  if (decoder.HasOpen()) print(decoder.Open());
  return 0;
}

// The ports in turn, so that each sender's last receipt is read.
void ReadWhatWasSent(std::vector<virtual_printer::StreamPort*> unread, SteadyClock::time_point until) {
  // Each pass gives every port one piece. A port leaves the list once ReadPieceUnpaced returns
  // false or throws, and the loop also ends when `until` passes.
  while (!unread.empty() && SteadyClock::now() < until)
    std::erase_if(unread, [until](virtual_printer::StreamPort* port) {
      try {
        return !port->ReadPieceUnpaced(until);
      } catch (const std::exception& e) {
        std::cerr << program_invocation_short_name << ": " << port->Name() << ": " << e.what() << std::endl;
        return true;
      }
    });
  // Time may run out before a port's turn: only those left holding bytes
  // are named.
  for (virtual_printer::StreamPort* port : unread)
    if (port->HoldsUnread())
      std::cerr << program_invocation_short_name << ": stopped before reading all that was sent to "
                << port->Name() << std::endl;
}

// The order is: make the ports, links and listener, print the exports, run the event loop until a
// stop signal, then draw and read within the deadlines and flush every stream's open receipt.
int Serve(QGuiApplication& app, const Options& options, const kt7150::CodePage& codePage) {
  const virtual_printer::StopSignals stopSignals;
  virtual_printer::ReceiptFiles files(OutputDir(options.outputDir), options.paper, options.folderLimit);
  std::unique_ptr<virtual_printer::PaperWindow> window;
  if (options.window) window = std::make_unique<virtual_printer::PaperWindow>();
  // `drawn` runs on the drawing thread, so the window is reached through a queued call on its own
  // thread. printed is captured by value, because the reference lasts only for this call.
  virtual_printer::Drawer drawer(files, Report, [&window](const virtual_printer::Printed& printed) {
    if (window)
      QMetaObject::invokeMethod(
          window.get(), [&window, printed] { window->Add(printed); }, Qt::QueuedConnection);
  });

  // While this is unset, finished receipts go to the drawer. Once set, after the event loop, they
  // are drawn here, including those read while stopping.
  std::optional<SteadyClock::time_point> drawUntil;  // set once told to stop
  // Stopping: a picture is drawn here while there is time; the rest keep
  // their text.
  auto pastDrawing = [&] { return SteadyClock::now() >= *drawUntil; };
  // The picture is drawn only before the deadline and can be cut short at it. Once the deadline
  // has passed, the receipt keeps its text and the report says why it has no picture.
  auto last = [&](virtual_printer::Printed& printed) {
    if (!printed.png.empty() && !pastDrawing()) {
      files.SavePicture(printed, pastDrawing);
    } else if (!printed.png.empty()) {
      printed.png.clear();
      printed.notDrawn = "the printer stopped first";
    }
    Report(printed);
  };
  // problem is what is wrong with the port's line, as named in the receipt's report.
  auto done = [&](const std::string& port, const virtual_printer::Receipt& receipt,
                  const std::string& problem) {
    Guarded([&] {
      virtual_printer::Printed printed = files.SaveText(port, receipt, problem);
      if (drawUntil)
        last(printed);
      else
        drawer.Add(std::move(printed));
    });
  };
  std::vector<std::unique_ptr<virtual_printer::PtyPort>> ports;
  // COM1 and COM2 are serial and LPT1 is not.
  for (auto [name, serial] : {std::pair{"COM1", true}, std::pair{"COM2", true}, std::pair{"LPT1", false}})
    ports.push_back(std::make_unique<virtual_printer::PtyPort>(name, serial, options.baud, options.line,
                                                               options.buffer, codePage, drawer, done));

  std::unique_ptr<virtual_printer::TcpListener> network;
  if (options.listen)
    network = std::make_unique<virtual_printer::TcpListener>(*options.listen, options.baud, options.idleLimit,
                                                             codePage, drawer, done);

  // Each line printed is a shell export that points a sender at its port's link.
  virtual_printer::PortLinks links;
  for (const auto& port : ports) {
    // Made before its line is begun, so that a link that fails leaves no half of one.
    const std::string link = links.Add(port->Name(), port->Path());
    std::cout << "export KT7150_" << port->Name() << "=" << link << "\n";
  }
  if (network)
    std::cout << "# listening on tcp://" << network->Address() << "\n"
              << "# a CUPS queue sending here (socket://" << network->Address()
              << ") holds its jobs while this printer is stopped, and prints them once it is back\n";
  std::cout << "# receipts go to " << files.Dir() << std::endl;

  // A stop signal makes the notifier's descriptor readable, which ends app.exec().
  QSocketNotifier stop(stopSignals.Fd(), QSocketNotifier::Read);
  QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  if (window) window->show();

  const int rc = app.exec();
  // Drawing time counts from the moment the event loop returns.
  drawUntil = SteadyClock::now() + kDrawWhileStopping;
  // Pictures not yet begun are drawn here in order until the deadline, and after it they keep
  // their text only.
  for (virtual_printer::Printed& printed : drawer.Finish(*drawUntil)) Guarded([&] { last(printed); });
  std::vector<virtual_printer::StreamPort*> streams;
  for (const auto& port : ports) streams.push_back(port.get());
  if (network)
    for (virtual_printer::StreamPort* connection : network->Connections()) streams.push_back(connection);
  // TCP connections are read as well as the three ports, so that each sender's last bytes are
  // read.
  ReadWhatWasSent(streams, SteadyClock::now() + kReadWhileStopping);
  // After the last read, each stream's unfinished receipt is saved as it stands.
  for (virtual_printer::StreamPort* stream : streams) stream->FlushOpen();
  return rc;
}

}  // namespace

// The command line is parsed twice: first to choose between QApplication and QGuiApplication and
// whether to go offscreen, since both must be settled before the application exists, and then in
// full.
int main(int argc, char** argv) {
  // A reader of the report lines that goes away must not stop the printer:
  // writes to it then fail, and the receipts are still saved.
  kt7150::IgnoreBrokenPipe();

  // Named as it was started (kt7150-virtual-printer once installed), as its
  // messages are, from the C library's copy of its name.
  QCoreApplication::setApplicationName(QString::fromLocal8Bit(program_invocation_short_name));
  QCoreApplication::setApplicationVersion(kt7150::kVersion);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Stands where a KT7150 printer would: one pseudo-terminal each for COM1, COM2 and LPT1,\n"
      "and a TCP port with --listen, every receipt saved as text and picture. With render FILE,\n"
      "draws a capture instead."));
  // Not addHelpOption(): its --help-all adds Qt's own options, which this
  // program does not take.
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Displays help on commandline options."));
  parser.addOption(help);
  parser.addVersionOption();
  const QCommandLineOption out(QStringLiteral("out"),
                               QStringLiteral("Saves the receipts in <dir> (default: a new folder in the "
                                              "temporary directory)."),
                               QStringLiteral("dir"));
  const QCommandLineOption width(QStringLiteral("width"),
                                 QStringLiteral("The paper's printable width, in inches or millimetres "
                                                "(default: 4in)."),
                                 QStringLiteral("4in|72mm"));
  const QCommandLineOption baud(QStringLiteral("baud"),
                                QStringLiteral("Reads each port no faster than a line at <rate> carries, so "
                                               "that senders meet real timing (default: as fast as they "
                                               "write)."),
                                QStringLiteral("rate"));
  const QCommandLineOption window(QStringLiteral("window"),
                                  QStringLiteral("Shows the receipts as they arrive; needs a display."));
  const QCommandLineOption listen(QStringLiteral("listen"),
                                  QStringLiteral("Also takes raw TCP connections on <address>, as a network "
                                                 "printer does, one receipt stream each (host: 127.0.0.1 "
                                                 "unless given; port 0: any free one)."),
                                  QStringLiteral("[host:]port"));
  const QCommandLineOption line(QStringLiteral("line"),
                                QStringLiteral("The serial line the printer expects; a receipt sent on "
                                               "another is named in its report (default: 9600,8N1)."),
                                QStringLiteral("rate,format"));
  const QCommandLineOption buffer(QStringLiteral("buffer"),
                                  QStringLiteral("With --baud: the serial ports' input buffer; when it is "
                                                 "nearly full the printer sends XOFF on a line with "
                                                 "XON/XOFF, and what a line without flow control sends "
                                                 "on is lost."),
                                  QStringLiteral("bytes"));
  const QCommandLineOption codePage(QStringLiteral("codepage"),
                                    QStringLiteral("The printer's own code page, for its text and pictures "
                                                   "(default: the programs' own, from KT7150_CODEPAGE, the "
                                                   "settings file or the locale)."),
                                    QStringLiteral("name"));
  const QCommandLineOption idleLimit(
      QStringLiteral("idle-limit"),
      QStringLiteral("With --listen: closes a connection that has sent nothing "
                     "for <seconds>, as a network printer does (default: 60)."),
      QStringLiteral("seconds"));
  const QCommandLineOption folderLimit(
      QStringLiteral("folder-limit"),
      QStringLiteral("Once the receipts' folder holds <size> (bytes, or with K, "
                     "M or G after it), receipts are saved as text only, "
                     "without a picture (default: 1G)."),
      QStringLiteral("size"));
  parser.addOptions({out, width, baud, line, buffer, window, listen, idleLimit, folderLimit, codePage});
  parser.addPositionalArgument(QStringLiteral("render"), QStringLiteral("Draws the receipts in FILE."),
                               QStringLiteral("[render FILE]"));

  // Only to learn which application to make; the parse once it is made
  // answers --help, --version and mistakes.
  QStringList arguments;
  // Built from argv because no application exists yet to give its arguments.
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  // A window is made only for serving with --window, when the parse succeeds and neither help nor
  // version is asked for.
  const bool wantsWindow = parser.parse(arguments) && parser.isSet(window) &&
                           parser.positionalArguments().isEmpty() && !parser.isSet(help) &&
                           !parser.isSet(QStringLiteral("version"));
  // Drawing needs no display; only the window does.
  if (!wantsWindow && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A platform named in QT_QPA_PLATFORM counts as a display, so an offscreen window is allowed.
  if (wantsWindow && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    return Fail("--window needs a display; run it under xvfb-run, or leave --window out");
  std::unique_ptr<QGuiApplication> app = wantsWindow ? std::make_unique<QApplication>(argc, argv)
                                                     : std::make_unique<QGuiApplication>(argc, argv);
  // A failed parse ends with exit code 2.
  if (!parser.parse(app->arguments())) return Usage(parser.errorText().toStdString());
  // showHelp and showVersion print and end the process.
  if (parser.isSet(help)) parser.showHelp(0);
  if (parser.isSet(QStringLiteral("version"))) parser.showVersion();

  Options options;
  options.outputDir = parser.value(out).toStdString();
  options.window = parser.isSet(window);
  if (parser.isSet(width) &&
      !virtual_printer::ParseWidth(parser.value(width).toStdString(), options.paper.widthUnits))
    return Usage("--width takes inches or millimetres, e.g. 4in or 72mm, not " +
                 parser.value(width).toStdString());
  // The whole number an option holds, when it is at least `least`.
  auto number = [&parser](const QCommandLineOption& option, int least) {
    bool ok = false;
    const int value = parser.value(option).toInt(&ok);
    // A value that is not a whole number, or is below `least`, gives nullopt. For example, --baud
    // 0 fails with least 1.
    return ok && value >= least ? std::optional<int>(value) : std::nullopt;
  };
  if (parser.isSet(baud)) {
    const std::optional<int> rate = number(baud, 1);
    if (!rate) return Usage("--baud takes a rate such as 9600, not " + parser.value(baud).toStdString());
    options.baud = *rate;
  }
  // why holds ParseListenAddress's reason and is added to the usage message.
  if (parser.isSet(listen)) {
    std::string why;
    options.listen = virtual_printer::ParseListenAddress(parser.value(listen).toStdString(), why);
    if (!options.listen)
      return Usage("--listen takes [HOST:]PORT, e.g. 9100 or 127.0.0.1:9100, not " +
                   parser.value(listen).toStdString() + ": " + why);
  }
  if (parser.isSet(idleLimit)) {
    const std::optional<int> seconds = number(idleLimit, 1);
    if (!seconds)
      return Usage("--idle-limit takes a number of seconds, 1 or more, not " +
                   parser.value(idleLimit).toStdString());
    // The value is checked before the missing --listen, so a bad value is named first.
    if (!parser.isSet(listen)) return Usage("--idle-limit is for the network side: give --listen too");
    options.idleLimit = std::chrono::seconds(*seconds);
  }
  if (parser.isSet(folderLimit) &&
      !virtual_printer::ParseSize(parser.value(folderLimit).toStdString(), options.folderLimit))
    return Usage("--folder-limit takes a size such as 1G, 500M or 20000, not " +
                 parser.value(folderLimit).toStdString());
  // A format other than 8N is accepted with a warning, since only the rate and stop bits can then
  // be checked.
  if (parser.isSet(line)) {
    const std::optional<kt7150::LineSettings> expected =
        kt7150::ParseShortLine(parser.value(line).toStdString());
    if (!expected)
      return Usage("--line takes a rate and a format such as 9600,8N1 or 19200,7E1, not " +
                   parser.value(line).toStdString());
    options.line = *expected;
    if (!virtual_printer::PtyCanShow(options.line))
      std::cerr << program_invocation_short_name
                << ": a pseudo-terminal always carries 8 data bits without parity, so of --line "
                << parser.value(line).toStdString() << " only the rate and the stop bits are checked\n";
  }
  // The least size is 16 bytes, and the option needs --baud.
  if (parser.isSet(buffer)) {
    const std::optional<int> bytes = number(buffer, 16);
    if (!bytes)
      return Usage("--buffer takes a size in bytes of 16 or more, such as 256, not " +
                   parser.value(buffer).toStdString());
    if (!parser.isSet(baud)) return Usage("--buffer is for a paced line: give --baud too");
    options.buffer = static_cast<size_t>(*bytes);
  }
  // Only "render FILE" is taken; any other word, or a third argument, is a usage error.
  const QStringList positional = parser.positionalArguments();
  const bool render = !positional.isEmpty() && positional.first() == QStringLiteral("render");
  if (!positional.isEmpty() && !render) return Usage("unknown argument " + positional.first().toStdString());
  if (render && positional.size() < 2) return Usage("render needs a file");
  if (positional.size() > 2) return Usage("unknown argument " + positional[2].toStdString());
  if (render && options.window) return Usage("--window is for serving, not for render");
  if (render && options.listen) return Usage("--listen is for serving, not for render");
  // An exception from here, including one from Render or Serve, ends the program with exit code 1.
  try {
    // A mismatch with the programs' code page shows as it would on paper.
    const kt7150::CodePage page = parser.isSet(codePage)
                                      ? kt7150::CodePage(parser.value(codePage).toStdString())
                                      : settings::ReadPortSettings().Page();
    return render ? Render(positional[1].toStdString(), options, page) : Serve(*app, options, page);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
