// SPDX-License-Identifier: MIT
#include "tests/support/fake_ipp_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace kt7150::test {
namespace {

// One connection's bytes, read as they come; every read gives up once the
// server stops or the client has gone.
class Reader {
 public:
  // stop_ is a reference to the server's flag, so the server must outlive the reader.
  Reader(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}

  // Reads until the held bytes contain a CRLF, then hands out the line without it; bytes after it
  // stay held for the next call. It returns false when the connection ends or the server stops
  // first.
  bool Line(std::string& line) {
    size_t end;
    while ((end = held_.find("\r\n")) == std::string::npos)
      if (!Fill()) return false;
    line = held_.substr(0, end);
    held_.erase(0, end + 2);
    return true;
  }
  // Appends rather than assigns, so the chunks of a chunked body add up in one string.
  bool Bytes(size_t count, std::string& out) {
    while (held_.size() < count)
      if (!Fill()) return false;
    out += held_.substr(0, count);
    held_.erase(0, count);
    return true;
  }
  // Takes whatever comes until the end.
  void Drain() {
    while (Fill()) held_.clear();
  }

 private:
  // Each poll waits at most 20 ms, so stop_ is checked that often. Timeouts and poll errors both
  // go round again; a read of 0 (peer closed) or an error ends the connection.
  bool Fill() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      held_.append(buffer, static_cast<size_t>(n));
      return true;
    }
    return false;
  }

  int fd_;
  const std::atomic<bool>& stop_;
  std::string held_;
};

struct Head {
  size_t length = 0;
  bool chunked = false;
  bool expectsContinue = false;
};

// The request line is skipped. Names are split at the first colon and compared without case, and
// any Expect header counts. False means the connection ended before the blank line.
bool ReadHead(Reader& reader, Head& head) {
  std::string line;
  if (!reader.Line(line)) return false;  // the request line
  while (reader.Line(line)) {
    if (line.empty()) return true;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = line.substr(0, colon);
    const std::string value = line.substr(line.find_first_not_of(' ', colon + 1));
    if (!strcasecmp(name.c_str(), "Content-Length")) head.length = std::stoul(value);
    if (!strcasecmp(name.c_str(), "Transfer-Encoding")) head.chunked = !strcasecmp(value.c_str(), "chunked");
    if (!strcasecmp(name.c_str(), "Expect")) head.expectsContinue = true;
  }
  return false;
}

// A chunk size line is hex, so "1a" reads 26 bytes; std::stoul stops at any ";extension". The Line
// after each chunk takes its closing CRLF, and a size of 0 leads on to the trailers.
bool ReadBody(Reader& reader, const Head& head, std::string& body) {
  if (!head.chunked) return reader.Bytes(head.length, body);
  std::string line;
  for (;;) {
    if (!reader.Line(line)) return false;
    const size_t size = std::stoul(line, nullptr, 16);
    if (size == 0) break;
    if (!reader.Bytes(size, body) || !reader.Line(line)) return false;
  }
  while (reader.Line(line))  // trailers, up to an empty line
    if (line.empty()) return true;
  return false;
}

// Reads width bytes big-endian: the bytes 0x01 0x02 with width 2 give 258.
unsigned Number(const std::string& bytes, size_t at, size_t width) {
  unsigned value = 0;
  for (size_t i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The job-id attribute of a request, 0 when it has none.
int JobIdOf(const std::string& ipp) {
  // Skips the first 8 bytes: Talk reads the operation from bytes 2 and 3, and Answer copies bytes
  // 4 to 7.
  size_t at = 8;
  while (at < ipp.size()) {
    const unsigned tag = Number(ipp, at++, 1);
    if (tag == 0x03) break;    // end of the attributes
    if (tag < 0x10) continue;  // a group begins
    const size_t nameLength = Number(ipp, at, 2);
    const std::string name = ipp.substr(at + 2, nameLength);
    at += 2 + nameLength;
    const size_t valueLength = Number(ipp, at, 2);
    // A match needs the name, tag 0x21 and a 4-byte value together; a later value of the same
    // attribute has an empty name and is skipped.
    if (name == "job-id" && tag == 0x21 && valueLength == 4) return static_cast<int>(Number(ipp, at + 2, 4));
    at += 2 + valueLength;
  }
  return 0;
}

// Builds a tag, a two-byte big-endian name length, the name, a two-byte value length and the
// value; "job-id" gets the length bytes 0x00 0x06.
std::string Attribute(unsigned char tag, const std::string& name, const std::string& value) {
  std::string a(1, static_cast<char>(tag));
  a += static_cast<char>(name.size() >> 8);
  a += static_cast<char>(name.size() & 0xFF);
  a += name;
  a += static_cast<char>(value.size() >> 8);
  a += static_cast<char>(value.size() & 0xFF);
  return a + value;
}

// successful-ok, naming the one job.
std::string Answer(const std::string& request) {
  // Bytes 4 to 7 of the request are copied, so the answer echoes them.
  std::string ipp = std::string("\x02\x00\x00\x00", 4) + request.substr(4, 4);
  ipp += '\x01';
  ipp += Attribute(0x47, "attributes-charset", "utf-8");
  ipp += Attribute(0x48, "attributes-natural-language", "en");
  ipp += '\x02';
  // The value is three zero bytes plus kJobId as one byte, so it reads back as kJobId only while
  // kJobId is 255 or less.
  ipp += Attribute(0x21, "job-id", std::string("\0\0\0", 3) + static_cast<char>(FakeIppServer::kJobId));
  ipp += '\x03';
  return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " + std::to_string(ipp.size()) +
         "\r\n\r\n" + ipp;
}

// Writes a hex size line, the bytes and a CRLF: 4096 bytes give "1000\r\n".
std::string Chunk(const std::string& bytes) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + bytes + "\r\n";
}

}  // namespace

