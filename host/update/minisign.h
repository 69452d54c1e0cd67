// minisign signatures checked with libsodium: a public key (the Base64 text
// of the two-line key file), a signature (the Base64 text of the four-line
// signature file), and the file's bytes. Both signature forms count: "ED",
// over the file's BLAKE2b-512 digest, and the legacy "Ed", over the file.
// The global signature over the trusted comment must hold too, and the key
// ids must match.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Host {

// The trusted comment of a signature that holds; nothing otherwise.
std::optional<std::string> verifyMinisign(std::string_view publicKeyBase64, std::string_view signatureBase64,
                                          std::string_view file);

// Base64 (standard alphabet, padding optional) to bytes; nothing when it is not.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace Host
