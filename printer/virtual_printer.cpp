/*
 * Stands in for a printer's ports and keeps what they receive. StreamPort reads from a descriptor,
 * optionally paced to the baud rate, feeds the bytes to a decoder that ends receipts at form
 * feeds, and hands each receipt to `done_`, stopping while the Drawer has no room. PtyPort opens a
 * pseudo-terminal; a serial one passes its bytes through a bounded pipe that stands for the
 * printer's buffer, with XON/XOFF and lost bytes. TcpListener accepts TcpConnections up to
 * kOpenConnections and closes quiet ones to make room. ReceiptFiles writes numbered receipt files
 * into a folder up to a size limit, and PortLinks keeps this user's links to the ports under a
 * locked folder.
 */
#include "virtual_printer.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "drawer.h"
#include "port_target.h"
#include "tcp_link.h"

namespace vprinter {

// Only for an expected line of 8 data bits without parity are the pty's data bits and parity
// compared; for any other, LineProblem takes them as matching.
bool PtyCanShow(const kt7150::LineSettings& line) {
  return line.dataBits == 8 && line.parity == kt7150::Parity::None;
}

// Empty when the sender's line matches `expected` and is raw. Flow control is copied from
// `expected`, so it is never compared, and the message leaves it out on both sides.
std::string LineProblem(int slaveFd, const kt7150::LineSettings& expected) {
  termios t{};
  if (::tcgetattr(slaveFd, &t) < 0) return "cannot read the line settings: " + kt7150::LastError().message();
  kt7150::LineSettings line = kt7150::LineOf(t);
  line.flow = expected.flow;
  if (!PtyCanShow(expected)) {
    line.dataBits = expected.dataBits;
    line.parity = expected.parity;
  }
  // Raw: no output processing, no line editing, no echo and no signal characters.
  const bool raw = !(t.c_oflag & OPOST) && !(t.c_lflag & (ICANON | ECHO | ISIG));
  if (line == expected && raw) return "";
  line.flow = kt7150::FlowControl::None;
  kt7150::LineSettings wanted = expected;
  wanted.flow = kt7150::FlowControl::None;
  return "line set to " + kt7150::LineText(line) + (raw ? "" : " and not raw") + ", not " +
         kt7150::LineText(wanted) + " raw: a real printer would print garbage";
}

namespace {

// Largest first, so that SizeText picks the largest unit the size is an exact multiple of.
constexpr std::pair<char, int> kSizeUnits[] = {{'G', 30}, {'M', 20}, {'K', 10}};

// N of receipt-N.txt or receipt-N.png; 0 for any other name.
int ReceiptNumber(const std::string& name) {
  if (!name.starts_with("receipt-") || !(name.ends_with(".txt") || name.ends_with(".png"))) return 0;
  int number = 0;
  const char* end = name.data() + name.size() - 4;
  const auto [stop, ec] = std::from_chars(name.data() + 8, end, number);
  return ec == std::errc() && stop == end ? number : 0;
}

}  // namespace

// 3145728 gives "3 MiB"; 1536 is no whole number of KiB, so it gives "1536 bytes".
std::string SizeText(std::uintmax_t bytes) {
  for (const auto& [unit, shift] : kSizeUnits)
    if (bytes % (std::uintmax_t{1} << shift) == 0)
      return std::to_string(bytes >> shift) + " " + unit + "iB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// "64M" gives 64 << 20 = 67108864 bytes. Zero, a lowercase unit, "MB", or a number the shift would
// overflow are refused.
bool ParseSize(const std::string& text, std::uintmax_t& bytes) {
  std::uintmax_t number = 0;
  const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || number == 0) return false;
  const std::string unit(stop, text.data() + text.size());
  if (unit.empty()) {
    bytes = number;
    return true;
  }
  for (const auto& [name, shift] : kSizeUnits)
    if (unit.size() == 1 && unit[0] == name && number <= (UINTMAX_MAX >> shift)) {
      bytes = number << shift;
      return true;
    }
  return false;
}

// Numbering goes on from the highest receipt number already in the folder, and the sizes of its
// regular files start `used_`. An entry whose size cannot be read is passed over; a folder that
// cannot be read throws.
ReceiptFiles::ReceiptFiles(std::string dir, Paper paper, std::uintmax_t limit)
    : dir_(std::move(dir)), paper_(paper), limit_(limit) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::uintmax_t used = 0;
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    count_ = std::max(count_, ReceiptNumber(it->path().filename().string()));
    std::error_code sizeError;
    if (it->is_regular_file(sizeError)) used += it->file_size(sizeError);
  }
  if (ec) throw std::system_error(ec, "cannot read " + dir_);
  used_ = used;
}

