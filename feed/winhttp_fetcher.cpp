// The feed fetcher on Windows: WinHTTP, with the system's proxy settings and
// certificate store. WinHTTP runs asynchronously here so that the caller's
// thread stays in charge: it waits for each step in short slices, reports
// progress, and can stop a transfer or give up on a stalled one at once by
// closing the request, which cancels whatever WinHTTP was waiting for.
// Redirects are followed here, not by WinHTTP, so that each new address
// passes the same rules as the first: a https:// download stays on
// https://, a loopback http:// one on loopback or https://.
//
// A test's throwaway CA (VELTARO_FEED_CA_FILE): WinHTTP trusts the system's
// store only, so with the variable set, and only then, WinHTTP is told to
// let an unknown root through (SECURITY_FLAG_IGNORE_UNKNOWN_CA; for a host
// given as an IPv4 address also the name, which Wine's check cannot match
// against an address), and before the response is read the server's chain
// is built here again with that CA beside the system's store: it is
// accepted when the system trusts it, or when it ends in exactly that CA,
// and either way only when it passes the TLS server policy for the host
// name (an address: found among the certificate's addresses here). Without
// the variable, or when it names no certificate, nothing differs from
// WinHTTP's own checks.
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "feed/feed_fetcher.h"

namespace veltaro::feed {
namespace {

// How often the caller's progress hears from a transfer that moves nothing.
constexpr auto kSlice = std::chrono::milliseconds(250);

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                      nullptr);
  return narrow;
}

// WinHTTP's words for its own errors live in winhttp.dll, the system's in
// the system's table.
std::string ErrorWords(DWORD code) {
  char* text = nullptr;
  DWORD length = 0;
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                FORMAT_MESSAGE_IGNORE_INSERTS,
                            GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<char*>(&text), 0,
                            nullptr);
  } else {
    length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                FORMAT_MESSAGE_IGNORE_INSERTS,
                            nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  }
  std::string words = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                            words.back() == '.')) {
    words.pop_back();
  }
  return words.empty() ? "WinHTTP error " + std::to_string(code)
                       : words + " (" + std::to_string(code) + ")";
}

FetchFault FaultOf(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // how Wine reports a receive that timed out
      return FetchFault::kTimedOut;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return FetchFault::kConnectFailed;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return FetchFault::kTlsFailed;
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return FetchFault::kBadAddress;
    default:
      return FetchFault::kFailed;
  }
}

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// ---- the test CA ------------------------------------------------------------

struct CertCloser {
  void operator()(PCCERT_CONTEXT cert) const { CertFreeCertificateContext(cert); }
};
using Cert = std::unique_ptr<const CERT_CONTEXT, CertCloser>;

// The certificate in VELTARO_FEED_CA_FILE (PEM or DER); nothing when the
// variable is unset or names no readable certificate, and then only the
// system's store is trusted, as without it.
Cert TestCa() {
  const char* file = std::getenv(kFeedCaFileVariable);
  if (file == nullptr || *file == '\0') return nullptr;
  std::ifstream in(std::filesystem::path(Wide(file)), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  if (text.empty()) return nullptr;
  std::vector<BYTE> der;
  DWORD size = 0;
  if (CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                           &size, nullptr, nullptr)) {
    der.resize(size);
    CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                         &size, nullptr, nullptr);
    der.resize(size);
  } else {
    der.assign(text.begin(), text.end());
  }
  return Cert(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                           static_cast<DWORD>(der.size())));
}

// The four bytes of a dotted IPv4 address; nothing for anything else.
std::optional<std::array<BYTE, 4>> Ipv4Of(const std::wstring& host) {
  std::array<BYTE, 4> address{};
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= host.size() || host[at] != L'.') return std::nullopt;
      ++at;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    while (at < host.size() && host[at] >= L'0' && host[at] <= L'9' && digits < 3) {
      value = value * 10 + static_cast<unsigned>(host[at] - L'0');
      ++at;
      ++digits;
    }
    if (digits == 0 || value > 255) return std::nullopt;
    address[static_cast<std::size_t>(part)] = static_cast<BYTE>(value);
  }
  if (at != host.size()) return std::nullopt;
  return address;
}

