// SPDX-License-Identifier: MIT
#include "core/cups_link.h"

#include "core/advice.h"
#include "core/cups_connection.h"
#include "core/cups_library.h"
#include "core/cups_queue.h"
#include "core/tcp_link.h"
#include "core/trace.h"

namespace kt7150 {
namespace {

constexpr const char* kJobName = "KT7150 receipt";

// The server's answer to one request, and the connection's error, for the trace.
void TraceAnswer(const std::string& queue, const char* request, const PrintServer& server) {
  if (!Tracing()) return;
  const int e = Cups().httpError(server.Http());
  Trace("queue " + queue, std::string(request) + ": " + server.Said() + ", HTTP error " + std::to_string(e) +
                              (e ? " (" + std::generic_category().message(e) + ")" : ""));
}

std::string Resource(const std::string& queue) { return "/printers/" + queue; }

ipp_t* JobRequest(ipp_op_t operation, const std::string& queue) {
  ipp_t* request = Cups().ippNewRequest(operation);
  AddPrinterUri(request, queue);
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                      Cups().cupsUser());
  return request;
}

int CreateJob(PrintServer& server, const std::string& queue, std::chrono::milliseconds stall,
              LinkError& error) {
  // Built here rather than with cupsCreateJob, which looks a missing queue
  // up on the network and then loses the server's reason.
  ipp_t* request = JobRequest(IPP_OP_CREATE_JOB, queue);
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, kJobName);
  Ipp answer = server.Ask(request, Resource(queue), RequestLimit(stall), error);
  TraceAnswer(queue, "create job", server);
  const int job =
      error ? 0 : Cups().ippGetInteger(Cups().ippFindAttribute(answer.get(), "job-id", IPP_TAG_INTEGER), 0);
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
  std::unique_ptr<PrintServer> connection = PrintServer::Connect(server, stall, error);
  if (!connection) return nullptr;
  const int job = CreateJob(*connection, target.queue, stall, error);
  if (error) {
    // A queue that refuses jobs is often stopped too, with the reason; a
    // server that did not answer is not asked again.
    if (connection->Answers())
      if (std::string said = QueueMessage(*connection, target.queue, stall); !said.empty())
        error.reason += "; the queue says: " + said;
    return nullptr;
  }
  std::unique_ptr<CupsLink> link(new CupsLink(std::move(connection), server, target.queue, job, stall));
  const bool started = link->server_->StartDocument(target.queue, job, kJobName, RequestLimit(stall), error);
  TraceAnswer(target.queue, "start document", *link->server_);
  if (!started) return nullptr;  // the job is cancelled on the way out
  return link;
}

LinkError CupsLink::Write(std::string_view bytes) {
  LinkError error = server_->Write(bytes, RequestLimit(stall_));
  TraceAnswer(queue_, "write", *server_);
  // The document's request is broken off; the job cannot be finished.
  error.lasting = static_cast<bool>(error);
  return error;
}

LinkError CupsLink::Finish(bool) {
  // The document's answer is the server's word that it holds the receipt.
  LinkError error;
  server_->FinishDocument(RequestLimit(stall_), error);
  TraceAnswer(queue_, "finish document", *server_);
  if (error) {
    Abort();
    return error;
  }
  job_ = 0;
  server_.reset();
  return {};
}

void CupsLink::Abort() noexcept {
  // The connection may be in the middle of the document; the job is
  // cancelled over a new one, within one stall limit, so that a server
  // gone astray keeps nobody waiting long.
  server_.reset();
  if (!job_) return;
  LinkError error;
  if (std::unique_ptr<PrintServer> server = PrintServer::Connect(serverName_, stall_, error)) {
    ipp_t* request = JobRequest(IPP_OP_CANCEL_JOB, queue_);
    Cups().ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_);
    server->Ask(request, "/jobs/", stall_, error);
    TraceAnswer(queue_, "cancel job", *server);
  }
  job_ = 0;
}

}  // namespace kt7150