// Pictures stop once the folder holds `limit_` bytes. `used_` only grows, so after the first
// refusal every later call refuses too, and the warning is printed only the first time.
bool ReceiptFiles::PicturesFit() {
  if (used_ < limit_) return true;
  if (!full_)
    std::cerr << "virtual-printer: " << dir_ << " holds " << SizeText(limit_)
              << " or more: receipts from here on are saved as text, without a picture" << std::endl;
  full_ = true;
  return false;
}

Printed ReceiptFiles::SaveText(const std::string& port, const Receipt& receipt, std::string lineProblem) {
  const bool draw = PicturesFit();
  // A name that is taken, by an earlier run or another printer on the same
  // folder, is passed over.
  kt7150::OwnedFd file;
  std::string name;
  // O_EXCL makes the open fail on a name that exists; each pass takes the next number, and any
  // error other than EEXIST throws.
  while (!file.IsOpen()) {
    // Six digits, so that a listing sorts them in the order they came.
    char number[32];
    std::snprintf(number, sizeof number, "receipt-%06d", ++count_);
    name = dir_ + "/" + number;
    file = kt7150::OwnedFd(::open((name + ".txt").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!file.IsOpen() && errno != EEXIST) throw std::system_error(kt7150::LastError(), "cannot write " + name + ".txt");
  }
  // With no room, `png` is empty and `notDrawn` says why; the Drawer's callers and ReportLine go
  // by that.
  Printed printed{port, receipt, std::move(lineProblem), draw ? name + ".png" : "", name + ".txt",
                  draw ? "" : "the folder holds " + SizeText(limit_) + " or more"};
  const std::string text = RenderText(receipt, false);
  if (const std::error_code ec = kt7150::WriteAll(file.Fd(), text, std::chrono::seconds(10)))
    throw std::system_error(ec, "cannot write " + printed.txt);
  // The text's size counts at once; the picture's is added by SavePicture.
  used_ += text.size();
  return printed;
}

// NewOnly refuses to overwrite a file; the name came from SaveText, whose .txt took the number.
void ReceiptFiles::SavePicture(const Printed& printed) {
  QFile file(QString::fromStdString(printed.png));
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
    throw std::runtime_error("cannot write " + printed.png + ": " + file.errorString().toStdString());
  if (!RenderReceipt(printed.receipt, paper_).save(&file, "PNG"))
    throw std::runtime_error("cannot write " + printed.png);
  used_ += static_cast<std::uintmax_t>(file.size());
}

// For example "COM1  <pitch>  812 bytes  <dir>/receipt-000007.png", then a note for each thing
// worth knowing.
std::string ReportLine(const Printed& p) {
  std::string line = p.port + "  " + PitchName(p.receipt.pitch) + "  " +
                     std::to_string(p.receipt.bytes) + " bytes  " + (p.png.empty() ? p.txt : p.png);
  if (p.receipt.continues)
    line += "  (continues in the next receipt)";
  else if (!p.receipt.finished)
    line += "  (unfinished: no form feed)";
  if (p.receipt.unknown) line += "  (" + std::to_string(p.receipt.unknown) + " unknown codes)";
  if (!p.lineProblem.empty()) line += "  (" + p.lineProblem + ")";
  if (p.png.empty()) line += "  (not drawn: " + p.notDrawn + ")";
  return line;
}

// The clock starts now with no credit, so the first byte waits for its own time on the wire.
void WirePace::Start(Clock::time_point now) {
  last_ = now;
  credit_ = 0;
}

// Ten bits a byte on the wire: start, eight data, stop. At 9600 baud, 5 ms gives 4.8 credit and 4
// bytes; the fraction stays for the next call.
size_t WirePace::Allowance(Clock::time_point now) {
  credit_ += std::chrono::duration<double>(now - last_).count() * baud_ / 10.0;
  last_ = now;
  return credit_ >= 1 ? static_cast<size_t>(credit_) : 0;
}

// A baud rate of 0 or below reads as fast as the bytes come.
StreamPort::StreamPort(std::string name, int baud, const kt7150::CodePage& codePage, Drawer& pictures,
                       Done done)
    : name_(std::move(name)),
      paced_(baud > 0),
      pictures_(pictures),
      decoder_(codePage),
      done_(std::move(done)),
      pace_(baud) {}

// Paced, the notifier only starts the wire's clock and the timer does the reading; unpaced, the
// notifier reads.
void StreamPort::Watch(int fd) {
  fd_ = fd;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  if (paced_) {
    pacer_.setTimerType(Qt::PreciseTimer);
    connect(notifier_.get(), &QSocketNotifier::activated, this, Guarded([this] { StartLine(); }));
    connect(&pacer_, &QTimer::timeout, this, Guarded([this] { ReadPaced(); }));
  } else {
    connect(notifier_.get(), &QSocketNotifier::activated, this, Guarded([this] { ReadTurn(); }));
  }
}

// Reads at most `limit` bytes into `held_`, stopping when the descriptor has no more for now; each
// read with data marks the port as heard.
size_t StreamPort::Read(size_t limit) {
  size_t total = 0;
  while (total < limit && !ended_) {
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, std::min(limit - total, sizeof buffer));
    // A connection's end, or its reset, ends the stream; a pty only runs empty.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) ended_ = true;
    if (n <= 0) break;
    Heard();
    held_.append(buffer, static_cast<size_t>(n));
    total += static_cast<size_t>(n);
  }
  return total;
}

