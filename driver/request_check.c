#include "tlvdrv103/request_check.h"

static void Wipe(void *data, unsigned int size) {
  volatile unsigned char *p = (volatile unsigned char *)data;
  while (size-- != 0) *p++ = 0;
}

static void Copy(unsigned char *to, const unsigned char *from, unsigned int size) {
  while (size-- != 0) *to++ = *from++;
}

static unsigned int Le32(const unsigned char *p) {
  return (unsigned int)p[0] | (unsigned int)p[1] << 8 | (unsigned int)p[2] << 16 | (unsigned int)p[3] << 24;
}

/* Every byte of the padding is checked here: cipher libraries differ in how
   much of it they look at. */
static int PaddingLeaves(const unsigned char *plain, unsigned int length) {
  unsigned int pad = plain[TLVDRV103_CIPHER_LENGTH - 1];
  unsigned int i;
  int good = pad != 0 && pad <= TLVDRV103_IV_LENGTH;
  for (i = 0; good && i < pad; ++i) {
    if (plain[TLVDRV103_CIPHER_LENGTH - 1 - i] != pad) good = 0;
  }
  return good && TLVDRV103_CIPHER_LENGTH - pad == length;
}

TlvDrv103Verdict TlvDrv103CheckRequest(unsigned int code, const unsigned char *input, unsigned int inputLength,
                                       unsigned int outputLength, TlvDrv103DecryptFn decrypt, void *context,
                                       TlvDrv103PciRequest *request) {
  unsigned char envelope[TLVDRV103_ENVELOPE_SIZE];
  unsigned char key[TLVDRV103_KEY_LENGTH];
  unsigned char plain[TLVDRV103_CIPHER_LENGTH];
  const unsigned char *record = plain + TLVDRV103_INNER_INPUT_AT;
  TlvDrv103Verdict verdict = TLVDRV103_ACCEPTED;
  int decrypted;

  Wipe(request, sizeof *request);
  if (code != TLVDRV103_IOCTL_ENVELOPE) return TLVDRV103_WRONG_CODE;
  if (input == 0 || inputLength != TLVDRV103_ENVELOPE_SIZE || outputLength != TLVDRV103_PCI_REQUEST_SIZE ||
      decrypt == 0) {
    return TLVDRV103_WRONG_SIZE;
  }
  /* One copy, read once: the caller's buffer is not read again. */
  Copy(envelope, input, sizeof envelope);
  if (Le32(envelope + TLVDRV103_IV_LENGTH_AT) != TLVDRV103_IV_LENGTH ||
      Le32(envelope + TLVDRV103_CIPHER_LENGTH_AT) != TLVDRV103_CIPHER_LENGTH) {
    Wipe(envelope, sizeof envelope);
    return TLVDRV103_WRONG_SIZE;
  }

  Copy(key, (const unsigned char *)kTlvDrv103Key, sizeof key);
  Copy(key + TLVDRV103_KEY_PART_KEY_AT, envelope + TLVDRV103_KEY_PART_AT, TLVDRV103_KEY_PART_LENGTH);
  Wipe(plain, sizeof plain);
  decrypted = decrypt(context, key, envelope + TLVDRV103_IV_AT, envelope + TLVDRV103_CIPHER_AT, plain);
  Wipe(key, sizeof key);
  /* A wrong key or a damaged envelope fails the padding or leaves a
     plaintext of the wrong length. */
  if (!decrypted || !PaddingLeaves(plain, TLVDRV103_INNER_SIZE)) {
    verdict = TLVDRV103_NOT_DECRYPTED;
  } else if (Le32(plain) != TLVDRV103_INNER_READ_PCI) {
    verdict = TLVDRV103_WRONG_INNER_CODE;
  } else {
    request->bus = record[0];
    request->device = record[1];
    request->function = record[2];
    request->offset = (unsigned short)(record[4] | record[5] << 8);
    if (request->offset >= TLVDRV103_PCI_OFFSET_LIMIT || request->device > 31 || request->function > 7) {
      verdict = TLVDRV103_OUT_OF_RANGE;
      Wipe(request, sizeof *request);
    }
  }
  Wipe(envelope, sizeof envelope);
  Wipe(plain, sizeof plain);
  return verdict;
}
