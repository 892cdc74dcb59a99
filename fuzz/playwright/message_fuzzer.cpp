// The message reader under hostile input: frames split anywhere, absurd lengths, bodies that
// are not JSON, answers and events naming unknown ids and guids. Nothing may crash or hang.
//
// Input: one mode byte, then either a raw frame stream (split into chunks of the size the mode
// byte gives) or, when the mode's top bit is set, message bodies separated by newlines that
// are framed here, which lets the fuzzer work on JSON directly.

#include "playwright/connection.h"
#include "playwright/errors.h"
#include "playwright/frame_codec.h"
#include "playwright/object_state.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

namespace {

using namespace playwright::detail;

// Hands out what the fuzzer produced, then reports the transport closed; a body that is not a
// JSON object closes it as the driver process does.
class FeedTransport final : public Transport {
public:
    explicit FeedTransport(std::deque<QByteArray> bodies) : bodies_(std::move(bodies)) {}
    bool send(const QByteArray&, std::optional<Clock::time_point>) override { return true; }
    Status receive(QJsonObject& message, std::optional<Clock::time_point>, Awaiting) override {
        if (bodies_.empty()) return Status::closed;
        std::optional<QJsonObject> parsed = parse_message(bodies_.front());
        if (!parsed) {
            bodies_.clear();
            return Status::closed;
        }
        bodies_.pop_front();
        message = std::move(*parsed);
        return Status::message;
    }
    QString closed_reason() const override { return QStringLiteral("end of input"); }
    void close() override { bodies_.clear(); }
    void kill() override { bodies_.clear(); }

private:
    std::deque<QByteArray> bodies_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    std::string stream;
    if (mode & 0x80) {
        for (const QByteArray& body : QByteArray(bytes, static_cast<qsizetype>(length)).split('\n'))
            stream += encode_frame(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    } else {
        stream.assign(bytes, length);
    }

    std::deque<QByteArray> bodies;
    FrameDecoder decoder(1u << 20);
    const std::size_t chunk = (mode & 0x3F) + 1;
    try {
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            decoder.feed(stream.data() + at, std::min(chunk, stream.size() - at));
            while (auto body = decoder.next()) bodies.push_back(QByteArray::fromStdString(*body));
        }
    } catch (const FrameError&) {
        // A broken stream ends the connection; what came before it is still dispatched.
    }

    Connection connection(std::make_unique<FeedTransport>(std::move(bodies)), make_object_state, client_keeps);
    // Calls with ids 1, 2, 3 pump every message; answers for them may be among the input.
    for (int round = 0; round < 3 && !connection.is_closed(); ++round) {
        try {
            connection.call(QStringLiteral("guid"), QStringLiteral("method"));
        } catch (const playwright::Error&) {
        }
    }
    return 0;
}