// Feeds `held_` one receipt at a time, form feed included, delivering after each. With "A\fB"
// held: "A\f" is fed and its receipt delivered, then "B". If `mayGoOn` refuses, the rest stays
// from `heldFrom_` and false is returned.
bool StreamPort::FeedHeld(const std::function<bool()>& mayGoOn) {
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

bool StreamPort::FeedWhileRoom() {
  return FeedHeld([this] { return pictures_.HasRoom(); });
}

// Problem() is asked once for the whole batch; on a PtyPort that also resets the lost-byte count,
// so a loss is reported once.
void StreamPort::Deliver() {
  const std::vector<Receipt> receipts = decoder_.TakeFinished();
  if (receipts.empty()) return;
  const std::string problem = Problem();
  for (const Receipt& receipt : receipts) done_(name_, receipt, problem);
}

// A bounded turn, so that a port that never runs empty leaves the others
// theirs.
void StreamPort::ReadTurn() {
  if (!pictures_.HasRoom()) return WaitForRoom();
  TakeTurn();
}

void StreamPort::TakeTurn() {
  // 16 KiB at most per notification.
  constexpr size_t kTurn = 16 * 1024;
  Read(kTurn);
  if (!FeedWhileRoom()) return WaitForRoom();
  if (ended_) Finish();
}

// The first byte after a pause starts the wire's clock, so nothing arrives
// sooner than the baud rate allows.
void StreamPort::StartLine() {
  // The notifier stays off while the timer reads, every millisecond.
  notifier_->setEnabled(false);
  pace_.Start(std::chrono::steady_clock::now());
  pacer_.start(1);
}

// What the wire has not carried yet stays with the sender and holds it back.
void StreamPort::ReadPaced() {
  const size_t allowed = pace_.Allowance(std::chrono::steady_clock::now());
  // Less than a byte's time has passed; the next tick tries again.
  if (allowed == 0) return;
  if (!pictures_.HasRoom()) return WaitForRoom();
  const size_t read = Read(allowed);
  pace_.Spend(read);
  if (!FeedWhileRoom()) return WaitForRoom();
  if (ended_) return Finish();
  // The sender ran dry: back to the notifier, whose next byte starts the clock again.
  if (read < allowed) {
    pacer_.stop();
    notifier_->setEnabled(true);
  }
}

// Both ways of reading stop until the drawer calls back.
void StreamPort::WaitForRoom() {
  notifier_->setEnabled(false);
  pacer_.stop();
  pictures_.WhenRoom(Guarded([this] { Resume(); }));
}

// The room is this port's: it reads at once, before a port that did not
// wait can take it. A paced line starts its clock again, as the time it
// waited carried nothing.
void StreamPort::Resume() {
  // A broken port stays silent even if room comes.
  if (broken_) return;
  if (!FeedWhileRoom()) return WaitForRoom();
  if (ended_) return Finish();
  notifier_->setEnabled(true);
  // An unpaced port reads at once; a paced one waits for its next byte to start the clock.
  if (!paced_) TakeTurn();
}

// Halt lets a subclass stop its own sources too; PtyPort stops its intake and its room timer.
void StreamPort::Broke(const std::string& why) {
  std::cerr << "virtual-printer: " << name_ << ": " << why << "; the port reads no more" << std::endl;
  broken_ = true;
  notifier_->setEnabled(false);
  pacer_.stop();
  Halt();
}

// Waiting for bytes: not paced mid-read, not waiting for room, not ended.
bool StreamPort::AtRest() const { return notifier_ && notifier_->isEnabled() && !ended_; }

// What came after the last form feed is the stream's last receipt.
void StreamPort::Finish() {
  notifier_->setEnabled(false);
  pacer_.stop();
  FlushOpen();
  Ended();
}

// Reading outside the event loop: feeds what is held while before `until`, then reads one piece of
// at most 4 KiB from `readOnLeft_`. True when more may be left: bytes still held, or a whole piece
// read. `piece` never exceeds `readOnLeft_`, so the subtraction cannot wrap.
bool StreamPort::ReadOn(std::chrono::steady_clock::time_point until) {
  constexpr size_t kPiece = 4096;
  if (broken_) return false;
  notifier_->setEnabled(false);
  pacer_.stop();
  const auto inTime = [until] { return std::chrono::steady_clock::now() < until; };
  if (!FeedHeld(inTime)) return true;
  const size_t piece = std::min(kPiece, readOnLeft_);
  const bool more = piece > 0 && Read(piece) == piece;
  readOnLeft_ -= piece;
  return !FeedHeld(inTime) || more;
}

void StreamPort::FlushOpen() {
  if (decoder_.HasOpen()) done_(name_, decoder_.Open(), Problem());
}

// Without capacity (LPT1, or a buffer of 0) the port reads the master itself. With it, Take moves
// bytes from the master into a pipe, and the port reads the pipe's other end; what the pipe holds
// is what the printer's buffer holds.
PtyPort::PtyPort(std::string name, bool serial, int baud, const kt7150::LineSettings& line, size_t buffer,
                 const kt7150::CodePage& codePage, Drawer& pictures, Done done)
    : StreamPort(std::move(name), baud, codePage, pictures, std::move(done)),
      serial_(serial),
      line_(line),
      capacity_(serial ? buffer : 0) {
  // Non-blocking, so reads and Take stop when the sender has sent nothing more.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master < 0) throw std::system_error(kt7150::LastError(), "cannot open a pseudo-terminal for " + Name());
  master_ = kt7150::OwnedFd(master);
  if (::grantpt(master) < 0 || ::unlockpt(master) < 0)
    throw std::system_error(kt7150::LastError(), "cannot unlock the pseudo-terminal for " + Name());
  path_ = ::ptsname(master);
  std::error_code ec;
  slave_ = kt7150::OwnedFd::Open(path_, O_RDWR, ec);
  if (ec) throw std::system_error(ec, "cannot open " + path_);
  // A new pty turns LF into CR LF; a printer port passes bytes as they are.
  termios t = Line();
  ::cfmakeraw(&t);
  // Raw on the slave, as that is the end the sender opens.
  if (::tcsetattr(slave_.Fd(), TCSANOW, &t) < 0) throw std::system_error(kt7150::LastError(), "cannot set " + path_ + " raw");
  if (capacity_ == 0) {
    Watch(master_.Fd());
    return;
  }

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) < 0) throw std::system_error(kt7150::LastError(), "cannot make the buffer of " + Name());
  bufferOut_ = kt7150::OwnedFd(ends[0]);
  bufferIn_ = kt7150::OwnedFd(ends[1]);
  intake_ = std::make_unique<QSocketNotifier>(master_.Fd(), QSocketNotifier::Read);
  connect(intake_.get(), &QSocketNotifier::activated, this, Guarded([this] { Take(false); }));
  // Every 5 ms while holding: once the buffer has run down to a quarter, the hold ends. With
  // capacity 4096 the hold starts at 3072 held and ends at 1024.
  room_.setInterval(5);
  connect(&room_, &QTimer::timeout, this, Guarded([this] {
            if (Held() <= capacity_ / 4) Hold(false);
          }));
  Watch(bufferOut_.Fd());
}

