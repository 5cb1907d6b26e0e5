// virtual-printer: stands where a KT7150 would stand, on pseudo-terminals.
//
//   virtual-printer [--out DIR] [--width 4in|72mm] [--baud 9600] [--window]
//   virtual-printer render FILE [--out DIR] [--width ...]

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "virtual_printer.h"

namespace {

using vprinter::Options;

// Printed after every usage error, and alone for --help or -h.
constexpr const char* kUsage =
    "usage: virtual-printer [--out DIR] [--width 4in|72mm] [--baud 9600] [--window]\n"
    "       virtual-printer render FILE [--out DIR] [--width 4in|72mm]\n";

// Every failure of this program exits 1.
int Fail(const std::string& message) {
  std::cerr << "virtual-printer: " << message << "\n";
  return 1;
}

// Reads from `first` on; options not given keep Options' defaults. `value` moves `i` past the
// value it takes, and gives null when the option is the last argument. A --baud that atoi cannot
// read gives 0 and is refused.
bool ParseOptions(int argc, char** argv, int first, Options& options, std::string& error) {
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--window") {
      options.window = true;
    } else if (arg == "--out" || arg == "--width" || arg == "--baud") {
      const char* v = value();
      // The comma sets `error` and returns false in one statement.
      if (!v) return error = arg + " needs a value", false;
      if (arg == "--out") options.outputDir = v;
      if (arg == "--width" && !vprinter::ParseWidth(v, options.paper.widthUnits))
        return error = std::string("--width takes inches or millimetres, e.g. 4in or 72mm, not ") + v, false;
      if (arg == "--baud" && (options.baud = std::atoi(v)) <= 0)
        return error = std::string("--baud takes a rate such as 9600, not ") + v, false;
    } else {
      return error = "unknown argument " + arg, false;
    }
  }
  return true;
}

// The folder the receipts go to: the one asked for, or a new one.
std::string OutputDir(const std::string& asked) {
  // mkpath also makes missing parent folders and succeeds if the folder is already there.
  if (!asked.empty()) {
    if (!QDir().mkpath(QString::fromStdString(asked))) throw std::runtime_error("cannot create " + asked);
    return asked;
  }
  // mkdtemp fills in the X's in place, so `pattern` becomes the path of the folder it made.
  std::string pattern = QDir::tempPath().toStdString() + "/kt7150-receipts-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder in " + QDir::tempPath().toStdString());
  return pattern;
}

// Receipts as they arrive, newest at the bottom like paper leaving the printer.
class PaperWindow final : public QScrollArea {
 public:
  // The stretch goes in first and the receipts after it, so a short column sits at the bottom of
  // the window.
  PaperWindow() {
    setWindowTitle(QStringLiteral("KT7150 virtual printer"));
    auto* paper = new QWidget;
    layout_ = new QVBoxLayout(paper);
    layout_->addStretch();
    setWidget(paper);
    setWidgetResizable(true);
    resize(820, 900);
  }
  void Add(const vprinter::Printed& printed) {
    auto* caption = new QLabel(QString::fromStdString(vprinter::ReportLine(printed)));
    auto* picture = new QLabel;
    picture->setPixmap(QPixmap(QString::fromStdString(printed.png)));
    layout_->addWidget(caption);
    layout_->addWidget(picture);
    // Queued so that it runs after the layout has grown; the scroll bar's maximum then takes in
    // the new picture.
    QMetaObject::invokeMethod(this, [this] { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); },
                              Qt::QueuedConnection);
  }

 private:
  QVBoxLayout* layout_;
};

// Draws the pictures on a thread of its own, in order, so that the ports
// go on reading while a long receipt is drawn, as a printer prints on.
class Drawer {
 public:
  // `thread_` is the last member, so the thread starts only once the queue, mutex and callback
  // exist.
  Drawer(const vprinter::ReceiptFiles& files, std::function<void(const vprinter::Printed&)> drawn)
      : files_(files), drawn_(std::move(drawn)), thread_([this] { Run(); }) {}
  // Run leaves only with the queue empty, so every receipt queued before destruction is still
  // drawn before the join returns.
  ~Drawer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  void Add(vprinter::Printed printed) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(printed));
    }
    wake_.notify_one();
  }

 private:
  // Waits under the lock, draws with it released, so that Add never waits for a picture to be
  // drawn.
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Empty here means stopping_ was set and nothing is left to draw.
      if (queue_.empty()) return;
      vprinter::Printed printed = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        files_.SavePicture(printed);
        drawn_(printed);
      } catch (const std::exception& e) {
        std::cerr << "virtual-printer: " << e.what() << std::endl;
      }
      lock.lock();
    }
  }

  // A reference: the ReceiptFiles must outlive the Drawer, as in Serve, where `files` is made
  // before `drawer`.
  const vprinter::ReceiptFiles& files_;
  std::function<void(const vprinter::Printed&)> drawn_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<vprinter::Printed> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// Read end watched by the event loop, write end written by OnSignal; write is one of the few calls
