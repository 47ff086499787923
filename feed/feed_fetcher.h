// Fetching a feed's files over HTTPS: one interface, one implementation per
// platform (libcurl on Linux, WinHTTP on Windows), each with the same rules:
// https:// with the system's certificate store (plus the CA file named by
// VELTARO_FEED_CA_FILE, for tests), plain http:// only to a loopback
// address (127.0.0.0/8, ::1, localhost), redirects followed only within
// https:// (or within loopback http://), every body held to a cap, and a
// time limit on connecting and on a transfer that stalls, so that a stalled
// server ends in an error and never a hang.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veltaro::feed {

// Run-time override of the CA certificate file the fetcher trusts besides
// the system's store (a test's throwaway CA).
inline constexpr char kFeedCaFileVariable[] = "VELTARO_FEED_CA_FILE";

inline constexpr int kConnectTimeoutSeconds = 15;
// A transfer that moves no byte for this long is given up.
inline constexpr int kStallTimeoutSeconds = 20;
// Test-only: a shorter connect and stall time in seconds (1 up to the
// normal time; anything else is ignored), so that the tests of a server
// that stalls end in seconds.
inline constexpr char kFeedTimeoutVariable[] = "VELTARO_FEED_TIMEOUT_SECONDS";

enum class FetchFault {
  kNone,
  kBadAddress,       // not an absolute http(s) URL
  kInsecureAddress,  // http:// to a host that is not loopback, or another scheme
  kRedirectRefused,  // a redirect to another scheme or to plain http
  kConnectFailed,    // name not found, refused, unreachable
  kTlsFailed,        // the certificate or the TLS handshake failed
  kHttpStatus,       // the server answered with a status other than 200
  kTooLarge,         // the body is over its cap
  kTimedOut,         // connect or stall timeout
  kStopped,          // the caller's progress callback asked to stop
  kFailed,           // anything else the client reports
};

struct FetchResult {
  FetchFault fault = FetchFault::kNone;
  int httpStatus = 0;   // for kHttpStatus
  std::string detail;   // the client's own words, for the log; may be empty
  std::string body;     // the whole body when kNone
};

// Called as bytes arrive: received so far, total when known (0 otherwise).
// Returning false stops the transfer (kStopped).
using FetchProgress = std::function<bool(std::uint64_t received, std::uint64_t total)>;

class FeedFetcher {
 public:
  virtual ~FeedFetcher() = default;
  virtual FetchResult Fetch(const std::string& url, std::uint64_t cap,
                            const FetchProgress& progress) = 0;
};

// The platform's fetcher.
std::unique_ptr<FeedFetcher> MakeSystemFetcher();

// Whether `url` may be fetched at all (the scheme and loopback rule above).
FetchFault CheckFeedAddress(std::string_view url);

// Whether `url` starts with https:// (in any case).
bool IsHttpsAddress(std::string_view url);

// Redirects followed at most, per fetch.
inline constexpr int kMaxRedirects = 5;

// One request to one address: its result, and for a redirect the absolute
// address it points to in `next` (left empty otherwise).
using FetchHop = std::function<FetchResult(const std::string& address, std::string& next)>;

// The redirect rule every platform's fetcher fetches through: checks `url`
// with CheckFeedAddress, then runs `hop` for it and for each redirect, at
// most kMaxRedirects of them. https:// only ever leads to https://; a
// loopback http:// address to another loopback one or to https://; any
// other redirect ends in kRedirectRefused.
FetchResult FetchFollowingRedirects(const std::string& url, const FetchHop& hop);

// `relative` (a feed path such as "Firmware/A.eup") resolved against the
// folder of the feed's address ("https://host/feeds/veltaro/feed.json" ->
// "https://host/feeds/veltaro/Firmware/A.eup"); each path segment
// percent-encoded.
std::string ResolveFeedFile(std::string_view feedUrl, std::string_view relative);

// Words for a fault, for messages: "the server did not answer in time", ...
std::string FetchFaultText(const FetchResult& result);

// `normal` (kConnectTimeoutSeconds, kStallTimeoutSeconds), or the shorter
// time VELTARO_FEED_TIMEOUT_SECONDS names.
int FeedTimeoutSeconds(int normal);

}  // namespace veltaro::feed
