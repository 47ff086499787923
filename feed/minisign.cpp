/*
 * Decodes minisign public keys and checks a signature file against a message with libsodium. Keys
 * and signatures take the same path: split into lines, decoded from base64, then held to an exact
 * length before their bytes are indexed. Verification checks layout, key id, message signature and
 * trusted comment in that order and returns at the first failure, so the result names the step
 * that failed.
 */
#include "feed/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace veltaro::feed {
namespace {

constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;  // 64
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The function-local static runs sodium_init once, even when several threads arrive here together.
void EnsureSodium() { [[maybe_unused]] static const int ready = sodium_init(); }

// The bytes of one line of base64 (standard alphabet, with padding).
std::optional<std::vector<std::uint8_t>> FromBase64(std::string_view text) {
  // Four characters carry three bytes, and the 3 extra cover rounding: a key's 56 characters get
  // 45 bytes of room for 42.
  std::vector<std::uint8_t> bytes(text.size() * 3 / 4 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium reports success even when it stops early at a foreign character,
  // so the end is compared too.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The text split at '\n', a '\r' before it dropped; a last empty line (the
// file's final newline) is not a line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Needed for a last line without a newline: npos + 1 wraps to 0, nothing would be removed and
    // the loop would not end.
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

}  // namespace

std::optional<MinisignPublicKey> ParseMinisignPublicKey(std::string_view text) {
  std::vector<std::string_view> lines = Lines(text);
  // A whole .pub file: its comment line, then the key.
  if (lines.size() == 2 && lines[0].starts_with(kUntrustedPrefix)) lines.erase(lines.begin());
  if (lines.size() != 1) return std::nullopt;
  // Blanks around the key are cut because the decoder is told to skip no characters.
  std::string_view line = lines[0];
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  const auto bytes = FromBase64(line);
  // 2 + 8 + 32 = 42 bytes; the indexing and copies below rely on this.
  if (!bytes || bytes->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES) return std::nullopt;
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, kKeyIdBytes, key.keyId.begin());
  std::copy_n(bytes->begin() + 2 + kKeyIdBytes, key.key.size(), key.key.begin());
  return key;
}

SignatureResult VerifyMinisign(const MinisignPublicKey& key, std::string_view message,
                               std::string_view signatureFile) {
  EnsureSodium();
  SignatureResult result;
  const std::vector<std::string_view> lines = Lines(signatureFile);
  // The result starts as kMalformed, so the early returns down to the algorithm check report that.
  // A blank fifth line is refused, a final newline is not.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return result;
  }
  const auto signature = FromBase64(lines[1]);
  const auto global = FromBase64(lines[3]);
  if (!signature || signature->size() != 2 + kKeyIdBytes + kSignatureBytes || !global ||
      global->size() != kSignatureBytes) {
    return result;
  }
  const bool prehashed = (*signature)[0] == 'E' && (*signature)[1] == 'D';
  const bool legacy = (*signature)[0] == 'E' && (*signature)[1] == 'd';
  if (!prehashed && !legacy) return result;
  // The id only tells a wrong key from a bad signature. No signature covers it, so a match proves
  // nothing yet.
  if (!std::equal(key.keyId.begin(), key.keyId.end(), signature->begin() + 2)) {
    result.check = SignatureCheck::kOtherKey;
    return result;
  }
  const std::uint8_t* signatureBytes = signature->data() + 2 + kKeyIdBytes;

  int verified = -1;
  if (prehashed) {
    // The signer signed the full 64-byte unkeyed hash, so another length or a key here would fail
    // every "ED" signature.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};  // BLAKE2b-512
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signatureBytes, hash.data(), hash.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signatureBytes, reinterpret_cast<const unsigned char*>(message.data()),
                                           message.size(), key.key.data());
  }
  if (verified != 0) {
    result.check = SignatureCheck::kBadSignature;
    return result;
  }

  // The trusted comment is vouched for by the global signature over the
  // signature bytes followed by the comment's text.
  const std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  // The prefix is not part of the signed bytes: a 20-character comment gives 64 + 20 = 84.
  std::vector<std::uint8_t> signed_(signatureBytes, signatureBytes + kSignatureBytes);
  signed_.insert(signed_.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_.data(), signed_.size(), key.key.data()) != 0) {
    result.check = SignatureCheck::kBadTrustedComment;
    return result;
  }
  result.check = SignatureCheck::kValid;
  // Copied because the view points into the caller's text, and set only now that both signatures
  // hold.
  result.trustedComment = std::string(comment);
  return result;
}

}  // namespace veltaro::feed
