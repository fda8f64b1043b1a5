// The cipher on Linux: OpenSSL's libcrypto, opened on first use as Windows
// opens Bcrypt.dll. Linked in, its thousands of relocations and its start-up
// code would cost every run, and only the driver's key exchange needs it.
// A missing library or entry point reads as kCipherNotFound.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

#include "platform/cipher.h"
#include "run_time_library.h"

namespace platform {
namespace {

constexpr std::size_t kAesBlock = 16;

// The libcrypto entry points in use (the headers give their types only).
struct CryptoApi {
  decltype(&::RAND_bytes) randBytes;
  decltype(&::EVP_aes_128_cbc) aes128Cbc;
  decltype(&::EVP_aes_192_cbc) aes192Cbc;
  decltype(&::EVP_aes_256_cbc) aes256Cbc;
  decltype(&::EVP_CIPHER_CTX_new) ctxNew;
  decltype(&::EVP_CIPHER_CTX_free) ctxFree;
  decltype(&::EVP_EncryptInit_ex) encryptInit;
  decltype(&::EVP_EncryptUpdate) encryptUpdate;
  decltype(&::EVP_EncryptFinal_ex) encryptFinal;
};

// Null when the library or one of its entry points is missing. Loaded once
// and kept for the life of the process.
const CryptoApi* Crypto() {
  static const CryptoApi* const api =
      OpenLibrary<CryptoApi>("libcrypto.so.3", [](const DynamicLibrary& lib, CryptoApi& a) {
        return Bind(lib, "RAND_bytes", a.randBytes) && Bind(lib, "EVP_aes_128_cbc", a.aes128Cbc) &&
               Bind(lib, "EVP_aes_192_cbc", a.aes192Cbc) && Bind(lib, "EVP_aes_256_cbc", a.aes256Cbc) &&
               Bind(lib, "EVP_CIPHER_CTX_new", a.ctxNew) && Bind(lib, "EVP_CIPHER_CTX_free", a.ctxFree) &&
               Bind(lib, "EVP_EncryptInit_ex", a.encryptInit) && Bind(lib, "EVP_EncryptUpdate", a.encryptUpdate) &&
               Bind(lib, "EVP_EncryptFinal_ex", a.encryptFinal);
      });
  return api;
}

class OpenSslCipher final : public Cipher {
 public:
  bool Available() override { return Crypto() != nullptr; }

  std::uint32_t Random(std::uint8_t* data, std::size_t size) override {
    const CryptoApi* api = Crypto();
    if (api == nullptr) return kCipherNotFound;
    if (size > INT_MAX) return kCipherUnsuccessful;
    return api->randBytes(data, static_cast<int>(size)) == 1 ? kCipherOk : kCipherUnsuccessful;
  }

  std::uint32_t Encrypt(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* plain, std::size_t plainSize,
                        std::vector<std::uint8_t>& iv, std::vector<std::uint8_t>& cipher) override {
    iv.clear();
    cipher.clear();
    const CryptoApi* api = Crypto();
    if (api == nullptr) return kCipherNotFound;
    const EVP_CIPHER* algorithm = keySize == 32 ? api->aes256Cbc()
                                  : keySize == 24 ? api->aes192Cbc()
                                  : keySize == 16 ? api->aes128Cbc()
                                                  : nullptr;
    if (algorithm == nullptr || plainSize > INT_MAX - kAesBlock) return kCipherUnsuccessful;
    std::vector<std::uint8_t> freshIv(kAesBlock);
    if (std::uint32_t status = Random(freshIv.data(), freshIv.size()); status != kCipherOk) return status;

    std::unique_ptr<EVP_CIPHER_CTX, decltype(api->ctxFree)> ctx(api->ctxNew(), api->ctxFree);
    if (!ctx) return kCipherNoMemory;
    std::vector<std::uint8_t> out(plainSize + kAesBlock - plainSize % kAesBlock);
    int n = 0;
    int tail = 0;
    const bool ok = api->encryptInit(ctx.get(), algorithm, nullptr, key, freshIv.data()) == 1 &&
                    api->encryptUpdate(ctx.get(), out.data(), &n, plain, static_cast<int>(plainSize)) == 1 &&
                    api->encryptFinal(ctx.get(), out.data() + n, &tail) == 1 &&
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
