// While a test has standard output somewhere else (a pseudo-terminal, a
// file), gtest prints an assertion's failure there too, and the test's log
// shows only that the test failed. FailuresToLog, while it lives, copies each
// failure as it happens to the descriptor standard output had before.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace testing_support {

class FailuresToLog : public ::testing::EmptyTestEventListener {
 public:
  // fd: the log's descriptor; the caller keeps it open while this lives.
  explicit FailuresToLog(int fd) : fd_(fd) { ::testing::UnitTest::GetInstance()->listeners().Append(this); }
  ~FailuresToLog() override { ::testing::UnitTest::GetInstance()->listeners().Release(this); }
  FailuresToLog(const FailuresToLog&) = delete;
  FailuresToLog& operator=(const FailuresToLog&) = delete;

  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.failed()) return;
    std::string text = result.file_name() != nullptr ? result.file_name() : "unknown file";
    if (result.line_number() >= 0) text += ":" + std::to_string(result.line_number());
    text += ": Failure\n" + std::string(result.message()) + "\n";
    for (std::size_t done = 0; done < text.size();) {
#ifdef _WIN32
      const int n = ::_write(fd_, text.data() + done, static_cast<unsigned>(text.size() - done));
#else
      const auto n = ::write(fd_, text.data() + done, text.size() - done);
#endif
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
};

}  // namespace testing_support
