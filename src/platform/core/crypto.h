#pragma once

// Digest and cipher primitives on OpenSSL. A digest the library cannot
// compute stops the process with an assertion failure rather than return a
// made-up value.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace flumora {

std::array<uint8_t, 16> md5(std::string_view bytes);
// The digest as 32 upper-case hex digits ("%02X" per byte).
std::string md5Hex(std::string_view bytes);

// AES-128 in CBC mode without padding. Absent when the key or IV is not 16
// bytes or the input length is not a multiple of 16.
std::optional<std::string> aes128CbcEncrypt(std::string_view key, std::string_view iv,
                                            std::string_view plaintext);

// HMAC-SHA256 as 64 lower-case hex digits.
std::string hmacSha256Hex(std::string_view key, std::string_view message);

}  // namespace flumora
