// ARCHITECTURE.md is a map of the source tree: every path it names must be
// there. A path is a code span or a link target that holds a '/' (and does
// not start with one: /dev/..., /I and /MODE are not the tree's) or names a
// .md file. "<name>" in a path stands for any one name and must match at
// least one; a trailing '/' names a folder.
// The map must also name every folder of the build (FoldersToMap).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct Named {
  std::string path;
  int line = 0;
};

struct Scan {
  std::vector<Named> paths;
  std::vector<std::string> problems;  // spans the scan cannot judge
};

bool IsTreePath(const std::string& span) {
  if (span.empty() || span.find_first_of(" \t\"'`()\\") != std::string::npos) return false;
  if (span.find("::") != std::string::npos || span.find("://") != std::string::npos) return false;
  if (span.front() == '/' || span.front() == '-' || span.front() == '#') return false;
  if (span.find('/') != std::string::npos) return true;
  return span.size() > 3 && span.compare(span.size() - 3, 3, ".md") == 0;
}

Scan ScanMarkdown(const std::string& text) {
  Scan scan;
  std::istringstream in(text);
  std::string line;
  bool fenced = false;
  static const std::regex link(R"(\]\(([^)\s]+)\))");
  for (int number = 1; std::getline(in, line); ++number) {
    const std::size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && line.compare(first, 3, "```") == 0) {
      fenced = !fenced;
      continue;
    }
    if (fenced) continue;

    std::string outside;  // the line without its code spans, for the links
    std::size_t at = 0;
    while (at < line.size()) {
      const std::size_t open = line.find('`', at);
      if (open == std::string::npos) {
        outside += line.substr(at);
        break;
      }
      outside += line.substr(at, open - at);
      std::size_t ticks = open;
      while (ticks < line.size() && line[ticks] == '`') ++ticks;
      const std::string fence = line.substr(open, ticks - open);
      const std::size_t close = line.find(fence, ticks);
      if (close == std::string::npos) {
        // A span running on to the next line would hide its path from the check.
        scan.problems.push_back("line " + std::to_string(number) + ": code span not closed on its line");
        break;
      }
      const std::string span = line.substr(ticks, close - ticks);
      if (IsTreePath(span)) scan.paths.push_back({span, number});
      at = close + fence.size();
    }

    for (std::sregex_iterator it(outside.begin(), outside.end(), link), end; it != end; ++it) {
      std::string target = (*it)[1];
      target = target.substr(0, target.find('#'));
      if (IsTreePath(target)) scan.paths.push_back({target, number});
    }
  }
  if (fenced) scan.problems.push_back("a code block is not closed");
  return scan;
}

// "" when path names something in the tree under root, else why not.
std::string CheckPath(const fs::path& root, const std::string& path) {
  const bool folder = path.back() == '/';
  std::vector<std::string> parts;
  std::stringstream split(path);
  for (std::string part; std::getline(split, part, '/');) {
    if (part.empty() || part == "." || part == "..") return "not a plain relative path";
    parts.push_back(part);
  }
  if (parts.front() == "build") return "made only by a build";

  static const std::regex placeholder(R"(<[^<>/]+>)");
  std::vector<fs::path> candidates{root};
  for (const std::string& part : parts) {
    std::vector<fs::path> next;
    for (const fs::path& dir : candidates) {
      if (part.find('<') == std::string::npos) {
        std::error_code ec;
        if (fs::exists(dir / part, ec)) next.push_back(dir / part);
        continue;
      }
      // Literal text around the placeholders, each placeholder one or more characters.
      std::string pattern;
      std::size_t at = 0;
      for (std::sregex_iterator it(part.begin(), part.end(), placeholder), end; it != end; ++it) {
        for (char c : part.substr(at, static_cast<std::size_t>(it->position()) - at)) {
          if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
          pattern += c;
        }
        pattern += ".+";
        at = static_cast<std::size_t>(it->position() + it->length());
      }
      for (char c : part.substr(at)) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
      }
      const std::regex match(pattern);
      std::error_code ec;
      if (!fs::is_directory(dir, ec)) continue;
      for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
        if (std::regex_match(entry.path().filename().string(), match)) next.push_back(entry.path());
      }
    }
    candidates = std::move(next);
    if (candidates.empty()) return "missing";
  }
  if (folder) {
    for (const fs::path& found : candidates) {
      if (fs::is_directory(found)) return "";
    }
    return "not a folder";
  }
  return "";
}

// The folders a map of the tree must show: every top-level folder and every
// simulator folder that the build enters (it has a CMakeLists.txt), and every
// library folder of tlvisp/. Sorted, each with its trailing '/'.
std::vector<std::string> FoldersToMap(const fs::path& root) {
  std::vector<std::string> folders;
  auto add = [&](const fs::path& parent, const std::string& prefix, bool needsCMake) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / parent, ec)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_directory() || name.front() == '.') continue;
      if (needsCMake && !fs::exists(entry.path() / "CMakeLists.txt")) continue;
      folders.push_back(prefix + name + "/");
    }
  };
  add("", "", true);
  add("sim", "sim/", true);
  add("tlvisp", "tlvisp/", false);
  std::sort(folders.begin(), folders.end());
  return folders;
}

// A small tree: a few files, a folder, a corpus folder.
class ArchitecturePaths : public testing_support::TempFolderTest {
 protected:
  void SetUp() override {
    root_ = folder_.path();
    for (const char* dir : {"tlvisp/isp", "platform/posix", "tests/fuzz/corpus/fuzz_ini_reader"}) {
      fs::create_directories(root_ / dir);
    }
    for (const char* file : {"README.md", "tlvisp/isp/isp_ld_cmd.h", "platform/posix/hid.cpp"}) {
      std::ofstream(root_ / file) << "x\n";
    }
  }
  fs::path root_;
};