// The count of lost bytes is reset once reported, so each loss goes with one batch of receipts.
std::string PtyPort::Problem() {
  std::string problem = serial_ ? LineProblem(slave_.Fd(), line_) : "";
  if (lost_ > 0) {
    problem += (problem.empty() ? "" : "; ") + std::to_string(lost_) + " bytes lost: the printer's buffer of " +
               std::to_string(capacity_) + " bytes ran over, with no flow control on the line";
    lost_ = 0;
  }
  return problem;
}

void PtyPort::Halt() {
  if (intake_) intake_->setEnabled(false);
  room_.stop();
}

// FIONREAD on the pipe's read end: the bytes written in and not yet read out.
size_t PtyPort::Held() const {
  int held = 0;
  if (::ioctl(bufferOut_.Fd(), FIONREAD, &held) < 0)
    throw std::system_error(kt7150::LastError(), "cannot see what the buffer of " + Name() + " holds");
  return static_cast<size_t>(held);
}

termios PtyPort::Line() const {
  termios t{};
  if (::tcgetattr(slave_.Fd(), &t) < 0) throw std::system_error(kt7150::LastError(), "cannot read the settings of " + path_);
  return t;
}

// Reads from the master into the pipe. With flow control, or when stopping, it reads no more than
// the room; without, it reads whole chunks and keeps what fits. With capacity 1024, 900 held and
// no flow control, a 4096-byte read keeps 124 and counts 3972 lost. Stopping, the limit is the
// pipe's own size. Returns every byte read, lost ones included.
size_t PtyPort::Take(bool stopping) {
  // A sender whose line has flow control stops when asked: it sends no more
  // than there is room for. Without, it sends on.
  const bool heeded = kt7150::LineOf(Line()).flow != kt7150::FlowControl::None;
  const int pipeSize = ::fcntl(bufferIn_.Fd(), F_GETPIPE_SZ);
  if (pipeSize < 0) throw std::system_error(kt7150::LastError(), "cannot see the size of the buffer of " + Name());
  size_t taken = 0;
  char chunk[4096];
  for (;;) {
    const size_t held = Held();
    const size_t limit = stopping ? static_cast<size_t>(pipeSize) : capacity_;
    const size_t room = limit > held ? limit - held : 0;
    const size_t want = heeded || stopping ? std::min(room, sizeof chunk) : sizeof chunk;
    if (want == 0) break;
    const ssize_t n = ::read(master_.Fd(), chunk, want);
    if (n <= 0) break;
    const size_t kept = std::min(static_cast<size_t>(n), room);
    if (kept > 0 && ::write(bufferIn_.Fd(), chunk, kept) != static_cast<ssize_t>(kept))
      throw std::system_error(kt7150::LastError(), "cannot fill the buffer of " + Name());
    lost_ += static_cast<size_t>(n) - kept;
    taken += static_cast<size_t>(n);
  }
  // Holds at three quarters full.
  if (!stopping && heeded && Held() >= capacity_ * 3 / 4) Hold(true);
  return taken;
}

