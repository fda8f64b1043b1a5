#include "stamper.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

#include "image_stamp.h"
#include "platform/args.h"
#include "platform/files.h"
#include "platform/text.h"

namespace binseal {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct FreeDeleter {
  void operator()(std::uint8_t* data) const { std::free(data); }
};

constexpr char kOutputSuffix[] = ".cksum";

}  // namespace

void Stamper::WriteWide(const std::wstring& text) { platform::PrintWide(L"%ls", text.c_str()); }

void Stamper::WriteNarrow(const std::string& text) { platform::PrintNarrow("%s", text.c_str()); }

std::size_t Stamper::ReadInput(std::FILE* file, std::uint8_t* buffer, std::size_t size) {
  return std::fread(buffer, 1, size, file);
}

std::uint8_t* Stamper::AllocateBuffer(std::size_t size) {
  return static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
}

void Stamper::Wide(const wchar_t* format, ...) {
  std::vector<wchar_t> buffer(128);
  for (;;) {
    std::va_list args;
    va_start(args, format);
    int n = std::vswprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    if (n >= 0) {
      WriteWide(std::wstring(buffer.data(), static_cast<std::size_t>(n)));
      return;
    }
    if (buffer.size() >= (std::size_t{1} << 20)) return;  // no message is this long
    buffer.resize(buffer.size() * 4);
  }
}

void Stamper::Narrow(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n >= 0) {
    std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    WriteNarrow(std::string(buffer.data(), static_cast<std::size_t>(n)));
  }
  va_end(args);
}

void Stamper::PrintUsage() {
  Wide(L"Usage:\n");
  Wide(L"    BINSEAL.exe [file] [target size]\n");
}

std::size_t Stamper::WriteOutput(std::FILE* out, const std::uint8_t* data, std::size_t size) {
  return std::fwrite(data, 1, size, out);
}

Stamper::Result Stamper::WriteImage(std::FILE* file, std::FILE* out, std::uint32_t fileSize, std::uint32_t target,
                                    std::uint8_t* buffer, std::size_t bufferSize) {
  // One pass over the input: each piece is summed while it is in the
  // buffer, then written, so the stamp describes exactly what was written.
  std::uint16_t sum = 0;
  for (std::uint32_t left = fileSize; left > 0;) {
    std::size_t n = left < bufferSize ? left : bufferSize;
    if (ReadInput(file, buffer, n) != n) return Result::kReadError;
    sum = ByteSum(buffer, n, sum);
    if (WriteOutput(out, buffer, n) != n) return Result::kWriteError;
    left -= static_cast<std::uint32_t>(n);
  }
  Narrow("Checksum: %X\n", static_cast<unsigned>(sum));

  std::memset(buffer, 0, bufferSize);
  for (std::uint32_t left = target - kTrailerSize - fileSize; left > 0;) {
    std::size_t n = left < bufferSize ? left : bufferSize;
    if (WriteOutput(out, buffer, n) != n) return Result::kWriteError;
    left -= static_cast<std::uint32_t>(n);
  }
  std::uint8_t trailer[kTrailerSize];
  WriteTrailer(trailer, fileSize, sum);
  if (WriteOutput(out, trailer, sizeof trailer) != sizeof trailer) return Result::kWriteError;
  return Result::kOk;
}

int Stamper::Run(int argc, wchar_t** argv) {
  if (argc != 3) {
    PrintUsage();
    return 1;
  }
  const wchar_t* typedPath = argv[1];

  FilePtr wideFile(platform::OpenFileWide(typedPath, L"rb"));
  auto notExist = [&] {
    Wide(L"file:%ls\n", typedPath);
    Wide(L"Not exist!\n");
    PrintUsage();
    return 1;
  };
  if (!wideFile) return notExist();

  std::uint32_t target = ParseTargetSize(argv[2]);

  // The 8-bit path opens the input, is printed and names the output, so it
  // must convert and leave room for the suffix in the name buffer.
  std::string path = platform::WideToMultiByte(std::wstring(typedPath));
  if (path.empty()) {
    Wide(L"file name cannot be converted\n");
    return 1;
  }
  if (path.size() + sizeof kOutputSuffix > kPathBufferSize) {
    Wide(L"file name too long\n");
    return 1;
  }
  // Some systems open a folder for reading; it is still not an image file.
  FilePtr file(platform::IsFolder(path) ? nullptr : platform::OpenFile(path, "rb"));
  if (!file) return notExist();
  wideFile.reset();
  // Whole buffers go straight to the system, unsplit.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);

  std::uint64_t fileSize64 = 0;
  if (!platform::GetFileSize64(file.get(), fileSize64)) {
    Wide(L"file read error\n");
    return 1;
  }
  if (!FitsTarget(fileSize64, target)) {
    Wide(L"file size too large\n");
    return 1;
  }
  const auto fileSize = static_cast<std::uint32_t>(fileSize64);

  Wide(L"FileSize: %u\n", static_cast<unsigned>(fileSize));
  Narrow("File(ansi) %s\n", platform::DisplayText(path).c_str());
  Wide(L"Target size: %u (%X), %u kbyte\n", static_cast<unsigned>(target), static_cast<unsigned>(target),
       static_cast<unsigned>(target / 1024));

  const std::size_t bufferSize = target < kChunkSize ? target : kChunkSize;
  std::unique_ptr<std::uint8_t, FreeDeleter> buffer(AllocateBuffer(bufferSize));
  if (!buffer) {
    Wide(L"not enough memory\n");
    return 1;
  }
  if (fileSize == 0) return 0;  // an empty image: nothing to stamp

  // The image goes to a new file beside the output, which replaces the
  // output only when complete: a failed run leaves an earlier output as it was.
  const std::string outputName = path + kOutputSuffix;
  std::string tempName;
  std::FILE* out = platform::CreateFileBeside(outputName, &tempName);
  Result result = Result::kWriteError;  // also when it cannot be created
  if (out != nullptr) {
    std::setvbuf(out, nullptr, _IONBF, 0);
    result = WriteImage(file.get(), out, fileSize, target, buffer.get(), bufferSize);
    if (std::fclose(out) != 0 && result == Result::kOk) result = Result::kWriteError;
    if (result == Result::kOk && !platform::MoveFileOver(tempName, outputName)) result = Result::kWriteError;
    if (result != Result::kOk) platform::RemoveFile(tempName);
  }
  switch (result) {
    case Result::kOk:
      return 0;
    case Result::kReadError:
      Wide(L"file read error\n");
      return 1;
    case Result::kWriteError:
      Narrow("file:%s\n", platform::DisplayText(outputName).c_str());
      Wide(L"Write failed!\n");
      return 1;
  }
  return 1;
}

}  // namespace binseal