TEST(ArchitectureScan, TellsTreePathsFromOtherCode) {
  const struct {
    const char* span;
    bool path;
  } cases[] = {
      {"tlvisp/isp/isp_ld_cmd.h", true},
      {"tlvisp/frontend/", true},
      {"platform/posix/<concern>.cpp", true},
      {"README.md", true},
      {"/dev/hidrawN", false},       // the running system's
      {"/MODE", false},              // an option
      {"TlvISP.ini", false},         // a file of a run
      {"windows.h", false},
      {"platform::CurrentHid()", false},
      {"#include \"isp/isp_ld_cmd.h\"", false},
      {"tlv-usb-sim --device 0416:5020", false},
      {"https://example.org/a.md", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTreePath(c.span), c.path) << c.span;
}

TEST(ArchitectureScan, FindsSpansAndLinksOutsideCodeBlocks) {
  const Scan scan = ScanMarkdown(
      "See `a/b.h` and ``c/d.cpp``, [the README](README.md#top) and [web](https://x.org/y).\n"
      "```\n`inside/block.h`\n```\n"
      "Also `TlvISP.ini`, then `e/`.\n");
  EXPECT_TRUE(scan.problems.empty());
  std::vector<std::string> found;
  for (const Named& n : scan.paths) found.push_back(n.path + "@" + std::to_string(n.line));
  EXPECT_EQ(found, (std::vector<std::string>{"a/b.h@1", "c/d.cpp@1", "README.md@1", "e/@5"}));
}

TEST(ArchitectureScan, RefusesWhatItCannotCheck) {
  const Scan broken = ScanMarkdown("a span `tlvisp/isp/\nisp_ld_cmd.h` broken\n");
  ASSERT_FALSE(broken.problems.empty());
  EXPECT_EQ(broken.problems.front(), "line 1: code span not closed on its line");
  EXPECT_EQ(ScanMarkdown("```\nno end\n").problems, std::vector<std::string>{"a code block is not closed"});
}

TEST_F(ArchitecturePaths, ChecksEachPathAgainstTheTree) {
  const struct {
    const char* path;
    const char* verdict;
  } cases[] = {
      {"tlvisp/isp/isp_ld_cmd.h", ""},
      {"tlvisp/isp/", ""},
      {"README.md", ""},
      {"tlvisp/isp/isp_ld_cmd.cpp", "missing"},
      {"tlvisp/transport/", "missing"},
      {"tlvisp/isp/isp_ld_cmd.h/", "not a folder"},
      {"platform/posix/<concern>.cpp", ""},
      {"platform/win32/<concern>.cpp", "missing"},
      {"platform/posix/<concern>_override.cpp", "missing"},
      {"platform/posix/hid<more>.cpp", "missing"},  // a placeholder stands for at least one character
      {"tests/fuzz/corpus/fuzz_<name>/", ""},
      {"tests/fuzz/fuzz_<name>.cpp", "missing"},
      {"../tlvisp/isp/isp_ld_cmd.h", "not a plain relative path"},
      {"tlvisp//isp", "not a plain relative path"},
      {"build/release/tlvisp/TlvISP", "made only by a build"},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckPath(root_, c.path), c.verdict) << c.path;
}

TEST_F(ArchitecturePaths, FoldersToMapAreThoseTheBuildEnters) {
  // The fixture adds tlvisp/isp/ and platform/ (with no CMakeLists.txt there yet).
  for (const char* dir : {"sim/usb", "sim/notes", "docs", ".git", "tlvisp/common"}) {
    fs::create_directories(root_ / dir);
  }
  for (const char* file : {"CMakeLists.txt", "sim/CMakeLists.txt", "sim/usb/CMakeLists.txt",
                           "platform/CMakeLists.txt", "tlvisp/CMakeLists.txt", ".git/CMakeLists.txt"}) {
    std::ofstream(root_ / file) << "x\n";
  }
  EXPECT_EQ(FoldersToMap(root_), (std::vector<std::string>{"platform/", "sim/", "sim/usb/", "tlvisp/",
                                                           "tlvisp/common/", "tlvisp/isp/"}));
}

TEST(ArchitectureDocument, EveryPathItNamesExists) {
  const fs::path root(SOURCE_ROOT);
  const std::string text = testing_support::ReadFile((root / "ARCHITECTURE.md").string());
  ASSERT_FALSE(text.empty()) << root / "ARCHITECTURE.md";
  const Scan scan = ScanMarkdown(text);
  for (const std::string& problem : scan.problems) ADD_FAILURE() << "ARCHITECTURE.md " << problem;
  // A map that names no path has lost its point, or the scan has.
  EXPECT_GE(scan.paths.size(), 40u);
  for (const Named& named : scan.paths) {
    const std::string verdict = CheckPath(root, named.path);
    EXPECT_EQ(verdict, "") << "ARCHITECTURE.md line " << named.line << ": " << named.path;
  }
}

// A folder added to the build after the map was written shows up here.
TEST(ArchitectureDocument, ShowsEveryFolderOfTheBuild) {
  const fs::path root(SOURCE_ROOT);
  const Scan scan = ScanMarkdown(testing_support::ReadFile((root / "ARCHITECTURE.md").string()));
  std::set<std::string> named;
  for (const Named& n : scan.paths) named.insert(n.path);
  const std::vector<std::string> folders = FoldersToMap(root);
  EXPECT_GE(folders.size(), 10u);
  for (const std::string& folder : folders) {
    EXPECT_TRUE(named.count(folder)) << "ARCHITECTURE.md never names " << folder;
  }
}

}  // namespace
