// The feed fetcher on Linux: Debian's libcurl (OpenSSL), one easy handle per
// fetch. Redirects are followed here, not by libcurl, so that each new
// address passes the same rules as the first: a https:// download stays on
// https://, a loopback http:// one on loopback or https://.
#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "feed/feed_fetcher.h"

namespace veltaro::feed {
namespace {


struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct Transfer {
  std::uint64_t cap = 0;
  const FetchProgress* progress = nullptr;
  std::string body;
  bool tooLarge = false;
  bool stopped = false;
};

std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // Held to the cap while it arrives, whatever Content-Length said (or
  // did not say): a server that sends more is cut off here.
  if (transfer.body.size() + bytes > transfer.cap) {
    transfer.tooLarge = true;
    return 0;  // anything but `bytes` ends the transfer (CURLE_WRITE_ERROR)
  }
  transfer.body.append(data, bytes);
  return bytes;
}

int OnProgress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.progress == nullptr || !*transfer.progress) return 0;
  if (!(*transfer.progress)(static_cast<std::uint64_t>(received),
                            static_cast<std::uint64_t>(total))) {
    transfer.stopped = true;
    return 1;  // CURLE_ABORTED_BY_CALLBACK
  }
  return 0;
}

// The CA file the tests name, or nothing. It takes the place of libcurl's
// CA bundle file (CURLOPT_CAINFO); the system's store stays in use through
// libcurl's CA folder (CURLOPT_CAPATH, Debian's /etc/ssl/certs, which
// update-ca-certificates keeps with the same certificates as the bundle).
// A CA blob would replace the bundle too, and would make libcurl read and
// parse the whole system bundle for every connection.
const char* ExtraCaFile() {
  const char* extra = std::getenv(kFeedCaFileVariable);
  return extra != nullptr && *extra != '\0' ? extra : nullptr;
}

// The environment's no_proxy list with the loopback addresses added (the
// option replaces the variable, so both go into it).
std::string NoProxyList() {
  std::string list = "localhost,127.0.0.0/8,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    if (std::string_view(value) == "*") return "*";  // no proxy for any host, said alone
    return std::string(value) + "," + list;
  }
  return list;
}

FetchFault FaultOf(CURLcode code, const Transfer& transfer) {
  switch (code) {
    case CURLE_OK:
      return FetchFault::kNone;
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
      return transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED ? FetchFault::kTooLarge
                                                                   : FetchFault::kFailed;
    case CURLE_ABORTED_BY_CALLBACK:
      return transfer.stopped ? FetchFault::kStopped : FetchFault::kFailed;
    case CURLE_OPERATION_TIMEDOUT:
      return FetchFault::kTimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return FetchFault::kConnectFailed;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
      return FetchFault::kTlsFailed;
    case CURLE_URL_MALFORMAT:
      return FetchFault::kBadAddress;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return FetchFault::kInsecureAddress;
    default:
      return FetchFault::kFailed;
  }
}

class CurlFetcher final : public FeedFetcher {
 public:
  FetchResult Fetch(const std::string& url, std::uint64_t cap,
                    const FetchProgress& progress) override {
    return FetchFollowingRedirects(url, [&](const std::string& address, std::string& next) {
      return FetchOnce(address, cap, progress, next);
    });
  }

 private:
  // One request. A redirect comes back as `next` (its body dropped).
  FetchResult FetchOnce(const std::string& url, std::uint64_t cap, const FetchProgress& progress,
                        std::string& next) {
    FetchResult result;
    // One handle for every fetch of this fetcher: its connection to the
    // server and the CA store it has read are used again by the next file.
    if (!handle_) handle_.reset(curl_easy_init());
    if (!handle_) {
      result.fault = FetchFault::kFailed;
      result.detail = "libcurl could not start";
      return result;
    }
    CURL* curl = handle_.get();
    curl_easy_reset(curl);  // no option of the last fetch carries over
    Transfer transfer;
    transfer.cap = cap;
    transfer.progress = &progress;
    char error[CURL_ERROR_SIZE] = {};
    const bool https = IsHttpsAddress(url);
    const char* protocols = https ? "https" : "http";

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // safe on any thread
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* extra = ExtraCaFile()) curl_easy_setopt(curl, CURLOPT_CAINFO, extra);
    // This computer is never reached through a proxy (a loopback feed, the
    // tests' server), whatever the environment names besides.
    const std::string noProxy = NoProxyList();
    curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "VeltaroPCLink");
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);  // bytes as they are stored
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT,
                     static_cast<long>(FeedTimeoutSeconds(kConnectTimeoutSeconds)));
    // Less than a byte a second for the stall time ends the transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(FeedTimeoutSeconds(kStallTimeoutSeconds)));
    // A Content-Length over the cap is refused before the body comes.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    result.httpStatus = static_cast<int>(status);
    result.fault = FaultOf(code, transfer);
    if (result.fault != FetchFault::kNone) {
      result.detail = error[0] != '\0' ? error : curl_easy_strerror(code);
      // The cap is what matters to the caller, not that a write stopped.
      if (result.fault == FetchFault::kTooLarge) {
        result.detail = "more than " + std::to_string(cap) + " bytes";
      }
      return result;
    }
    if (status >= 300 && status < 400) {
      const char* location = nullptr;
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
      if (location != nullptr && *location != '\0') {
        next = location;
        return result;
      }
    }
    if (status != 200) {
      result.fault = FetchFault::kHttpStatus;  // its words name the status
      return result;
    }
    result.body = std::move(transfer.body);
    return result;
  }

  std::unique_ptr<CURL, EasyDeleter> handle_;
};

}  // namespace

std::unique_ptr<FeedFetcher> MakeSystemFetcher() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return std::make_unique<CurlFetcher>();
}

}  // namespace veltaro::feed
