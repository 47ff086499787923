// Signatures in minisign's format (Ed25519), checked with libsodium.
//
// A public key is the base64 of "Ed" + 8 key-id bytes + 32 key bytes (the
// second line of a minisign .pub file; a whole .pub file is taken too). A
// signature file has four lines: "untrusted comment: ...", the base64 of
// algorithm ("Ed": the message itself is signed; "ED": its BLAKE2b-512 hash
// is) + key id + 64 signature bytes, "trusted comment: ...", and the base64
// of a global signature over the signature bytes followed by the trusted
// comment's text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltaro::feed {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

// Nothing when the text is no minisign public key.
std::optional<MinisignPublicKey> ParseMinisignPublicKey(std::string_view text);

enum class SignatureCheck {
  kValid,
  kMalformed,         // not four lines, bad base64, unknown algorithm, wrong lengths
  kOtherKey,          // signed by a key with another id
  kBadSignature,      // the signature does not match the message
  kBadTrustedComment  // the global signature does not match the trusted comment
};

struct SignatureResult {
  SignatureCheck check = SignatureCheck::kMalformed;
  std::string trustedComment;  // set when kValid
};

SignatureResult VerifyMinisign(const MinisignPublicKey& key, std::string_view message,
                               std::string_view signatureFile);

}  // namespace veltaro::feed
