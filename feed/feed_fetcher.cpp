// The fetchers' shared rules: which addresses may be fetched at all, how a
// feed path becomes an address, and the words for a fault. The fetchers
// themselves are one file per platform.
#include "feed/feed_fetcher.h"

#include <cctype>
#include <charconv>
#include <string>

namespace veltaro::feed {
namespace {

// tolower is defined only for EOF and values that fit an unsigned char, hence the cast before a
// possibly negative char reaches it.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// 127.0.0.0/8 written as four decimal numbers 0..255.
bool IsLoopbackIpv4(std::string_view host) {
  int parts = 0;
  int first = -1;
  while (true) {
    // Without a further dot, `dot` is npos and substr takes all that is left, so the last part
    // goes through the same checks before the loop ends.
    const std::size_t dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The end check refuses a part with trailing characters, such as "1a", of which from_chars
    // would read just the 1.
    if (error != std::errc() || end != part.data() + part.size() || value > 255) return false;
    if (parts == 0) first = value;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4 && first == 127;
}

// Compares the written host and resolves no name. The IPv6 form keeps its brackets because HostOf
// returns them with the host.
bool IsLoopbackHost(std::string_view host) {
  const std::string lower = Lower(host);
  return lower == "localhost" || lower == "[::1]" || IsLoopbackIpv4(lower);
}

// The host of an authority ("host", "host:443", "[::1]:8443"); nothing
// when the authority is malformed or carries credentials.
std::optional<std::string_view> HostOf(std::string_view authority) {
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host;
  std::string_view rest;
  // A bracketed host is cut at ']' because its own colons would otherwise look like the start of a
  // port. A `close` of 1 is the empty "[]".
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    host = authority.substr(0, close + 1);
    rest = authority.substr(close + 1);
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
  }
  if (host.empty()) return std::nullopt;
  if (!rest.empty()) {
    // `rest` still includes the colon, so 6 characters allow a port of up to five digits: ":65535"
    // fits. Text straight after the bracket, as in "[::1]x", is refused here too.
    if (rest.front() != ':' || rest.size() == 1 || rest.size() > 6) return std::nullopt;
    for (const char c : rest.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
    }
  }
  return host;
}

// Spelled out instead of using isalnum, whose answer depends on the locale; bytes from 0x80 up are
// never unreserved.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

FetchFault CheckFeedAddress(std::string_view url) {
  for (const char c : url) {
    // As a signed char, a byte from 0x80 up would be negative and count as a control character;
    // unsigned, it passes. Spaces, tabs and line breaks are refused.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return FetchFault::kBadAddress;
  }
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return FetchFault::kBadAddress;
  const std::string scheme = Lower(url.substr(0, schemeEnd));
  const std::string_view afterScheme = url.substr(schemeEnd + 3);
  // The authority ends at the first '/', '?' or '#', so an '@' or ':' later in the path does not
  // reach HostOf.
  const std::string_view authority = afterScheme.substr(0, afterScheme.find_first_of("/?#"));
  const std::optional<std::string_view> host = HostOf(authority);
  // The host is judged before the scheme: a malformed authority is kBadAddress, whatever the
  // scheme.
  if (!host) return FetchFault::kBadAddress;
  if (scheme == "https") return FetchFault::kNone;
  if (scheme == "http") return IsLoopbackHost(*host) ? FetchFault::kNone : FetchFault::kInsecureAddress;
  return FetchFault::kInsecureAddress;
}

bool IsHttpsAddress(std::string_view url) { return Lower(url.substr(0, 8)) == "https://"; }

FetchResult FetchFollowingRedirects(const std::string& url, const FetchHop& hop) {
  FetchResult result;
  if (const FetchFault fault = CheckFeedAddress(url); fault != FetchFault::kNone) {
    result.fault = fault;
    return result;
  }
  std::string address = url;
  // `redirects` counts those already followed. With a limit of 5 there are at most six requests,
  // and a redirect in the sixth answer ends the fetch.
  for (int redirects = 0;; ++redirects) {
    std::string next;
    result = hop(address, next);
    // An empty `next` marks the last answer, be it a body or a fault; either goes back to the
    // caller unchanged.
    if (next.empty()) return result;
    // Drops the status and body of the redirect answer, so that they do not show up in a fault set
    // below.
    result = {};
    if (redirects == kMaxRedirects) {
      result.fault = FetchFault::kFailed;
      result.detail = "more than " + std::to_string(kMaxRedirects) + " redirects";
      return result;
    }
    if (CheckFeedAddress(next) != FetchFault::kNone ||
        (IsHttpsAddress(address) && !IsHttpsAddress(next))) {
      result.fault = FetchFault::kRedirectRefused;
      result.detail = "redirect to " + next;
      return result;
    }
    address = std::move(next);
  }
}

std::string ResolveFeedFile(std::string_view feedUrl, std::string_view relative) {
  // The folder of the feed's address: its path up to the last '/', without
  // query or fragment.
  std::string_view base = feedUrl.substr(0, feedUrl.find_first_of("?#"));
  const std::size_t schemeEnd = base.find("://");
  // The search starts behind "://", so that its slashes are not taken for the start of the path.
  const std::size_t pathStart =
      schemeEnd == std::string_view::npos ? 0 : base.find('/', schemeEnd + 3);
  std::string resolved;
  if (pathStart == std::string_view::npos) {
    resolved = std::string(base) + "/";
  } else {
    resolved = std::string(base.substr(0, base.rfind('/') + 1));
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : relative) {
    const auto byte = static_cast<unsigned char>(c);
    // A slash stays as the separator of segments. Everything else outside the unreserved set is
    // encoded, '%' included, so `relative` must come in unencoded: a space (0x20) becomes "%20",
    // and "%20" would become "%2520".
    if (c == '/' || IsUnreserved(byte)) {
      resolved += c;
    } else {
      resolved += '%';
      resolved += kHex[byte >> 4];
      resolved += kHex[byte & 0x0f];
    }
  }
  return resolved;
}

std::string FetchFaultText(const FetchResult& result) {
  std::string text;
  switch (result.fault) {
    // Returns at once, so that no detail is added to a success.
    case FetchFault::kNone: return "fetched";
    case FetchFault::kBadAddress: text = "the feed address is not an http(s) address"; break;
    case FetchFault::kInsecureAddress:
      text = "the feed address must be https:// (plain http:// only to this computer)";
      break;
    case FetchFault::kRedirectRefused: text = "the server redirected to an address that is not https://"; break;
    case FetchFault::kConnectFailed: text = "the server could not be reached"; break;
    case FetchFault::kTlsFailed: text = "the server's certificate was not accepted"; break;
    case FetchFault::kHttpStatus:
      text = "the server answered with status " + std::to_string(result.httpStatus);
      break;
    case FetchFault::kTooLarge: text = "the file is larger than allowed"; break;
    case FetchFault::kTimedOut: text = "the server did not answer in time"; break;
    case FetchFault::kStopped: text = "stopped"; break;
    case FetchFault::kFailed: text = "the download failed"; break;
  }
  // The detail follows in brackets, for example "the file is larger than allowed (more than 1000
  // bytes)".
  if (!result.detail.empty()) text += " (" + result.detail + ")";
  return text;
}

}  // namespace veltaro::feed
