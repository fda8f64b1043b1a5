// Files and paths.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// The separator used to join paths on this system.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// True when path names an existing file; a folder does not count.
bool FileExists(const std::string& path);

// True when path names an existing folder.
bool IsFolder(const std::string& path);

// Deletes a file; true on success.
bool RemoveFile(const std::string& path);

// Full path of the running program ("" when the system cannot tell).
std::string GetProgramPath();

// Folder of the running program, with its trailing separator.
std::string GetProgramFolder();

// Folder, with its trailing separator, for a file that lives only for the
// length of one run of the program: programFolder when the program may write
// there, which on Windows is always taken. On other systems a program
// installed where its user cannot write uses the user's own folder instead
// (PrivateRunFolder); then *ownerOnly is set, so the file is made for the
// user alone. programFolder too when there is none.
std::string GetRunFileFolder(const std::string& programFolder, const std::string& name, bool* ownerOnly);

// The user's own folder for run-long files, with its trailing separator:
// $XDG_RUNTIME_DIR when it is an absolute path to a folder of the user's that
// no one else may enter, else "<name>-<user id>" in $TMPDIR (absolute) or
// /tmp, made for the user alone when missing and only taken when it is the
// user's and closed to others. "" when neither will do; Windows: always "".
std::string PrivateRunFolder(const std::string& name);

// Creates a new file at path that only its owner may read or write (a file
// already there, or a link, is refused). Null on failure.
std::FILE* CreateOwnerOnlyFile(const std::string& path);

// Opens a file by its wide-character name (mode as for fopen, e.g. L"rb").
std::FILE* OpenFileWide(const wchar_t* path, const wchar_t* mode);

// Opens a file by its 8-bit name in the system code page.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Creates a new, empty file for writing beside path (its name is path with a
// unique suffix), to be moved over path with MoveFileOver once complete.
// *tempPath receives the name. Null on failure.
std::FILE* CreateFileBeside(const std::string& path, std::string* tempPath);

// Moves the file from over to in one step, replacing a file there; false
// on failure, to is then as it was.
bool MoveFileOver(const std::string& from, const std::string& to);

// Size of an open file in bytes, without the 2 GiB limit of ftell; the
// position is left at the start. False when the size cannot be taken.
bool GetFileSize64(std::FILE* file, std::uint64_t& size);

// Cuts an open file (opened for writing) to size bytes, after flushing what
// its stream holds. Works on the open file itself, not on its name, so it
// holds whatever the name's characters are. False on failure.
bool TruncateOpenFile(std::FILE* file, std::uint64_t size);

}  // namespace platform
