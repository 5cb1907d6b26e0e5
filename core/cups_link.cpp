#include "cups_link.h"

#include <cups/cups.h>
#include <dlfcn.h>

#include <cerrno>
#include <optional>

namespace kt7150 {
namespace {

// libcups brings some twenty libraries along (TLS, Kerberos, Avahi), about
// 3 MB and some milliseconds at every start of a program; it is loaded with
// the first job for a CUPS queue instead. The types come from its header.
// A list of names, which clang-format would lay out as calls.
// clang-format off
#define KT7150_CUPS_FUNCTIONS(X)                                                              \
  X(cupsCancelJob2) X(cupsDoRequest) X(cupsEncryption) X(cupsFinishDocument) X(cupsLastError) \
  X(cupsLastErrorString) X(cupsServer) X(cupsSetPasswordCB2) X(cupsStartDocument) X(cupsUser) \
  X(cupsWriteRequestData) X(httpAssembleURIf) X(httpClose) X(httpConnect2) X(httpError)       \
  X(httpSetTimeout) X(ippAddString) X(ippDelete) X(ippFindAttribute) X(ippGetInteger)         \
  X(ippNewRequest) X(ippPort)
// clang-format on

struct CupsLibrary {
#define KT7150_DECLARE(name) decltype(&::name) name = nullptr;
  KT7150_CUPS_FUNCTIONS(KT7150_DECLARE)
#undef KT7150_DECLARE
};

struct Loaded {
  std::optional<CupsLibrary> library;
  std::string error;
};

Loaded Load() {
  // Kept for the program's life: its functions stay in use.
  void* handle = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!handle) return {std::nullopt, ::dlerror()};
  CupsLibrary library;
#define KT7150_LOOK_UP(name)                                                           \
  library.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));          \
  if (!library.name) return {std::nullopt, std::string("libcups.so.2 lacks ") + #name};
  KT7150_CUPS_FUNCTIONS(KT7150_LOOK_UP)
#undef KT7150_LOOK_UP
  return {library, ""};
}

const Loaded& Library() {
  static const Loaded loaded = Load();
  return loaded;
}

// Only once Library() has loaded it.
const CupsLibrary& Cups() { return *Library().library; }

constexpr const char* kJobName = "KT7150 receipt";

// The kind of an IPP failure, for its failure number; the words are the server's.
std::error_code CodeFor(ipp_status_t status) {
  switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
      return std::make_error_code(std::errc::permission_denied);
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
      return std::make_error_code(std::errc::host_unreachable);
    default:
      return std::make_error_code(std::errc::io_error);
  }
}

LinkError ServerError() {
  const char* reason = Cups().cupsLastErrorString();
  return {CodeFor(Cups().cupsLastError()), reason ? reason : ""};
}

// A connection that made no progress within its time says "timed out",
// with the stall limit, like every other port.
LinkError TransferError(http_t* http) {
  int e = Cups().httpError(http);
  if (e == EWOULDBLOCK || e == EAGAIN || e == ETIMEDOUT)
    return {std::make_error_code(std::errc::timed_out), ""};
  return ServerError();
}

bool Failed(ipp_status_t status) { return status > IPP_STATUS_OK_CONFLICTING; }

// Never asks for a password: a prompt on the terminal would hang the window.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

std::string Resource(const std::string& queue) { return "/printers/" + queue; }

int CreateJob(http_t* http, const std::string& queue) {
  // Built here rather than with cupsCreateJob, which looks a missing queue
  // up on the network and then loses the server's reason.
  char uri[HTTP_MAX_URI];
  Cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", Cups().ippPort(),
                   "/printers/%s", queue.c_str());
  ipp_t* request = Cups().ippNewRequest(IPP_OP_CREATE_JOB);
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               Cups().cupsUser());
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, kJobName);
  ipp_t* response = Cups().cupsDoRequest(http, request, Resource(queue).c_str());
  int job = 0;
  if (!Failed(Cups().cupsLastError()))
    job = Cups().ippGetInteger(Cups().ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
  Cups().ippDelete(response);
  return job;
}

}  // namespace

void CupsLink::HttpClose::operator()(http_t* http) const { Cups().httpClose(http); }

std::string CupsLink::Describe(const CupsTarget& target) {
  if (!target.server.empty()) return "queue " + target.queue + " at " + HostPort(target.server, target.port);
  // A domain socket has no port.
  if (!Library().library) return "queue " + target.queue + " of this machine's CUPS";
  const std::string server = Cups().cupsServer();
  return "queue " + target.queue + " at " +
         (server.starts_with('/') ? server : HostPort(server, static_cast<uint16_t>(Cups().ippPort())));
}

CupsLink::Http CupsLink::Connect(const std::string& server, int port,
                                 std::chrono::milliseconds stall, LinkError& error) {
  Cups().cupsSetPasswordCB2(NoPassword, nullptr);
  Http http(Cups().httpConnect2(server.c_str(), port, nullptr, AF_UNSPEC, Cups().cupsEncryption(), 1,
                         static_cast<int>(stall.count()), nullptr));
  if (!http) {
    error = ServerError();
    if (error.code == std::errc::host_unreachable)
      error.reason = "the print server cannot be reached (" + error.reason + ")";
    return nullptr;
  }
  Cups().httpSetTimeout(http.get(), std::chrono::duration<double>(stall).count(), nullptr, nullptr);
  return http;
}

std::unique_ptr<CupsLink> CupsLink::Create(const CupsTarget& target,
                                           std::chrono::milliseconds stall, LinkError& error) {
  if (!Library().library) {
    error = {std::make_error_code(std::errc::no_such_file_or_directory),
             "CUPS's library is not installed (" + Library().error + ")"};
    return nullptr;
  }
  const std::string server = target.server.empty() ? Cups().cupsServer() : target.server;
  const int port = target.server.empty() ? Cups().ippPort() : target.port;
  error = {};
  Http http = Connect(server, port, stall, error);
  if (!http) return nullptr;
  const int job = CreateJob(http.get(), target.queue);
  if (!job) {
    error = TransferError(http.get());
    return nullptr;
  }
  std::unique_ptr<CupsLink> link(
      new CupsLink(std::move(http), server, port, target.queue, job, stall));
  if (Cups().cupsStartDocument(link->http_.get(), target.queue.c_str(), job, kJobName, CUPS_FORMAT_RAW,
                        1) != HTTP_STATUS_CONTINUE) {
    error = TransferError(link->http_.get());
    return nullptr;  // the job is cancelled on the way out
  }
  return link;
}

LinkError CupsLink::Write(std::string_view bytes) {
  if (Cups().cupsWriteRequestData(http_.get(), bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
    // The document's request is broken off; the job cannot be finished.
    LinkError error = TransferError(http_.get());
    error.lasting = true;
    return error;
  }
  return {};
}

LinkError CupsLink::Finish(bool) {
  if (Failed(Cups().cupsFinishDocument(http_.get(), queue_.c_str()))) {
    LinkError error = TransferError(http_.get());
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
  if (Http http = Connect(server_, port_, stall_, ignored))
    Cups().cupsCancelJob2(http.get(), queue_.c_str(), job_, 0);
  job_ = 0;
}

}  // namespace kt7150
