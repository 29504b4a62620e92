#pragma once
// Sends what a standard stream (std::cout, std::cerr) receives to a string for the life of
// the object, for tests of code that reports on the standard streams.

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

}  // namespace kest::test
