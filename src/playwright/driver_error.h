#pragma once
// The errors of the driver-process layer, which knows nothing of Qt: texts in UTF-8. The
// client turns them into playwright::Error and TargetClosedError.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace playwright::detail {

// The driver (or what it needs: pipes, its temporary folder) could not be started.
class DriverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The pipe to the driver has closed; what() says why.
class DriverClosedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A path as UTF-8 text, for error texts (path::string() may fail on Windows).
inline std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace playwright::detail
