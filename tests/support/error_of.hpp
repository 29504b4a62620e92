#pragma once
// The message of the exception an action throws, so error cases can sit in a table and be
// compared as text.

#include <exception>
#include <functional>
#include <string>

namespace kest::test {

// "(no error)" when the action returns normally.
inline std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

}  // namespace kest::test
