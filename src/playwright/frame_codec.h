#pragma once
// The driver's framing, both ways: a 4-byte little-endian length, then that many bytes of
// UTF-8 JSON. Writes on the other side may split a frame anywhere, so the decoder keeps
// whatever is incomplete until the rest arrives.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace playwright::detail {

// Larger frames are refused as a broken stream rather than buffered (a full-page
// screenshot of a long page stays far below this).
inline constexpr std::uint32_t kMaxFrameLength = 256u * 1024u * 1024u;

class FrameError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string encode_frame(std::string_view body);

class FrameDecoder {
public:
    explicit FrameDecoder(std::uint32_t max_length = kMaxFrameLength) : max_length_(max_length) {}

    // Appends bytes; complete bodies become available through next(). Throws FrameError on
    // a length above the limit; the decoder is unusable afterwards.
    void feed(const char* data, std::size_t size);
    std::optional<std::string> next();
    bool has_next() const { return !ready_.empty(); }

private:
    std::uint32_t max_length_;
    std::string buffer_;
    std::size_t offset_ = 0;
    std::deque<std::string> ready_;
    bool broken_ = false;
};

}  // namespace playwright::detail
