#include "stamper.h"

#include <cstdarg>
#include <cstdlib>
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

std::uint8_t* Stamper::AllocateImage(std::size_t size) {
  // calloc: large images get zero pages from the system without a pass over them.
  return static_cast<std::uint8_t*>(std::calloc(size == 0 ? 1 : size, 1));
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

bool Stamper::WriteOutput(const std::string& name, const std::uint8_t* image, std::size_t size) {
  std::FILE* out = platform::OpenFile(name, "wb");
  if (out == nullptr) return false;  // nothing of ours to remove (it may be someone's folder)
  bool ok = std::fwrite(image, 1, size, out) == size;
  ok = std::fclose(out) == 0 && ok;
  if (!ok) platform::RemoveFile(name);
  return ok;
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
  Narrow("File(ansi) %s\n", path.c_str());
  Wide(L"Target size: %u (%X), %u kbyte\n", static_cast<unsigned>(target), static_cast<unsigned>(target),
       static_cast<unsigned>(target / 1024));

  std::unique_ptr<std::uint8_t, FreeDeleter> image(AllocateImage(target));
  if (!image) {
    Wide(L"not enough memory\n");
    return 1;
  }
  if (fileSize == 0) return 0;  // an empty image: nothing to stamp
  if (ReadInput(file.get(), image.get(), fileSize) != fileSize) {
    Wide(L"file read error\n");
    return 1;
  }

  std::uint16_t sum = StampImage(image.get(), target, fileSize);
  Narrow("Checksum: %X\n", static_cast<unsigned>(sum));

  std::string outputName = path + kOutputSuffix;
  if (!WriteOutput(outputName, image.get(), target)) {
    Narrow("file:%s\n", outputName.c_str());
    Wide(L"Write failed!\n");
    return 1;
  }
  return 0;
}

}  // namespace binseal
