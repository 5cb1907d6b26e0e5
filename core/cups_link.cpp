// SPDX-License-Identifier: MIT
#include "core/cups_link.h"

#include <cerrno>

#include "core/advice.h"
#include "core/cups_library.h"
#include "core/cups_queue.h"
#include "core/trace.h"

namespace kt7150 {
namespace {

constexpr const char* kJobName = "KT7150 receipt";

bool Failed(ipp_status_t status) { return status > IPP_STATUS_OK_CONFLICTING; }

// The server's answer to one request, and the connection's error, for the trace.
void TraceAnswer(const std::string& queue, const char* request, http_t* http, const std::string& answer) {
  if (!Tracing()) return;
  const int e = Cups().httpError(http);
  Trace("queue " + queue, std::string(request) + ": " + answer + ", HTTP error " + std::to_string(e) +
                              (e ? " (" + std::generic_category().message(e) + ")" : ""));
}

std::string IppAnswer() {
  const char* words = Cups().cupsLastErrorString();
  return std::string("IPP ") + Cups().ippErrorString(Cups().cupsLastError()) +
         (words ? std::string(" (") + words + ")" : "");
}

std::string HttpAnswer(http_status_t status) { return std::string("HTTP ") + Cups().httpStatus(status); }

// A step fails when its status says so, and also when its connection
// failed: a request that timed out leaves the status of the one before.
// No progress within the stall limit says "timed out", like every other port.
LinkError StepError(http_t* http, bool failed) {
  const int e = Cups().httpError(http);
  if (e == EWOULDBLOCK || e == EAGAIN || e == ETIMEDOUT) return {std::make_error_code(std::errc::timed_out)};
  if (failed) return ServerError();
  if (e) return {std::error_code(e, std::generic_category())};
  return {};
}

std::string Resource(const std::string& queue) { return "/printers/" + queue; }

int CreateJob(http_t* http, const std::string& queue, LinkError& error) {
  // Built here rather than with cupsCreateJob, which looks a missing queue
  // up on the network and then loses the server's reason.
  ipp_t* request = Cups().ippNewRequest(IPP_OP_CREATE_JOB);
  AddPrinterUri(request, queue);
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                      Cups().cupsUser());
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, kJobName);
  ipp_t* response = Cups().cupsDoRequest(http, request, Resource(queue).c_str());
  TraceAnswer(queue, "create job", http, IppAnswer());
  error = StepError(http, !response || Failed(Cups().cupsLastError()));
  const int job =
      error ? 0 : Cups().ippGetInteger(Cups().ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
  Cups().ippDelete(response);
  if (!error && !job)
    error = {std::make_error_code(std::errc::io_error), "the print server gave no job number"};
  return job;
}

}  // namespace

std::string CupsLink::Describe(const CupsTarget& target) {
  const CupsServer server = ServerOf(target);
  if (server.host.empty()) return "queue " + target.queue + " of this machine's CUPS";
  // A domain socket has no port.
  return "queue " + target.queue + " at " +
         (server.host.starts_with('/') ? server.host
                                       : HostPort(server.host, static_cast<uint16_t>(server.port)));
}

LinkName CupsLink::Name(const CupsTarget& target) {
  return {Describe(target), "create a job on", "send to", "finish the job on",
          [](const std::string&, std::error_code ec) { return QueueAdvice(ec); }};
}

std::unique_ptr<CupsLink> CupsLink::Create(const CupsTarget& target, std::chrono::milliseconds stall,
                                           LinkError& error) {
  const CupsServer server = ServerOf(target);
  error = {};
  Http http = ConnectToServer(server, stall, error);
  if (!http) return nullptr;
  const int job = CreateJob(http.get(), target.queue, error);
  if (error) {
    // A queue that refuses jobs is often stopped too, with the reason; a
    // server that did not answer in time is not asked again.
    if (!error.reason.empty())
      if (std::string said = QueueMessage(http.get(), target.queue); !said.empty())
        error.reason += "; the queue says: " + said;
    return nullptr;
  }
  std::unique_ptr<CupsLink> link(new CupsLink(std::move(http), server, target.queue, job, stall));
  const http_status_t started =
      Cups().cupsStartDocument(link->http_.get(), target.queue.c_str(), job, kJobName, CUPS_FORMAT_RAW, 1);
  TraceAnswer(target.queue, "start document", link->http_.get(), HttpAnswer(started));
  error = StepError(link->http_.get(), started != HTTP_STATUS_CONTINUE);
  if (error) return nullptr;  // the job is cancelled on the way out
  return link;
}

LinkError CupsLink::Write(std::string_view bytes) {
  const http_status_t status = Cups().cupsWriteRequestData(http_.get(), bytes.data(), bytes.size());
  TraceAnswer(queue_, "write", http_.get(), HttpAnswer(status));
  LinkError error = StepError(http_.get(), status != HTTP_STATUS_CONTINUE);
  // The document's request is broken off; the job cannot be finished.
  error.lasting = static_cast<bool>(error);
  return error;
}

LinkError CupsLink::Finish(bool) {
  // The document's answer is the server's word that it holds the receipt.
  const ipp_status_t status = Cups().cupsFinishDocument(http_.get(), queue_.c_str());
  TraceAnswer(queue_, "finish document", http_.get(), IppAnswer());
  if (LinkError error = StepError(http_.get(), Failed(status))) {
    Abort();
    return error;
  }
  job_ = 0;
  http_.reset();
  return {};
}

void CupsLink::Abort() noexcept {
  // The connection may be in the middle of the document; the job is
  // cancelled over a new one.
  http_.reset();
  if (!job_) return;
  LinkError ignored;
  if (Http http = ConnectToServer(server_, stall_, ignored)) {
    Cups().cupsCancelJob2(http.get(), queue_.c_str(), job_, 0);
    TraceAnswer(queue_, "cancel job", http.get(), IppAnswer());
  }
  job_ = 0;
}

}  // namespace kt7150
