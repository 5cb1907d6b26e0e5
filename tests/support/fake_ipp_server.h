// SPDX-License-Identifier: MIT
#pragma once
// A print server on a loopback port, for tests: it answers the IPP requests
// of raw jobs as a CUPS server does, up to a chosen operation, which it
// reads whole and never answers, as a hung server does. Every request it
// got is kept.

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

  // `silentAt` is the operation never answered; 0 answers every one.
  explicit FakeIppServer(int silentAt = 0);
  ~FakeIppServer();
  FakeIppServer(const FakeIppServer&) = delete;
  FakeIppServer& operator=(const FakeIppServer&) = delete;

  uint16_t Port() const { return port_; }
  std::vector<Request> Requests();

 private:
  void Serve();
  void Talk(int connection);

  int silentAt_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Request> requests_;
  std::vector<std::thread> talks_;  // one a connection, all joined at the end
  std::thread server_;
};

}  // namespace kt7150::test