// Whether `cert` names the IPv4 address `address` among its subject
// alternative names. Wine's name check knows only DNS names, so for a
// server reached by its address (the loopback tests) this is checked here
// and its own check is told to leave the name alone.
bool NamesAddress(PCCERT_CONTEXT cert, const std::array<BYTE, 4>& address) {
  const CERT_EXTENSION* extension = CertFindExtension(szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension,
                                                      cert->pCertInfo->rgExtension);
  if (extension == nullptr) return false;
  CERT_ALT_NAME_INFO* names = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                           extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size)) {
    return false;
  }
  bool found = false;
  for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
    found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == 4 &&
            std::equal(address.begin(), address.end(), entry.IPAddress.pbData);
  }
  LocalFree(names);
  return found;
}

// Whether the server's certificate on `request` is one to accept, given
// the test CA: trusted by the system, or ending in `ca` and fit for a TLS
// server named `host`. Empty when accepted, else why not.
std::string CheckAgainstTestCa(HINTERNET request, PCCERT_CONTEXT ca, const std::wstring& host) {
  PCCERT_CONTEXT server = nullptr;
  DWORD size = sizeof(server);
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) || server == nullptr) {
    return "no server certificate: " + ErrorWords(GetLastError());
  }
  const Cert serverCert(server);
  HCERTSTORE extra = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  if (extra == nullptr) return "no certificate store: " + ErrorWords(GetLastError());
  CertAddCertificateContextToStore(extra, ca, CERT_STORE_ADD_ALWAYS, nullptr);
  if (server->hCertStore != nullptr) {
    // The intermediates the server sent.
    PCCERT_CONTEXT sent = nullptr;
    while ((sent = CertEnumCertificatesInStore(server->hCertStore, sent)) != nullptr) {
      CertAddCertificateContextToStore(extra, sent, CERT_STORE_ADD_USE_EXISTING, nullptr);
    }
  }
  LPSTR serverAuth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof(para);
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = serverAuth;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  const BOOL built = CertGetCertificateChain(nullptr, server, nullptr, extra, &para, 0, nullptr, &chain);
  CertCloseStore(extra, 0);
  if (!built || chain == nullptr || chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) {
    if (chain != nullptr) CertFreeCertificateChain(chain);
    return "no certificate chain: " + ErrorWords(GetLastError());
  }
  std::string refusal;
  const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
  PCCERT_CONTEXT root = simple.rgpElement[simple.cElement - 1]->pCertContext;
  const DWORD status = chain->TrustStatus.dwErrorStatus;
  // No revocation lists for a throwaway CA; everything else must hold.
  constexpr DWORD kRevocationUnknown = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
  const bool systemTrusted = status == CERT_TRUST_NO_ERROR;
  const bool endsInTestCa =
      (status & ~(CERT_TRUST_IS_UNTRUSTED_ROOT | kRevocationUnknown)) == 0 &&
      CertCompareCertificate(X509_ASN_ENCODING, root->pCertInfo, ca->pCertInfo);
  if (!systemTrusted && !endsInTestCa) {
    refusal = "the certificate chain ends in neither a trusted root nor the test CA (trust status 0x" +
              [&] {
                char hex[16];
                snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(status));
                return std::string(hex);
              }() +
              ")";
  } else {
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof(ssl);
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = systemTrusted ? 0 : SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    if (const auto address = Ipv4Of(host)) {
      if (!NamesAddress(server, *address)) {
        CertFreeCertificateChain(chain);
        return "the certificate does not name " + Narrow(host);
      }
      ssl.fdwChecks |= SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    }
    ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof(policy);
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS result{};
    result.cbSize = sizeof(result);
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &result)) {
      refusal = "the certificate's policy could not be checked: " + ErrorWords(GetLastError());
    } else if (result.dwError != 0) {
      refusal = "the certificate does not fit a TLS server named " + Narrow(host) + ": " +
                ErrorWords(result.dwError);
    }
  }
  CertFreeCertificateChain(chain);
  return refusal;
}

// ---- one request --------------------------------------------------------------

