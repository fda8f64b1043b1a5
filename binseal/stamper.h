// The BINSEAL program: checks its arguments, stamps the image and writes
// "<input>.cksum" beside the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/args.h"

namespace binseal {

// Bytes available for the converted input path and for the output name.
inline constexpr std::size_t kPathBufferSize = 520;

// The image is streamed through a buffer of at most this many bytes, so its
// size is not limited by the memory of a 32-bit process. Small enough that a
// piece is still in the processor's cache when it is summed and written:
// measured 1.1 x cp against 1.2 x with 1 MiB.
inline constexpr std::size_t kChunkSize = std::size_t{1} << 18;

class Stamper {
 public:
  virtual ~Stamper() = default;

  // One run with the program's arguments (argv[0] is the program); prints
  // the messages and returns the exit code: 0 after a run that got past the
  // checks, 1 on any failure. A failed run leaves an earlier output file as
  // it was and no new file behind.
  int Run(int argc, wchar_t** argv);

 protected:
  // What a run needs from outside; the defaults are the real ones and tests
  // replace them.
  virtual void WriteWide(const std::wstring& text);
  virtual void WriteNarrow(const std::string& text);
  // Reads up to size bytes of the input; returns the bytes read.
  virtual std::size_t ReadInput(std::FILE* file, std::uint8_t* buffer, std::size_t size);
  // size bytes to be released with std::free; null when out of memory.
  virtual std::uint8_t* AllocateBuffer(std::size_t size);
  // Writes size bytes of the output; returns the bytes written.
  virtual std::size_t WriteOutput(std::FILE* out, const std::uint8_t* data, std::size_t size);

 private:
  void Wide(const wchar_t* format, ...);
  void Narrow(const char* format, ...) PLATFORM_PRINTF_LIKE(2, 3);
  void PrintUsage();
  enum class Result { kOk, kReadError, kWriteError };
  // Copies the input to out while summing it, prints the sum, then writes
  // the padding and the trailer.
  Result WriteImage(std::FILE* file, std::FILE* out, std::uint32_t fileSize, std::uint32_t target,
                    std::uint8_t* buffer, std::size_t bufferSize);
};

}  // namespace binseal
