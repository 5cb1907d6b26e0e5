// SPDX-License-Identifier: MIT
#pragma once
// A print server on a loopback port, for tests: it answers the IPP requests
// of raw jobs as a CUPS server does, but one chosen operation, which it
// reads whole and then answers as a broken server would: never, without
// end, a byte at a time or only half-way. Every request it got is kept.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kt7150::test {

class FakeIppServer {
 public:
  static constexpr int kJobId = 7;  // the job every Create-Job makes
  struct Request {
    int operation;  // an IPP operation code, e.g. 0x0005 for Create-Job
    int jobId;      // the job it names, 0 for none
  };

  enum class Fault {
    kSilent,             // never answers
    kEndlessHeaders,     // an HTTP head that never ends
    kEndlessAttributes,  // an IPP answer whose attributes never end
    kTrickle,            // the right answer, one byte every 50 ms
    kHalfThenSilent,     // half the right answer, then nothing
  };
  // `faultAt` is the operation answered so; 0 answers every one.
  explicit FakeIppServer(int faultAt = 0, Fault fault = Fault::kSilent);
  ~FakeIppServer();
  FakeIppServer(const FakeIppServer&) = delete;
  FakeIppServer& operator=(const FakeIppServer&) = delete;

  uint16_t Port() const { return port_; }
  std::vector<Request> Requests();

 private:
  void Serve();
  void Talk(int connection);

  bool Send(int fd, const std::string& bytes);
  void Misanswer(int fd, const std::string& answer);

  int faultAt_;
  Fault fault_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Request> requests_;
  std::vector<std::thread> talks_;  // one a connection, all joined at the end
  std::thread server_;
};

}  // namespace kt7150::test