// What WinHTTP's callbacks tell the waiting thread. The request's context
// value points here, so it lives until WinHTTP says the request's handle
// is closing, its last word on it: the callback deletes it then. That may
// be long after the request was closed (Wine ends a pending read only when
// its own timeout comes), and nobody waits for it.
struct Exchange {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;      // the step in flight has ended
  DWORD error = 0;        // ... with this error (REQUEST_ERROR)
  DWORD secureFlags = 0;  // what SECURE_FAILURE said
  DWORD bytes = 0;        // DATA_AVAILABLE, READ_COMPLETE
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (context == 0) return;  // the session's and connection's own notices
  auto* owned = reinterpret_cast<Exchange*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete owned;
    return;
  }
  auto& exchange = *owned;
  std::lock_guard lock(exchange.mutex);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      exchange.done = true;
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      exchange.bytes = *static_cast<DWORD*>(info);
      exchange.done = true;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      exchange.bytes = length;
      exchange.done = true;
      break;
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
      exchange.secureFlags = info != nullptr ? *static_cast<DWORD*>(info) : 0;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      exchange.error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
      if (exchange.error == ERROR_SUCCESS) exchange.error = ERROR_WINHTTP_INTERNAL_ERROR;
      exchange.done = true;
      break;
    default:
      return;
  }
  exchange.changed.notify_all();
}

class Request {
 public:
  Request(HINTERNET session, std::uint64_t cap, const FetchProgress& progress)
      : exchange_(new Exchange), session_(session), cap_(cap), progress_(progress),
        stall_(std::chrono::seconds(FeedTimeoutSeconds(kStallTimeoutSeconds))) {}

  ~Request() { Close(); }

  FetchResult Run(const std::string& url, std::string& next);

 private:
  enum class Wait { kDone, kStopped, kStalled };

  // Waits for the step in flight; calls the progress callback every slice.
  Wait WaitForStep(std::chrono::seconds limit) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(exchange_->mutex);
    while (!exchange_->done) {
      exchange_->changed.wait_for(lock, kSlice);
      if (exchange_->done) break;
      lock.unlock();
      const bool go = !progress_ || progress_(received_, total_);
      lock.lock();
      if (!go) return Wait::kStopped;
      if (std::chrono::steady_clock::now() - start >= limit) return Wait::kStalled;
    }
    exchange_->done = false;
    return Wait::kDone;
  }

  // Starts a step; false when WinHTTP refused it at once (its error noted).
  bool Started(BOOL ok) {
    if (ok) return true;
    const DWORD error = GetLastError();
    std::lock_guard lock(exchange_->mutex);
    exchange_->error = error;
    exchange_->done = false;
    return false;
  }

  // Fills `result` from a failed step.
  FetchResult Failed(Wait wait) {
    FetchResult result;
    if (wait == Wait::kStopped) {
      result.fault = FetchFault::kStopped;
      return result;
    }
    if (wait == Wait::kStalled) {
      result.fault = FetchFault::kTimedOut;
      result.detail = "nothing arrived for " + std::to_string(stall_.count()) + " s";
      return result;
    }
    DWORD error = 0;
    DWORD secure = 0;
    {
      std::lock_guard lock(exchange_->mutex);
      error = exchange_->error;
      secure = exchange_->secureFlags;
    }
    result.fault = FaultOf(error);
    result.detail = ErrorWords(error);
    if (secure != 0) {
      char flags[32];
      snprintf(flags, sizeof flags, " (flags 0x%lx)", static_cast<unsigned long>(secure));
      result.detail += flags;
    }
    return result;
  }

  bool StepFailed() {
    std::lock_guard lock(exchange_->mutex);
    return exchange_->error != 0;
  }

  // Closes the request at once, cancelling the step in flight; from here
  // the exchange belongs to WinHTTP's callback, which deletes it.
  void Close() {
    if (request_ == nullptr) return;
    exchange_.release();
    WinHttpCloseHandle(request_);
    request_ = nullptr;
  }

  std::unique_ptr<Exchange> exchange_;
  HINTERNET session_;  // the fetcher's
  std::uint64_t cap_;
  const FetchProgress& progress_;
  std::chrono::seconds stall_;
  std::uint64_t received_ = 0;
  std::uint64_t total_ = 0;
  Handle connection_;
  HINTERNET request_ = nullptr;  // closed by Close()
};

