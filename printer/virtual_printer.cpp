#include "virtual_printer.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace vprinter {
namespace {

std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

const char* SpeedName(speed_t speed) {
  switch (speed) {
    case B1200: return "1200";
    case B2400: return "2400";
    case B4800: return "4800";
    case B9600: return "9600";
    case B19200: return "19200";
    case B38400: return "38400";
    case B57600: return "57600";
    case B115200: return "115200";
    default: return "an unusual rate";
  }
}

}  // namespace

std::string LineProblem(int slaveFd) {
  termios t{};
  if (::tcgetattr(slaveFd, &t) < 0) return SystemError("cannot read the line settings");
  std::vector<std::string> wrong;
  if (::cfgetospeed(&t) != B9600) wrong.push_back(std::string(SpeedName(::cfgetospeed(&t))) + " baud");
  if ((t.c_cflag & CSIZE) != CS8) wrong.push_back("not 8 data bits");
  if (t.c_cflag & PARENB) wrong.push_back("parity on");
  if (t.c_cflag & CSTOPB) wrong.push_back("2 stop bits");
  if (t.c_oflag & OPOST) wrong.push_back("output processing on");
  if (t.c_lflag & (ICANON | ECHO | ISIG)) wrong.push_back("not raw");
  if (wrong.empty()) return "";
  std::string text = "line set to ";
  for (size_t i = 0; i < wrong.size(); ++i) text += (i ? ", " : "") + wrong[i];
  return text + ", not 9600 8N1 raw: a real printer would print garbage";
}

Printed ReceiptFiles::SaveText(const std::string& port, const Receipt& receipt, std::string lineProblem) {
  // Six digits, so that a listing sorts them in the order they came.
  char name[32];
  std::snprintf(name, sizeof name, "receipt-%06d", ++count_);
  Printed printed{port, receipt, std::move(lineProblem), dir_ + "/" + name + ".png",
                  dir_ + "/" + name + ".txt"};
  std::ofstream txt(printed.txt, std::ios::binary);
  txt << RenderText(receipt, false);
  if (!txt) throw std::runtime_error("cannot write " + printed.txt);
  return printed;
}

void ReceiptFiles::SavePicture(const Printed& printed) const {
  if (!RenderReceipt(printed.receipt, paper_).save(QString::fromStdString(printed.png)))
    throw std::runtime_error("cannot write " + printed.png);
}

std::string ReportLine(const Printed& p) {
  std::string line = p.port + "  " + PitchName(p.receipt.pitch) + "  " +
                     std::to_string(p.receipt.bytes) + " bytes  " + p.png;
  if (!p.receipt.finished) line += "  (unfinished: no form feed)";
  if (p.receipt.unknown) line += "  (" + std::to_string(p.receipt.unknown) + " unknown codes)";
  if (!p.lineProblem.empty()) line += "  (" + p.lineProblem + ")";
  return line;
}

PtyPort::PtyPort(std::string name, bool serial, int baud, const kt7150::CodePage& codePage,
                 std::function<void(const std::string&, const Receipt&, const std::string&)> done)
    : name_(std::move(name)), serial_(serial), baud_(baud), decoder_(codePage), done_(std::move(done)) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master < 0) throw std::runtime_error(SystemError("cannot open a pseudo-terminal"));
  master_ = kt7150::OwnedFd(master);
  if (::grantpt(master) < 0 || ::unlockpt(master) < 0)
    throw std::runtime_error(SystemError("cannot unlock a pseudo-terminal"));
  path_ = ::ptsname(master);
  std::error_code ec;
  slave_ = kt7150::OwnedFd::Open(path_, O_RDWR, ec);
  if (ec) throw std::runtime_error("cannot open " + path_ + ": " + ec.message());
  // A new pty turns LF into CR LF; a printer port passes bytes as they are.
  termios t{};
  ::tcgetattr(slave_.Fd(), &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave_.Fd(), TCSANOW, &t);

  notifier_ = std::make_unique<QSocketNotifier>(master_.Fd(), QSocketNotifier::Read);
  if (baud_ > 0) {
    pacer_.setTimerType(Qt::PreciseTimer);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &PtyPort::StartLine);
    connect(&pacer_, &QTimer::timeout, this, &PtyPort::ReadPaced);
  } else {
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { ReadAvailable(SIZE_MAX); });
  }
}

bool PtyPort::ReadAvailable(size_t limit) {
  char buffer[65536];
  bool empty = false;
  while (limit > 0) {
    ssize_t n = ::read(master_.Fd(), buffer, std::min(limit, sizeof buffer));
    if (n <= 0) {
      empty = true;
      break;
    }
    limit -= static_cast<size_t>(n);
    credit_ -= static_cast<double>(n);
    decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
  }
  const std::string problem = serial_ ? LineProblem(slave_.Fd()) : "";
  for (const Receipt& receipt : decoder_.TakeFinished()) done_(name_, receipt, problem);
  return empty;
}

// The first byte after a pause starts the wire's clock: an idle line saves
// up no time, so nothing arrives sooner than the baud rate allows.
void PtyPort::StartLine() {
  notifier_->setEnabled(false);
  credit_ = 0;
  lastRead_ = std::chrono::steady_clock::now();
  pacer_.start(1);
}

// The wire carries 10 bits a byte; what it has not carried yet stays in the
// pty and holds the sender back.
void PtyPort::ReadPaced() {
  auto now = std::chrono::steady_clock::now();
  credit_ += std::chrono::duration<double>(now - lastRead_).count() * baud_ / 10.0;
  lastRead_ = now;
  if (credit_ >= 1 && ReadAvailable(static_cast<size_t>(credit_))) {
    pacer_.stop();
    notifier_->setEnabled(true);
  }
}

void PtyPort::FlushOpen() {
  if (decoder_.HasOpen()) done_(name_, decoder_.Open(), serial_ ? LineProblem(slave_.Fd()) : "");
}

}  // namespace vprinter
