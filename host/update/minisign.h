// minisign signatures checked with libsodium: a public key (the Base64 text
// of the two-line key file), a signature (the Base64 text of the four-line
// signature file), and the file's bytes. Both signature forms count: "ED",
// over the file's BLAKE2b-512 digest, and the legacy "Ed", over the file.
// The global signature over the trusted comment must hold too, and the key
// ids must match.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Host {

// The trusted comment of a signature that holds; nothing otherwise.
std::optional<std::string> verifyMinisign(std::string_view publicKeyBase64, std::string_view signatureBase64,
                                          std::string_view file);

// The same for a file given by its BLAKE2b-512 digest (all the "ED" form
// needs) and a way to read it whole, asked only for the legacy "Ed" form.
inline constexpr size_t MINISIGN_DIGEST = 64;
std::optional<std::string> verifyMinisign(std::string_view publicKeyBase64, std::string_view signatureBase64,
                                          const unsigned char (&digest)[MINISIGN_DIGEST],
                                          const std::function<std::optional<std::string>()>& wholeFile);

// Base64 (standard alphabet, padding optional) to bytes; nothing when it is not.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace Host
