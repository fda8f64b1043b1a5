#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

#include "platform/cipher.h"

namespace platform {
namespace {

constexpr std::size_t kAesBlock = 16;

class OpenSslCipher final : public Cipher {
 public:
  bool Available() override { return true; }

  std::uint32_t Random(std::uint8_t* data, std::size_t size) override {
    if (size > INT_MAX) return kCipherUnsuccessful;
    return RAND_bytes(data, static_cast<int>(size)) == 1 ? kCipherOk : kCipherUnsuccessful;
  }

  std::uint32_t Encrypt(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* plain, std::size_t plainSize,
                        std::vector<std::uint8_t>& iv, std::vector<std::uint8_t>& cipher) override {
    iv.clear();
    cipher.clear();
    const EVP_CIPHER* algorithm = keySize == 32 ? EVP_aes_256_cbc()
                                  : keySize == 24 ? EVP_aes_192_cbc()
                                  : keySize == 16 ? EVP_aes_128_cbc()
                                                  : nullptr;
    if (algorithm == nullptr || plainSize > INT_MAX - kAesBlock) return kCipherUnsuccessful;
    std::vector<std::uint8_t> freshIv(kAesBlock);
    if (std::uint32_t status = Random(freshIv.data(), freshIv.size()); status != kCipherOk) return status;

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx) return kCipherNoMemory;
    std::vector<std::uint8_t> out(plainSize + kAesBlock - plainSize % kAesBlock);
    int n = 0;
    int tail = 0;
    const bool ok = EVP_EncryptInit_ex(ctx.get(), algorithm, nullptr, key, freshIv.data()) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), out.data(), &n, plain, static_cast<int>(plainSize)) == 1 &&
                    EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &tail) == 1 &&
                    static_cast<std::size_t>(n + tail) == out.size();
    if (!ok) {
      SecureZero(out.data(), out.size());
      return kCipherUnsuccessful;
    }
    iv = std::move(freshIv);
    cipher = std::move(out);
    return kCipherOk;
  }
};

}  // namespace

Cipher& SystemCipher() {
  static OpenSslCipher cipher;
  return cipher;
}

}  // namespace platform