// allowed in a signal handler.
int signalPipe[2];

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// Decodes a saved byte stream into receipts and saves each one's text and picture at once, on this
// thread; ANSI styles only when standard output is a terminal.
int Render(const std::string& file, const Options& options) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail("cannot open " + file + ": " + std::strerror(errno));
  std::stringstream bytes;
  bytes << in.rdbuf();
  vprinter::ReceiptFiles files(OutputDir(options.outputDir), options.paper);
  const bool ansi = ::isatty(STDOUT_FILENO);
  for (const vprinter::Receipt& receipt :
       vprinter::DecodeAll(bytes.str(), kt7150::CodePage::FromEnvironment())) {
    // The file's name stands as the port's, and there is no line to check.
    vprinter::Printed printed = files.SaveText(file, receipt, "");
    files.SavePicture(printed);
    std::cout << vprinter::RenderText(receipt, ansi) << vprinter::ReportLine(printed) << "\n\n";
  }
  return 0;
}

int Serve(QGuiApplication& app, const Options& options) {
  vprinter::ReceiptFiles files(OutputDir(options.outputDir), options.paper);
  std::unique_ptr<PaperWindow> window;
  if (options.window) window = std::make_unique<PaperWindow>();

  // Called on the Drawer's thread, so the widget is only reached through a queued call on the
  // window's thread; `printed` is copied into that call.
  Drawer drawer(files, [&window](const vprinter::Printed& printed) {
    if (window)
      QMetaObject::invokeMethod(window.get(), [&window, printed] { window->Add(printed); }, Qt::QueuedConnection);
  });
  // Called by the ports for each receipt: the text is written and the line reported at once, the
  // picture is left to the drawer; an error loses that receipt only.
  auto done = [&](const std::string& port, const vprinter::Receipt& receipt, const std::string& problem) {
    try {
      vprinter::Printed printed = files.SaveText(port, receipt, problem);
      std::cout << vprinter::ReportLine(printed) << std::endl;
      drawer.Add(std::move(printed));
    } catch (const std::exception& e) {
      std::cerr << "virtual-printer: " << e.what() << std::endl;
    }
  };
  const kt7150::CodePage codePage = kt7150::CodePage::FromEnvironment();
  std::vector<std::unique_ptr<vprinter::PtyPort>> ports;
  // COM1 and COM2 are serial; LPT1 is not.
  for (auto [name, serial] : {std::pair{"COM1", true}, std::pair{"COM2", true}, std::pair{"LPT1", false}})
    ports.push_back(std::make_unique<vprinter::PtyPort>(name, serial, options.baud, codePage, done));

  // Lines a shell can eval to find the ports' paths.
  for (const auto& port : ports) std::cout << "export KT7150_" << port->Name() << "=" << port->Path() << "\n";
  std::cout << "# receipts go to " << files.Dir() << std::endl;

  // Used as the pipe for OnSignal; a byte on it quits the event loop.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) < 0)
    return Fail(std::string("cannot watch for signals: ") + std::strerror(errno));
  QSocketNotifier stop(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  if (window) window->show();

  // Once the loop has quit, each port hands over the receipt it had begun; the drawer draws it
  // before Serve returns.
  int rc = app.exec();
  for (const auto& port : ports) port->FlushOpen();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader of the report lines that goes away must not stop the printer:
  // writes to it then fail, and the receipts are still saved.
  std::signal(SIGPIPE, SIG_IGN);
  // render is taken only as the first argument, with its file as the second.
  const bool render = argc > 1 && std::string(argv[1]) == "render";
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (render && argc < 3) return Fail(std::string("render needs a file\n") + kUsage);
  Options options;
  std::string error;
  // For render the options start after "render FILE".
  if (!ParseOptions(argc, argv, render ? 3 : 1, options, error)) return Fail(error + "\n" + kUsage);
  if (options.window && render) return Fail("--window is for serving, not for render");

  // Drawing needs no display; only the window does.
  if (!options.window && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  if (options.window && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    return Fail("--window needs a display; run it under xvfb-run, or leave --window out");
  // The window needs QApplication's widgets; drawing pictures needs only QGuiApplication.
  std::unique_ptr<QGuiApplication> app =
      options.window ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QGuiApplication>(argc, argv);
  try {
    return render ? Render(argv[2], options) : Serve(*app, options);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
