// Firmware image files named on the command line, loaded whole with their
// 16-bit byte sum for the information report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct fileinfo {
  std::string FileName;          // the path the file was loaded from
  uint32_t FileSize = 0;         // length in bytes
  uint16_t Checksum = 0;         // sum of all bytes, modulo 65536
  std::vector<uint8_t> Content;  // the whole file
};

// Reads the file at path into info. True when the whole file was read.
// A folder prints "THis is a folder\n"; a file that cannot be opened fails
// quietly; after a short read the fields describe the full size, the unread
// rest counts as zero, and the result is false.
bool LoadImageFile(std::string path, fileinfo& info);

// True when path names an existing folder.
bool IsFolder(const std::string& path);
