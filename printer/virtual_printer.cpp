#include "virtual_printer.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "drawer.h"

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
                     std::to_string(p.receipt.bytes) + " bytes  " + (p.png.empty() ? p.txt : p.png);
  if (p.receipt.continues)
    line += "  (continues in the next receipt)";
  else if (!p.receipt.finished)
    line += "  (unfinished: no form feed)";
  if (p.receipt.unknown) line += "  (" + std::to_string(p.receipt.unknown) + " unknown codes)";
  if (!p.lineProblem.empty()) line += "  (" + p.lineProblem + ")";
  if (p.png.empty()) line += "  (not drawn: the printer stopped first)";
  return line;
}

void WirePace::Start(Clock::time_point now) {
  last_ = now;
  credit_ = 0;
}

size_t WirePace::Allowance(Clock::time_point now) {
  credit_ += std::chrono::duration<double>(now - last_).count() * baud_ / 10.0;
  last_ = now;
  return credit_ >= 1 ? static_cast<size_t>(credit_) : 0;
}

PtyPort::PtyPort(std::string name, bool serial, int baud, const kt7150::CodePage& codePage, Drawer& pictures,
                 Done done)
    : name_(std::move(name)),
      serial_(serial),
      paced_(baud > 0),
      pictures_(pictures),
      decoder_(codePage),
      done_(std::move(done)),
      pace_(baud) {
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
  if (paced_) {
    pacer_.setTimerType(Qt::PreciseTimer);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &PtyPort::StartLine);
    connect(&pacer_, &QTimer::timeout, this, &PtyPort::ReadPaced);
  } else {
    connect(notifier_.get(), &QSocketNotifier::activated, this, &PtyPort::ReadTurn);
  }
}

size_t PtyPort::Read(size_t limit) {
  size_t total = 0;
  while (total < limit) {
    char buffer[4096];
    const ssize_t n = ::read(master_.Fd(), buffer, std::min(limit - total, sizeof buffer));
    if (n <= 0) break;
    held_.append(buffer, static_cast<size_t>(n));
    total += static_cast<size_t>(n);
  }
  return total;
}

bool PtyPort::FeedHeld(const std::function<bool()>& mayGoOn) {
  while (heldFrom_ < held_.size()) {
    if (!mayGoOn()) return false;
    const size_t formFeed = held_.find('\x0C', heldFrom_);
    const size_t end = formFeed == std::string::npos ? held_.size() : formFeed + 1;
    decoder_.Feed(std::string_view(held_).substr(heldFrom_, end - heldFrom_));
    heldFrom_ = end;
    Deliver();
  }
  held_.clear();
  heldFrom_ = 0;
  return true;
}

std::string PtyPort::Problem() const { return serial_ ? LineProblem(slave_.Fd()) : ""; }

bool PtyPort::FeedWhileRoom() {
  return FeedHeld([this] { return pictures_.HasRoom(); });
}

void PtyPort::Deliver() {
  const std::vector<Receipt> receipts = decoder_.TakeFinished();
  if (receipts.empty()) return;
  const std::string problem = Problem();
  for (const Receipt& receipt : receipts) done_(name_, receipt, problem);
}

// A bounded turn, so that a port that never runs empty leaves the others
// theirs.
void PtyPort::ReadTurn() {
  if (!pictures_.HasRoom()) return WaitForRoom();
  TakeTurn();
}

void PtyPort::TakeTurn() {
  constexpr size_t kTurn = 16 * 1024;
  Read(kTurn);
  if (!FeedWhileRoom()) WaitForRoom();
}

// The first byte after a pause starts the wire's clock, so nothing arrives
// sooner than the baud rate allows.
void PtyPort::StartLine() {
  notifier_->setEnabled(false);
  pace_.Start(std::chrono::steady_clock::now());
  pacer_.start(1);
}

// What the wire has not carried yet stays in the pty and holds the sender back.
void PtyPort::ReadPaced() {
  const size_t allowed = pace_.Allowance(std::chrono::steady_clock::now());
  if (allowed == 0) return;
  if (!pictures_.HasRoom()) return WaitForRoom();
  const size_t read = Read(allowed);
  pace_.Spend(read);
  if (!FeedWhileRoom()) return WaitForRoom();
  if (read < allowed) {
    pacer_.stop();
    notifier_->setEnabled(true);
  }
}

void PtyPort::WaitForRoom() {
  notifier_->setEnabled(false);
  pacer_.stop();
  pictures_.WhenRoom([this] { Resume(); });
}

// The room is this port's: it reads at once, before a port that did not
// wait can take it. A paced line starts its clock again, as the time it
// waited carried nothing.
void PtyPort::Resume() {
  if (!FeedWhileRoom()) return WaitForRoom();
  notifier_->setEnabled(true);
  if (!paced_) TakeTurn();
}

bool PtyPort::ReadOn(std::chrono::steady_clock::time_point until) {
  constexpr size_t kPiece = 4096;
  notifier_->setEnabled(false);
  pacer_.stop();
  const auto inTime = [until] { return std::chrono::steady_clock::now() < until; };
  if (!FeedHeld(inTime)) return true;
  const size_t piece = std::min(kPiece, readOnLeft_);
  const bool more = piece > 0 && Read(piece) == piece;
  readOnLeft_ -= piece;
  return !FeedHeld(inTime) || more;
}

void PtyPort::FlushOpen() {
  if (decoder_.HasOpen()) done_(name_, decoder_.Open(), Problem());
}

}  // namespace vprinter
