/*
 * Decodes a Base64-wrapped minisign key and signature, checks both signatures inside and hands
 * back the trusted comment. The overload taking the file's bytes hashes them and passes on to the
 * digest overload, which does the checking. The first failed step, be it a bad length, another key
 * id or a signature that does not hold, ends in nullopt with no reason given.
 */
#include "host/update/minisign.h"

#include <sodium.h>

#include <vector>

namespace Host {

namespace {

constexpr size_t KEY_ID = 8;

// The views point into text, so the decoded string must outlive them. A final newline adds no
// empty line: "a\r\nb\n" gives a and b.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        start = end + 1;
    }
    return out;
}

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
    if (sodium_init() < 0) return std::nullopt;
    // Room for whole groups of four plus a rest: 7 characters give 1 * 3 + 3 = 6 bytes, where 5
    // are needed.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t length = 0;
    const char* end = nullptr;
    // With an end pointer given, libsodium reports success even when it stops at a foreign
    // character, so end must also have reached the end of the text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\r\n",
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        // Without padding.
        if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                              "\r\n", &length, &end, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
            end != text.data() + text.size())
            return std::nullopt;
    }
    out.resize(length);
    return out;
}

std::optional<std::string> verifyMinisign(std::string_view publicKeyBase64, std::string_view signatureBase64,
                                          std::string_view file) {
    if (sodium_init() < 0) return std::nullopt;
    unsigned char digest[MINISIGN_DIGEST];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(file.data()), file.size(), nullptr, 0);
    // The lambda copies the file only if it is called, which the ED form never does.
    return verifyMinisign(publicKeyBase64, signatureBase64, digest, [file] { return std::optional<std::string>(file); });
}

std::optional<std::string> verifyMinisign(std::string_view publicKeyBase64, std::string_view signatureBase64,
                                          const unsigned char (&digest)[MINISIGN_DIGEST],
                                          const std::function<std::optional<std::string>()>& wholeFile) {
    if (sodium_init() < 0) return std::nullopt;
    // The key file: an untrusted comment, then "Ed" + key id + 32-byte key.
    auto keyFile = decodeBase64(publicKeyBase64);
    if (!keyFile) return std::nullopt;
    std::vector<std::string_view> keyLines = lines(*keyFile);
    if (keyLines.size() < 2) return std::nullopt;
    auto key = decodeBase64(keyLines[1]);
    // The decoded key has 2 + 8 + 32 = 42 bytes; checking this first keeps the pointer below
    // inside the string.
    if (!key || key->size() != 2 + KEY_ID + crypto_sign_PUBLICKEYBYTES || key->substr(0, 2) != "Ed")
        return std::nullopt;
    const auto* publicKey = reinterpret_cast<const unsigned char*>(key->data() + 2 + KEY_ID);

    // The signature file: an untrusted comment, the signature, the trusted
    // comment, the global signature.
    auto sigFile = decodeBase64(signatureBase64);
    if (!sigFile) return std::nullopt;
    std::vector<std::string_view> sigLines = lines(*sigFile);
    if (sigLines.size() < 4) return std::nullopt;
    auto signature = decodeBase64(sigLines[1]);
    // The same layout with a 64-byte signature: 2 + 8 + 64 = 74 bytes.
    if (!signature || signature->size() != 2 + KEY_ID + crypto_sign_BYTES) return std::nullopt;
    std::string_view algorithm = std::string_view(*signature).substr(0, 2);
    if (algorithm != "Ed" && algorithm != "ED") return std::nullopt;
    if (signature->compare(2, KEY_ID, *key, 2, KEY_ID) != 0) return std::nullopt;  // another key
    const auto* sig = reinterpret_cast<const unsigned char*>(signature->data() + 2 + KEY_ID);

    bool holds;
    if (algorithm == "ED") {
        holds = crypto_sign_verify_detached(sig, digest, sizeof digest, publicKey) == 0;
    } else {
        // An unreadable file counts as a signature that does not hold.
        std::optional<std::string> file = wholeFile();
        holds = file && crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(file->data()), file->size(),
                                                    publicKey) == 0;
    }
    if (!holds) return std::nullopt;

    constexpr std::string_view PREFIX = "trusted comment: ";
    if (sigLines[2].substr(0, PREFIX.size()) != PREFIX) return std::nullopt;
    std::string_view trusted = sigLines[2].substr(PREFIX.size());
    auto global = decodeBase64(sigLines[3]);
    if (!global || global->size() != crypto_sign_BYTES) return std::nullopt;
    // The global signature covers the 64 raw signature bytes followed by the comment without its
    // prefix, so a comment moved here from another signature fails.
    std::string signedText(reinterpret_cast<const char*>(sig), crypto_sign_BYTES);
    signedText += trusted;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signedText.data()), signedText.size(),
                                    publicKey) != 0)
        return std::nullopt;
    return std::string(trusted);
}

}  // namespace Host