// The address has port 0, so the kernel picks a free loopback port, which getsockname reads back.
// A failure at any step throws with errno. The thread starts only after port_ is set.
FakeIppServer::FakeIppServer(int faultAt, Fault fault) : faultAt_(faultAt), fault_(fault) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
      ::listen(listener_, 8) < 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) < 0)
    throw std::system_error(errno, std::generic_category(), "fake IPP server");
  port_ = ntohs(address.sin_port);
  server_ = std::thread([this] { Serve(); });
}

// stop_ is set first so that Serve, each Talk and each Send notice it within one 20 ms poll.
// server_ is joined before talks_, because Serve appends to talks_ until it returns.
FakeIppServer::~FakeIppServer() {
  stop_ = true;
  server_.join();
  for (std::thread& talk : talks_) talk.join();
  ::close(listener_);
}

// Returns a copy taken under the mutex, because Talk threads append to it at the same time.
std::vector<FakeIppServer::Request> FakeIppServer::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeIppServer::Serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    // talks_ grows only on this thread, and the destructor reads it only after joining this
    // thread.
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) talks_.emplace_back([this, connection] { Talk(connection); });
  }
}

// Every byte, unless the client has gone or the server stops.
bool FakeIppServer::Send(int fd, const std::string& bytes) {
  // Waits up to 20 ms at a time to be able to write. MSG_NOSIGNAL turns a closed peer into an
  // error instead of SIGPIPE; EAGAIN retries and a partial send resumes at sent.
  for (size_t sent = 0; sent < bytes.size();) {
    pollfd p{fd, POLLOUT, 0};
    if (stop_ || ::poll(&p, 1, 20) < 0) return false;
    if (!(p.revents & (POLLOUT | POLLERR | POLLHUP))) continue;
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Each fault ends only when Send fails, meaning the client has gone or the server is stopping.
// kSilent sends nothing and kHalfThenSilent sends half the answer.
void FakeIppServer::Misanswer(int fd, const std::string& answer) {
  switch (fault_) {
    case Fault::kSilent: return;
    case Fault::kEndlessHeaders:
      if (!Send(fd, "HTTP/1.1 200 OK\r\n")) return;
      for (int i = 0; Send(fd, "X-Padding-" + std::to_string(i) + ": " + std::string(100, 'x') + "\r\n");
           ++i) {
      }
      return;
    case Fault::kEndlessAttributes: {
      // Takes the 8 bytes after the blank line, which are the answer's IPP header, and adds the
      // '\x01' that Answer also puts next.
      const std::string head = answer.substr(answer.find("\r\n\r\n") + 4, 8) + '\x01';
      std::string attributes;
      // 64 attributes of 1000-byte values make each repeated chunk a little over 64 000 bytes.
      for (int i = 0; i < 64; ++i) attributes += Attribute(0x41, "x-padding", std::string(1000, 'x'));
      if (!Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nTransfer-Encoding: chunked\r\n\r\n" +
                        Chunk(head)))
        return;
      while (Send(fd, Chunk(attributes))) {
      }
      return;
    }
    case Fault::kTrickle:
      for (const char byte : answer) {
        if (!Send(fd, std::string(1, byte))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return;
    case Fault::kHalfThenSilent: Send(fd, answer.substr(0, answer.size() / 2)); return;
  }
}

// Serves requests one after another on one connection until it ends, a head or body is incomplete,
// or the fault is given. A body under 8 bytes ends it without being recorded.
void FakeIppServer::Talk(int connection) {
  Reader reader(connection, stop_);
  for (;;) {
    Head head;
    if (!ReadHead(reader, head)) break;
    // The 100 Continue is sent before the body is read, so a client waiting for it goes on
    // sending.
    if (head.expectsContinue) Send(connection, "HTTP/1.1 100 Continue\r\n\r\n");
    std::string body;
    if (!ReadBody(reader, head, body) || body.size() < 8) break;
    const int operation = static_cast<int>(Number(body, 2, 2));
    {
      std::lock_guard lock(mutex_);
      // The request is recorded before any answer, so Requests also lists the one that was
      // misanswered.
      requests_.push_back({operation, JobIdOf(body)});
    }
    if (operation == faultAt_) {
      Misanswer(connection, Answer(body));
      // Drain keeps the connection open until the client closes or the server stops, so after a
      // fault the client sees silence instead of an end of file.
      reader.Drain();
      break;
    }
    Send(connection, Answer(body));
  }
  ::close(connection);
}

}  // namespace kt7150::test