FetchResult Request::Run(const std::string& url, std::string& next) {
  FetchResult result;
  const std::wstring wide = Wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
    result.fault = FetchFault::kBadAddress;
    result.detail = ErrorWords(GetLastError());
    return result;
  }
  const bool https = parts.nScheme == INTERNET_SCHEME_HTTPS;
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  // WinHTTP wants an IPv6 host without its brackets.
  if (host.size() > 2 && host.front() == L'[' && host.back() == L']') host = host.substr(1, host.size() - 2);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (path.empty()) path = L"/";
  // The query goes with the path; a fragment never goes to the server.
  std::wstring extra(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (const auto hash = extra.find(L'#'); hash != std::wstring::npos) extra.resize(hash);
  path += extra;

  if (session_ == nullptr) {
    result.fault = FetchFault::kFailed;
    result.detail = "WinHTTP could not start";
    return result;
  }
  connection_.reset(WinHttpConnect(session_, host.c_str(), parts.nPort, 0));
  if (!connection_) {
    const DWORD error = GetLastError();
    result.fault = FaultOf(error);
    result.detail = ErrorWords(error);
    return result;
  }
  request_ = WinHttpOpenRequest(connection_.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                WINHTTP_DEFAULT_ACCEPT_TYPES, https ? WINHTTP_FLAG_SECURE : 0);
  if (request_ == nullptr) {
    const DWORD error = GetLastError();
    result.fault = FaultOf(error);
    result.detail = ErrorWords(error);
    return result;
  }
  const int connectMs = FeedTimeoutSeconds(kConnectTimeoutSeconds) * 1000;
  const int stallMs = static_cast<int>(stall_.count()) * 1000;
  WinHttpSetTimeouts(request_, connectMs, connectMs, stallMs, stallMs);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(exchange_.get());
  WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
  // Every redirect comes back here (WinHTTP would follow https:// to http://
  // when told to, and never asks).
  DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request_, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof(noRedirects));
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request_, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never));

  const Cert testCa = https ? TestCa() : nullptr;
  if (testCa) {
    // Both checked again, strictly, once the server's certificate is here
    // (CheckAgainstTestCa) and before anything of the response is read.
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    if (Ipv4Of(host)) flags |= SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    WinHttpSetOption(request_, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags));
  }

  if (!Started(WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                                  context))) {
    return Failed(Wait::kDone);
  }
  // Connecting and the TLS handshake: the connect time, then the stall time
  // (WinHTTP's own timeouts end them too).
  if (const Wait wait = WaitForStep(std::chrono::seconds(FeedTimeoutSeconds(kConnectTimeoutSeconds)) + stall_);
      wait != Wait::kDone || StepFailed()) {
    return Failed(wait);
  }
  if (testCa) {
    if (std::string refusal = CheckAgainstTestCa(request_, testCa.get(), host); !refusal.empty()) {
      result.fault = FetchFault::kTlsFailed;
      result.detail = std::move(refusal);
      return result;
    }
  }
  if (!Started(WinHttpReceiveResponse(request_, nullptr))) return Failed(Wait::kDone);
  if (const Wait wait = WaitForStep(stall_); wait != Wait::kDone || StepFailed()) return Failed(wait);

  DWORD status = 0;
  DWORD size = sizeof(status);
  WinHttpQueryHeaders(request_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                      &status, &size, WINHTTP_NO_HEADER_INDEX);
  result.httpStatus = static_cast<int>(status);
  if (status >= 300 && status < 400) {
    size = 0;
    WinHttpQueryHeaders(request_, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0) {
      std::wstring location(size / sizeof(wchar_t), L'\0');
      if (WinHttpQueryHeaders(request_, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, location.data(),
                              &size, WINHTTP_NO_HEADER_INDEX)) {
        location.resize(size / sizeof(wchar_t));
        next = Narrow(location);
        if (next.find("://") == std::string::npos) {
          // A path on the same server.
          const std::string origin = url.substr(0, url.find('/', url.find("://") + 3));
          if (!next.empty() && next.front() == '/') {
            next = origin + next;
          } else {
            const std::string here = url.substr(0, url.find_first_of("?#"));
            next = here.substr(0, here.rfind('/') + 1) + next;
          }
        }
        return result;
      }
    }
  }
  if (status != 200) {
    result.fault = FetchFault::kHttpStatus;
    result.detail = "HTTP " + std::to_string(status);
    return result;
  }
  // A Content-Length over the cap is refused before the body comes.
  wchar_t length[32] = {};
  size = sizeof(length);
  if (WinHttpQueryHeaders(request_, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length, &size,
                          WINHTTP_NO_HEADER_INDEX)) {
    total_ = std::wcstoull(length, nullptr, 10);
    if (total_ > cap_) {
      result.fault = FetchFault::kTooLarge;
      result.detail = "more than " + std::to_string(cap_) + " bytes";
      return result;
    }
  }

  std::string body;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    if (!Started(WinHttpQueryDataAvailable(request_, nullptr))) return Failed(Wait::kDone);
    if (const Wait wait = WaitForStep(stall_); wait != Wait::kDone || StepFailed()) return Failed(wait);
    DWORD available = 0;
    {
      std::lock_guard lock(exchange_->mutex);
      available = exchange_->bytes;
    }
    if (available == 0) break;  // the end of the body
    const DWORD want = std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
    if (!Started(WinHttpReadData(request_, buffer.data(), want, nullptr))) return Failed(Wait::kDone);
    if (const Wait wait = WaitForStep(stall_); wait != Wait::kDone || StepFailed()) return Failed(wait);
    DWORD read = 0;
    {
      std::lock_guard lock(exchange_->mutex);
      read = exchange_->bytes;
    }
    if (read == 0) break;
    // Held to the cap while it arrives, whatever Content-Length said (or
    // did not say): a server that sends more is cut off here.
    if (body.size() + read > cap_) {
      result.fault = FetchFault::kTooLarge;
      result.detail = "more than " + std::to_string(cap_) + " bytes";
      return result;
    }
    body.append(buffer.data(), read);
    received_ = body.size();
    if (progress_ && !progress_(received_, total_)) {
      result.fault = FetchFault::kStopped;
      return result;
    }
  }
  result.body = std::move(body);
  return result;
}

