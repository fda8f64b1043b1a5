#include "hwaccess/cryptography.h"

TCryptography::TCryptography() : cipher_(platform::CurrentCipher()), available_(cipher_.Available()) {}

TCryptography::~TCryptography() = default;

std::uint32_t TCryptography::Random(std::uint8_t* buffer, std::size_t length) {
  if (!available_) return platform::kCipherNotFound;
  return cipher_.Random(buffer, length);
}

std::uint32_t TCryptography::Encrypt(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* plaintext,
                                     std::size_t plaintextLength, std::vector<std::uint8_t>& iv,
                                     std::vector<std::uint8_t>& cipher) {
  iv.clear();
  cipher.clear();
  if (!available_) return platform::kCipherNotFound;
  return cipher_.Encrypt(key, keyLength, plaintext, plaintextLength, iv, cipher);
}
