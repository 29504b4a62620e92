#pragma once
// Sends what a standard stream (std::cout, std::cerr) receives to a string for the life of
// the object, for tests of code that reports on the standard streams.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

namespace kest::test {

class CaptureStream {
public:
    explicit CaptureStream(std::ostream& stream) : stream_(stream), old_(stream.rdbuf(text_.rdbuf())) {}
    ~CaptureStream() { stream_.rdbuf(old_); }
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    std::string text() const { return text_.str(); }

private:
    std::ostream& stream_;
    std::ostringstream text_;
    std::streambuf* old_;
};

// Captures the process's standard output (child processes and C stdio included) for the life
// of the object. Ending the capture in the destructor keeps a failed assertion or an exception
// from leaving it open, which would break every later test of the program.
class CaptureStdout {
public:
    CaptureStdout() { testing::internal::CaptureStdout(); }
    ~CaptureStdout() {
        if (open_) testing::internal::GetCapturedStdout();
    }
    CaptureStdout(const CaptureStdout&) = delete;
    CaptureStdout& operator=(const CaptureStdout&) = delete;

    // What was printed; ends the capture.
    std::string text() {
        open_ = false;
        return testing::internal::GetCapturedStdout();
    }

private:
    bool open_ = true;
};

}  // namespace kest::test