// XOFF and XON go to the sender's line, whose terminal acts on them when
// it has XON/XOFF; with RTS/CTS a real printer drops CTS instead, which a
// pseudo-terminal has not, so not taking from it stands for that.
void PtyPort::Hold(bool on) {
  // Repeated calls change nothing. XON is sent only if an XOFF went, and only when the line has
  // IXON is XOFF sent at all.
  if (on == holding_) return;
  holding_ = on;
  intake_->setEnabled(!on);
  const termios t = Line();
  if (on && (t.c_iflag & IXON)) sentXoff_ = ::write(master_.Fd(), "\x13", 1) == 1;
  if (!on && sentXoff_) sentXoff_ = ::write(master_.Fd(), "\x11", 1) != 1;
  if (on) {
    room_.start();
    return;
  }
  room_.stop();
  // Takes at once what waited on the master while the intake was off.
  Take(false);
}

bool PtyPort::ReadOn(std::chrono::steady_clock::time_point until) {
  // First moves all the master holds into the buffer, up to the pipe's size, so nothing is lost
  // while reading on.
  const bool took = capacity_ > 0 && Take(true) > 0;
  return StreamPort::ReadOn(until) || took;
}

// The idle timer starts at the full limit.
TcpConnection::TcpConnection(kt7150::OwnedFd socket, std::string peer, int baud, std::chrono::seconds idleLimit,
                             const kt7150::CodePage& codePage, Drawer& pictures, Done done,
                             std::function<void(TcpConnection*)> ended)
    : StreamPort(std::move(peer), baud, codePage, pictures, std::move(done)),
      socket_(std::move(socket)),
      ended_(std::move(ended)),
      idleLimit_(idleLimit) {
  Watch(socket_.Fd());
  idle_.setSingleShot(true);
  connect(&idle_, &QTimer::timeout, this, &TcpConnection::CheckIdle);
  idle_.start(idleLimit_);
}

