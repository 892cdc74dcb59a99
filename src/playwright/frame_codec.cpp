/*
 * Writes and reads length-prefixed frames. encode_frame puts the body's size as four little-endian
 * bytes ahead of the body. FrameDecoder::feed appends incoming bytes, moves each complete body
 * past offset_ into the ready_ queue, and keeps a partial frame buffered. next() then hands the
 * bodies out in arrival order.
 */
#include "playwright/frame_codec.h"

namespace playwright::detail {

std::string encode_frame(std::string_view body) {
    const auto length = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(body.size() + 4);
    // Lowest byte first: a 300-byte body (0x12C) gets the prefix 0x2C 0x01 0x00 0x00.
    for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>((length >> shift) & 0xFF));
    frame.append(body);
    return frame;
}

void FrameDecoder::feed(const char* data, std::size_t size) {
    if (broken_) throw FrameError("frame stream already broken");
    buffer_.append(data, size);
    for (;;) {
        const std::size_t available = buffer_.size() - offset_;
        if (available < 4) break;
        const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + offset_);
        const std::uint32_t length =
            std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
        // The limit is checked as soon as the four length bytes are in, so an oversized frame
        // fails before any of its body is buffered.
        if (length > max_length_) {
            broken_ = true;
            buffer_.clear();
            throw FrameError("frame of " + std::to_string(length) + " bytes exceeds the limit of " +
                             std::to_string(max_length_) + " bytes");
        }
        // An incomplete body stays in the buffer, with its prefix, until a later feed completes
        // it.
        if (available - 4 < length) break;
        ready_.push_back(buffer_.substr(offset_ + 4, length));
        offset_ += 4 + std::size_t(length);
    }
    // Drop consumed bytes once they dominate, so a long session does not keep them around.
    if (offset_ > 0 && offset_ >= buffer_.size() / 2) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
}

std::optional<std::string> FrameDecoder::next() {
    if (ready_.empty()) return std::nullopt;
    std::string body = std::move(ready_.front());
    ready_.pop_front();
    return body;
}

}  // namespace playwright::detail