// One session for https:// and one for loopback http:// per fetcher, so
// that the files of a set go over the connections the first one opened
// (WinHTTP keeps them per session).
Handle OpenSession(bool https) {
  // https:// through the system's proxy settings (the automatic ones where
  // Windows has them, 8.1 on; the configured ones before); a loopback
  // http:// address is this computer, never through a proxy.
  const wchar_t* agent = L"VeltaroPCLink";
  Handle session;
  if (https) {
    session.reset(WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session) {
      session.reset(WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    }
  } else {
    session.reset(WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  }
  if (session && WinHttpSetStatusCallback(session.get(), OnStatus,
                                          WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                              WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                                          0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    session.reset();
  }
  return session;
}

class WinHttpFetcher final : public FeedFetcher {
 public:
  FetchResult Fetch(const std::string& url, std::uint64_t cap, const FetchProgress& progress) override {
    return FetchFollowingRedirects(url, [&](const std::string& address, std::string& next) {
      // A connection that WinHTTP keeps was checked with the test CA in
      // use at the time: when that changes, none is used again.
      const char* ca = std::getenv(kFeedCaFileVariable);
      const bool https = IsHttpsAddress(address);
      if (https && sessionCa_ != (ca != nullptr ? ca : "")) {
        httpsSession_.reset();
        sessionCa_ = ca != nullptr ? ca : "";
      }
      Handle& session = https ? httpsSession_ : loopbackSession_;
      if (!session) session = OpenSession(https);
      Request request(session.get(), cap, progress);
      return request.Run(address, next);
    });
  }

 private:
  Handle httpsSession_;
  std::string sessionCa_;  // VELTARO_FEED_CA_FILE when httpsSession_ was opened
  Handle loopbackSession_;
};

}  // namespace

std::unique_ptr<FeedFetcher> MakeSystemFetcher() { return std::make_unique<WinHttpFetcher>(); }

}  // namespace veltaro::feed