// No value while the port is busy or bytes wait unread; otherwise the time since the last byte
// came.
std::optional<TcpConnection::Clock::duration> TcpConnection::Quiet() const {
  int unread = 0;
  if (!AtRest() || ::ioctl(socket_.Fd(), FIONREAD, &unread) < 0 || unread > 0) return std::nullopt;
  return Clock::now() - heard_;
}

void TcpConnection::Heard() { heard_ = Clock::now(); }

void TcpConnection::Ended() {
  idle_.stop();
  ended_(this);
}

// Looked at once the limit could have passed, rather than on every byte.
void TcpConnection::CheckIdle() {
  const std::optional<Clock::duration> quiet = Quiet();
  if (quiet && *quiet >= idleLimit_) return Close();
  const Clock::duration left = quiet ? idleLimit_ - *quiet : Clock::duration(idleLimit_);
  idle_.start(std::chrono::ceil<std::chrono::milliseconds>(left));
}

namespace {

// XDG_RUNTIME_DIR, when absolute; else a folder in /tmp named for the effective user.
std::string LinksFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative one is to be ignored.
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/kt7150";
  return "/tmp/kt7150-" + std::to_string(::geteuid());
}

}  // namespace

// The folder is made with mode 0700, opened without following a link, and refused unless this user
// owns it with no group or other rights. An exclusive, non-blocking lock on its "lock" file, held
// while `lock_` is open, keeps a second virtual printer out.
PortLinks::PortLinks() : dir_(LinksFolder()) {
  if (::mkdir(dir_.c_str(), 0700) < 0 && errno != EEXIST) throw std::system_error(kt7150::LastError(), "cannot make " + dir_);
  // Opened, not followed: a link planted in its place is refused.
  folder_ = kt7150::OwnedFd(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!folder_.IsOpen() || ::fstat(folder_.Fd(), &st) < 0)
    throw std::system_error(kt7150::LastError(), "cannot open " + dir_);
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    throw std::runtime_error(dir_ + " is not a folder of this user's alone (mode 0700) for the ports' names; "
                             "remove it, or set XDG_RUNTIME_DIR");
  lock_ = kt7150::OwnedFd(::openat(folder_.Fd(), "lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock_.IsOpen()) throw std::system_error(kt7150::LastError(), "cannot open " + dir_ + "/lock");
  if (::flock(lock_.Fd(), LOCK_EX | LOCK_NB) < 0) {
    if (errno == EWOULDBLOCK)
      throw std::runtime_error("another virtual printer has the ports' names in " + dir_ +
                               ": stop it first, or start this one with another XDG_RUNTIME_DIR");
    throw std::system_error(kt7150::LastError(), "cannot lock " + dir_ + "/lock");
  }
}

// Removes only the links this object made.
PortLinks::~PortLinks() {
  for (const std::string& name : names_) ::unlinkat(folder_.Fd(), name.c_str(), 0);
}

// rename replaces an existing link in one step; the ".new" name is cleared first so symlinkat
// cannot fail on a leftover one.
std::string PortLinks::Add(const std::string& name, const std::string& target) {
  // Made aside and renamed, so that the name never points elsewhere.
  const std::string aside = name + ".new";
  ::unlinkat(folder_.Fd(), aside.c_str(), 0);
  if (::symlinkat(target.c_str(), folder_.Fd(), aside.c_str()) < 0 ||
      ::renameat(folder_.Fd(), aside.c_str(), folder_.Fd(), name.c_str()) < 0)
    throw std::system_error(kt7150::LastError(), "cannot make " + dir_ + "/" + name);
  names_.push_back(name);
  return dir_ + "/" + name;
}

bool ParseListenAddress(const std::string& text, std::string& host, uint16_t& port) {
  host = "127.0.0.1";
  std::string digits = text;
  if (text.starts_with('[')) {
    const size_t close = text.find("]:");
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    digits = text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    digits = text.substr(colon + 1);
  }
  if (host.empty() || digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos || std::stoul(digits) > 65535)
    return false;
  port = static_cast<uint16_t>(std::stoul(digits));
  return true;
}

namespace {

// Numeric host and port; "?" when they cannot be had.
std::string AddressText(const sockaddr_storage& address) {
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  return kt7150::HostPort(host, static_cast<uint16_t>(std::stoul(service)));
}

}  // namespace

// Listens on the first address getaddrinfo gives. `address_` is read back from the socket, so a
// port of 0 shows the port the system chose.
TcpListener::TcpListener(const std::string& host, uint16_t port, int baud, std::chrono::seconds idleLimit,
                         const kt7150::CodePage& codePage, Drawer& pictures, StreamPort::Done done)
    : baud_(baud), idleLimit_(idleLimit), codePage_(codePage), pictures_(pictures), done_(std::move(done)) {
  const std::string asked = kt7150::HostPort(host, port);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0)
    throw std::system_error(rc, kt7150::ResolverCategory(), "cannot listen on " + asked);
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
  socket_ = kt7150::OwnedFd(
      ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol));
  const int on = 1;
  if (!socket_.IsOpen() || ::setsockopt(socket_.Fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0 ||
      ::bind(socket_.Fd(), found->ai_addr, found->ai_addrlen) < 0 || ::listen(socket_.Fd(), SOMAXCONN) < 0)
    throw std::system_error(kt7150::LastError(), "cannot listen on " + asked);
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  if (::getsockname(socket_.Fd(), reinterpret_cast<sockaddr*>(&bound), &size) < 0)
    throw std::system_error(kt7150::LastError(), "cannot listen on " + asked);
  address_ = AddressText(bound);
  notifier_ = std::make_unique<QSocketNotifier>(socket_.Fd(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
    // The event loop must not see an exception; the connection it was for is closed.
    try {
      Accept();
    } catch (const std::exception& e) {
      std::cerr << "virtual-printer: tcp://" << address_ << ": " << e.what() << std::endl;
    }
  });
  lookAgain_.setSingleShot(true);
  // Looks again at half the quiet time a connection needs before it can be closed.
  lookAgain_.setInterval(kQuietToGiveWay / 2);
  connect(&lookAgain_, &QTimer::timeout, this, [this] { notifier_->setEnabled(true); });
}

TcpListener::~TcpListener() = default;

void TcpListener::Accept() {
  // At the limit the waiting connection is left in the queue.
  if (connections_.size() >= kOpenConnections) return GiveWay();
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  kt7150::OwnedFd connection(
      ::accept4(socket_.Fd(), reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC | SOCK_NONBLOCK));
  // Out of descriptors, the waiting connection would wake this up at once
  // again; it waits until one of ours ends.
  if (!connection.IsOpen()) {
    // On other errors the notifier stays on and the next activation tries again.
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) notifier_->setEnabled(false);
    return;
  }
  // Dropped on the next turn of the event loop, once the connection's own
  // call has returned.
  auto ended = [this](TcpConnection* done) {
    QMetaObject::invokeMethod(
        this,
        [this, done] {
          std::erase_if(connections_, [done](const auto& c) { return c.get() == done; });
          notifier_->setEnabled(true);
        },
        Qt::QueuedConnection);
  };
  connections_.push_back(std::make_unique<TcpConnection>(std::move(connection), AddressText(peer), baud_,
                                                         idleLimit_, codePage_, pictures_, done_, ended));
}

// A connection waits while all are taken. The listener wakes again when one
// of them has ended, or to look once more.
void TcpListener::GiveWay() {
  notifier_->setEnabled(false);
  TcpConnection* quietest = nullptr;
  TcpConnection::Clock::duration longest = kQuietToGiveWay;
  for (const auto& connection : connections_)
    if (const auto quiet = connection->Quiet(); quiet && *quiet >= longest) {
      quietest = connection.get();
      longest = *quiet;
    }
  if (quietest)
    quietest->Close();
  else
    lookAgain_.start();
}

// Plain pointers, owned by the listener, and valid until a connection is dropped.
std::vector<StreamPort*> TcpListener::Connections() const {
  std::vector<StreamPort*> open;
  for (const auto& connection : connections_) open.push_back(connection.get());
  return open;
}

}  // namespace vprinter
