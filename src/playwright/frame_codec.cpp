#include "playwright/frame_codec.h"

#include <QString>

namespace playwright::detail {

QByteArray encode_frame(const QByteArray& body) {
    const auto length = static_cast<std::uint32_t>(body.size());
    QByteArray frame;
    frame.reserve(body.size() + 4);
    for (int shift = 0; shift < 32; shift += 8) frame.append(static_cast<char>((length >> shift) & 0xFF));
    frame.append(body);
    return frame;
}

void FrameDecoder::feed(const char* data, std::size_t size) {
    if (broken_) throw FrameError("frame stream already broken");
    buffer_.append(data, static_cast<qsizetype>(size));
    for (;;) {
        const qsizetype available = buffer_.size() - offset_;
        if (available < 4) break;
        const auto* p = reinterpret_cast<const unsigned char*>(buffer_.constData() + offset_);
        const std::uint32_t length = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                                     (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
        if (length > max_length_) {
            broken_ = true;
            buffer_.clear();
            throw FrameError(QStringLiteral("frame of %1 bytes exceeds the limit of %2 bytes")
                                 .arg(length)
                                 .arg(max_length_)
                                 .toStdString());
        }
        if (available - 4 < qsizetype(length)) break;
        ready_.push_back(buffer_.mid(offset_ + 4, qsizetype(length)));
        offset_ += 4 + qsizetype(length);
    }
    // Drop consumed bytes once they dominate, so a long session does not keep them around.
    if (offset_ > 0 && offset_ >= buffer_.size() / 2) {
        buffer_.remove(0, offset_);
        offset_ = 0;
    }
}

std::optional<QByteArray> FrameDecoder::next() {
    if (ready_.empty()) return std::nullopt;
    QByteArray body = std::move(ready_.front());
    ready_.pop_front();
    return body;
}

}  // namespace playwright::detail
