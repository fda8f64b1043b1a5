// The kernel driver's check of a device-control request (request_check.c,
// the same code the driver runs), with envelopes encrypted by OpenSSL so the
// fuzzer reaches what lies behind the cipher. Every verdict is compared
// with a reference of the rules written here, and an accepted request must
// name the PCI read the plaintext holds.
//
// Input: byte 0 is a set of flags
//   0x01 raw: the rest of the input is the device's input buffer as it is
//   0x02 a 4-byte device-control code follows (else the envelope code)
//   0x04 a 1-byte output length follows (else 12)
// and for built envelopes
//   0x08 a 1-byte input length follows (else 104; the envelope is cut or
//        zero-extended to it)
//   0x10 two bytes follow: the IV length and ciphertext length fields
//   0x20 encrypt under a wrong key (a byte outside the per-request part)
//   0x40 the 48-byte plaintext, padding included, comes from the input
//        (else 40 bytes and correct padding)
// then the key part (16), the IV (16), the plaintext (40 or 48) and filler
// for the envelope's random bytes. Missing bytes read as 0.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tlvdrv103/request_check.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t Le32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return v;
  }
  void Bytes(std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = Byte();
  }
  std::vector<std::uint8_t> Rest() {
    std::vector<std::uint8_t> rest(data_ + at_, data_ + size_);
    at_ = size_;
    return rest;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

bool Aes256Cbc(bool encrypt, const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* in,
               std::uint8_t* out) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  int last = 0;
  bool ok = ctx != nullptr && EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, out, &n, in, TLVDRV103_CIPHER_LENGTH) == 1 &&
            EVP_CipherFinal_ex(ctx, out + n, &last) == 1 && n + last == TLVDRV103_CIPHER_LENGTH;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

void RequestKey(const std::uint8_t* keyPart, std::uint8_t* key) {
  std::memcpy(key, kTlvDrv103Key, TLVDRV103_KEY_LENGTH);
  std::memcpy(key + TLVDRV103_KEY_PART_KEY_AT, keyPart, TLVDRV103_KEY_PART_LENGTH);
}

struct DecryptCalls {
  int count = 0;
};

int Decrypt(void* context, const unsigned char* key, const unsigned char* iv, const unsigned char* cipher,
            unsigned char* plain) {
  ++static_cast<DecryptCalls*>(context)->count;
  return Aes256Cbc(false, key, iv, cipher, plain) ? 1 : 0;
}

std::uint32_t Le32At(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The rules, stated independently of the driver's code.
TlvDrv103Verdict Reference(std::uint32_t code, const std::vector<std::uint8_t>& input, std::uint32_t outputLength,
                           TlvDrv103PciRequest& expected) {
  std::memset(&expected, 0, sizeof expected);
  if (code != 0x22EC00) return TLVDRV103_WRONG_CODE;
  if (input.size() != 104 || outputLength != 12) return TLVDRV103_WRONG_SIZE;
  if (Le32At(&input[2]) != 16 || Le32At(&input[98]) != 48) return TLVDRV103_WRONG_SIZE;
  std::uint8_t key[32];
  RequestKey(&input[27], key);
  std::uint8_t plain[48];
  Check(Aes256Cbc(false, key, &input[6], &input[50], plain));
  // 40 bytes of request: the padding is eight bytes of 8.
  for (int i = 40; i < 48; ++i) {
    if (plain[i] != 8) return TLVDRV103_NOT_DECRYPTED;
  }
  if (Le32At(plain) != 0x22E840) return TLVDRV103_WRONG_INNER_CODE;
  const std::uint8_t* record = plain + 8;
  const unsigned offset = record[4] | record[5] << 8;
  if (offset > 255 || record[1] > 31 || record[2] > 7) return TLVDRV103_OUT_OF_RANGE;
  expected.bus = record[0];
  expected.device = record[1];
  expected.function = record[2];
  expected.offset = static_cast<unsigned short>(offset);
  return TLVDRV103_ACCEPTED;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const std::uint8_t flags = in.Byte();
  const std::uint32_t code = flags & 0x02 ? in.Le32() : TLVDRV103_IOCTL_ENVELOPE;
  const std::uint32_t outputLength = flags & 0x04 ? in.Byte() : TLVDRV103_PCI_REQUEST_SIZE;

  std::vector<std::uint8_t> input;
  if (flags & 0x01) {
    input = in.Rest();
  } else {
    const std::size_t inputLength = flags & 0x08 ? in.Byte() : TLVDRV103_ENVELOPE_SIZE;
    std::uint32_t ivLengthField = TLVDRV103_IV_LENGTH;
    std::uint32_t cipherLengthField = TLVDRV103_CIPHER_LENGTH;
    if (flags & 0x10) {
      ivLengthField = in.Byte();
      cipherLengthField = in.Byte();
    }
    std::uint8_t keyPart[16], iv[16], plain[48];
    in.Bytes(keyPart, sizeof keyPart);
    in.Bytes(iv, sizeof iv);
    if (flags & 0x40) {
      in.Bytes(plain, 48);
    } else {
      in.Bytes(plain, 40);
      std::memset(plain + 40, 8, 8);
    }
    std::uint8_t key[32];
    RequestKey(keyPart, key);
    if (flags & 0x20) key[3] ^= 0x01;
    std::vector<std::uint8_t> envelope = in.Rest();
    envelope.resize(TLVDRV103_ENVELOPE_SIZE);
    for (int i = 0; i < 4; ++i) {
      envelope[TLVDRV103_IV_LENGTH_AT + i] = static_cast<std::uint8_t>(ivLengthField >> (8 * i));
      envelope[TLVDRV103_CIPHER_LENGTH_AT + i] = static_cast<std::uint8_t>(cipherLengthField >> (8 * i));
    }
    std::memcpy(&envelope[TLVDRV103_IV_AT], iv, sizeof iv);
    std::memcpy(&envelope[TLVDRV103_KEY_PART_AT], keyPart, sizeof keyPart);
    Check(Aes256Cbc(true, key, iv, plain, &envelope[TLVDRV103_CIPHER_AT]));
    envelope.resize(inputLength);
    input = envelope;
  }

  // An exact-size heap copy, so a read past the buffer's end is caught.
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[input.size() + (input.empty() ? 1 : 0)]);
  if (!input.empty()) std::memcpy(buffer.get(), input.data(), input.size());
  DecryptCalls calls;
  TlvDrv103PciRequest request;
  std::memset(&request, 0xA5, sizeof request);
  const TlvDrv103Verdict verdict =
      TlvDrv103CheckRequest(code, input.empty() ? nullptr : buffer.get(), static_cast<unsigned>(input.size()),
                            outputLength, Decrypt, &calls, &request);

  TlvDrv103PciRequest expected;
  Check(verdict == Reference(code, input, outputLength, expected));
  Check(input.empty() || std::memcmp(buffer.get(), input.data(), input.size()) == 0);  // input only read
  Check(calls.count <= 1);
  Check(std::memcmp(&request, &expected, sizeof request) == 0);  // all zero unless accepted
  return 0;
}
