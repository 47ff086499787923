// The address rules every fetcher shares, and the words for its faults.
#include "feed/feed_fetcher.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace veltaro::feed {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// "127.x.y.z" with four decimal parts of at most three digits, each 0..255.
bool IsLoopbackV4(std::string_view host) {
  int parts = 0;
  std::size_t start = 0;
  int first = -1;
  while (start <= host.size()) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view part = host.substr(start, dot - start);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    if (parts == 0) first = value;
    ++parts;
    start = dot + 1;
  }
  return parts == 4 && first == 127;
}

struct Address {
  std::string scheme;      // lower case
  std::string host;        // lower case, IPv6 with its brackets
  std::size_t pathStart;   // index of the path in the address (its end when none)
};

// Splits an absolute address; nothing when it is not one this program
// takes (no scheme, no host, credentials, blanks or control characters).
std::optional<Address> Split(std::string_view url) {
  for (const char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\') return std::nullopt;
  }
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (const char c : url.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  Address address;
  address.scheme = Lower(url.substr(0, colon));
  const std::size_t authorityStart = colon + 3;
  std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string_view::npos) authorityEnd = url.size();
  std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
  // A name and password in a feed's address would be a secret in the
  // settings, the log and every message; an address with one is refused.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
    host = host.substr(0, close + 1);
  } else if (const std::size_t port = host.find(':'); port != std::string_view::npos) {
    host = host.substr(0, port);
  }
  if (host.empty()) return std::nullopt;
  address.host = Lower(host);
  address.pathStart = authorityEnd;
  return address;
}

bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "[::1]" || IsLoopbackV4(host);
}

bool IsUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

FetchFault CheckFeedAddress(std::string_view url) {
  const std::optional<Address> address = Split(url);
  if (!address) return FetchFault::kBadAddress;
  if (address->scheme == "https") return FetchFault::kNone;
  if (address->scheme == "http" && IsLoopbackHost(address->host)) return FetchFault::kNone;
  return FetchFault::kInsecureAddress;
}

std::string ResolveFeedFile(std::string_view feedUrl, std::string_view relative) {
  std::string base(feedUrl);
  const std::optional<Address> address = Split(feedUrl);
  const std::size_t pathStart = address ? address->pathStart : 0;
  // The query and fragment of the feed's address are not the folder's.
  if (const std::size_t end = base.find_first_of("?#", pathStart); end != std::string::npos) {
    base.resize(end);
  }
  const std::size_t slash = base.rfind('/');
  if (slash == std::string::npos || slash < pathStart) {
    base += '/';
  } else {
    base.resize(slash + 1);
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : relative) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '/' || IsUnreserved(c)) {
      base += ch;
    } else {
      base += '%';
      base += kHex[c >> 4];
      base += kHex[c & 0x0f];
    }
  }
  return base;
}

std::string FetchFaultText(const FetchResult& result) {
  switch (result.fault) {
    case FetchFault::kNone:
      return "fetched";
    case FetchFault::kBadAddress:
      return "the feed address is not an http(s) address this program can use";
    case FetchFault::kInsecureAddress:
      return "the feed address is not https:// (plain http:// is taken only on this computer)";
    case FetchFault::kRedirectRefused:
      return "the server sent the download elsewhere than to an https:// address; refused";
    case FetchFault::kConnectFailed:
      return "the server could not be reached";
    case FetchFault::kTlsFailed:
      return "the server's certificate or the secure connection failed";
    case FetchFault::kHttpStatus:
      return "the server answered HTTP " + std::to_string(result.httpStatus);
    case FetchFault::kTooLarge:
      return "the file is larger than it may be";
    case FetchFault::kTimedOut:
      return "the server did not answer in time";
    case FetchFault::kStopped:
      return "stopped";
    case FetchFault::kFailed:
      break;
  }
  return "the download failed";
}

int FeedTimeoutSeconds(int normal) {
  const char* value = std::getenv(kFeedTimeoutVariable);
  if (value == nullptr || *value == '\0') return normal;
  char* end = nullptr;
  const long seconds = std::strtol(value, &end, 10);
  if (*end != '\0' || seconds < 1 || seconds > normal) return normal;
  return static_cast<int>(seconds);
}

}  // namespace veltaro::feed
