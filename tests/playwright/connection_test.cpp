// The connection and the frame decoder without a driver process: a scripted transport plays
// the driver's part.

#include "playwright/connection.h"
#include "playwright/errors.h"
#include "playwright/frame_codec.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace {

using namespace playwright::detail;

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QByteArray create(const QString& parent, const QString& type, const QString& guid, const QJsonObject& init = {}) {
    return json({{"guid", parent},
                 {"method", "__create__"},
                 {"params", QJsonObject{{"type", type}, {"guid", guid}, {"initializer", init}}}});
}

// Answers each request through `respond`, which returns the messages the driver would send.
class ScriptedTransport : public Transport {
public:
    std::function<std::vector<QByteArray>(const QJsonObject&)> respond;
    std::vector<QJsonObject> sent;
    std::deque<QByteArray> inbox;
    bool closed = false;
    bool close_called = false;

    void send(const QByteArray& body) override {
        if (closed) throw playwright::TargetClosedError("closed");
        const QJsonObject request = QJsonDocument::fromJson(body).object();
        sent.push_back(request);
        if (respond)
            for (auto& message : respond(request)) inbox.push_back(message);
    }
    Status receive(QByteArray& body, std::optional<Clock::time_point>) override {
        if (!inbox.empty()) {
            body = inbox.front();
            inbox.pop_front();
            return Status::message;
        }
        return closed ? Status::closed : Status::timeout;
    }
    QString closed_reason() const override { return closed ? "Playwright connection closed: the driver was killed by signal 9" : ""; }
    void close() override { close_called = closed = true; }
};

struct Fixture {
    ScriptedTransport* transport = new ScriptedTransport();
    Connection connection{std::unique_ptr<Transport>(transport)};
};

TEST(Connection, RequestsCarryIdsParamsAndEmptyMetadata) {
    Fixture f;
    f.transport->respond = [](const QJsonObject& request) {
        return std::vector<QByteArray>{
            create("", "Playwright", "pw", {{"chromium", QJsonObject{{"guid", "bt"}}}}),
            json({{"id", request["id"]}, {"result", QJsonObject{{"playwright", QJsonObject{{"guid", "pw"}}}}}})};
    };
    EXPECT_EQ(f.connection.initialize(), "pw");
    const QJsonObject& request = f.transport->sent.at(0);
    EXPECT_EQ(request["guid"].toString(), "");
    EXPECT_EQ(request["method"].toString(), "initialize");
    EXPECT_EQ(request["params"].toObject()["sdkLanguage"].toString(), "python");
    EXPECT_TRUE(request["metadata"].isObject());
    EXPECT_TRUE(request["metadata"].toObject().isEmpty());

    f.transport->respond = [](const QJsonObject& request) {
        return std::vector<QByteArray>{json({{"id", request["id"]}})};  // an empty result has no key
    };
    EXPECT_TRUE(f.connection.call("pw", "noop", {}).isEmpty());
    EXPECT_EQ(f.transport->sent.at(1)["id"].toInt(), f.transport->sent.at(0)["id"].toInt() + 1);
}

TEST(Connection, ErrorsKeepTheirTypeMessageAndLog) {
    const struct {
        const char* name;
        int kind;  // 0 Error, 1 TimeoutError, 2 TargetClosedError
    } cases[] = {{"Error", 0}, {"TimeoutError", 1}, {"TargetClosedError", 2}, {"", 0}};
    for (const auto& c : cases) {
        Fixture f;
        f.transport->respond = [&](const QJsonObject& request) {
            return std::vector<QByteArray>{json(
                {{"id", request["id"]},
                 {"error", QJsonObject{{"error", QJsonObject{{"message", "first line\nsecond line"}, {"name", c.name}}}}},
                 {"log", QJsonArray{"  - waiting for locator('#x')", "  - retrying"}}})};
        };
        try {
            f.connection.call("", "click", {});
            FAIL();
        } catch (const playwright::Error& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      "first line\nsecond line\nCall log:\n  - waiting for locator('#x')\n  - retrying\n");
            EXPECT_EQ(e.message(), "first line\nsecond line");
            EXPECT_EQ(c.kind == 1, dynamic_cast<const playwright::TimeoutError*>(&e) != nullptr) << c.name;
            EXPECT_EQ(c.kind == 2, dynamic_cast<const playwright::TargetClosedError*>(&e) != nullptr) << c.name;
        }
    }
}

TEST(Connection, EventsArePumpedWhileACallWaits) {
    Fixture f;
    f.transport->respond = [](const QJsonObject& request) {
        return std::vector<QByteArray>{
            create("", "BrowserContext", "ctx"),
            create("ctx", "Frame", "frame", {{"url", "about:blank"}}),
            create("ctx", "Page", "page", {{"mainFrame", QJsonObject{{"guid", "frame"}}}}),
            json({{"guid", "page"}, {"method", "__adopt__"}, {"params", QJsonObject{{"guid", "frame"}}}}),
            json({{"guid", "frame"}, {"method", "navigated"}, {"params", QJsonObject{{"url", "http://127.0.0.1/a"}}}}),
            json({{"guid", "frame"}, {"method", "loadstate"}}),  // no params at all
            json({{"id", request["id"]}, {"result", QJsonObject{{"page", QJsonObject{{"guid", "page"}}}}}})};
    };
    f.connection.call("", "newPage");
    ASSERT_NE(f.connection.find("frame"), nullptr);
    EXPECT_EQ(f.connection.find("frame")->url, "http://127.0.0.1/a");
    EXPECT_EQ(f.connection.find("frame")->parent, "page");
    EXPECT_TRUE(f.connection.find("page")->children.contains("frame"));
    EXPECT_FALSE(f.connection.find("ctx")->children.contains("frame"));
    EXPECT_EQ(f.connection.find("page")->initializer["mainFrame"].toObject()["guid"].toString(), "frame");
}

TEST(Connection, DisposedObjectsAndTheirChildrenAreDropped) {
    Fixture f;
    const qsizetype before = f.connection.object_count();
    // A long batch: every round creates objects and the driver disposes them again.
    for (int round = 0; round < 1000; ++round) {
        const QString r = QString::number(round);
        f.connection.dispatch(create("", "Request", "req" + r));
        f.connection.dispatch(create("req" + r, "Response", "resp" + r));
        f.connection.dispatch(create("resp" + r, "JSHandle", "handle" + r));
        f.connection.dispatch(json({{"guid", "req" + r}, {"method", "__dispose__"}, {"params", QJsonObject{{"reason", "gc"}}}}));
    }
    EXPECT_EQ(f.connection.object_count(), before);
}

TEST(Connection, MessagesAboutUnknownObjectsAreIgnored) {
    Fixture f;
    f.connection.dispatch(create("nobody", "Page", "orphan"));
    f.connection.dispatch(json({{"guid", "ghost"}, {"method", "__dispose__"}}));
    f.connection.dispatch(json({{"guid", ""}, {"method", "__adopt__"}, {"params", QJsonObject{{"guid", "ghost"}}}}));
    f.connection.dispatch(json({{"guid", "ghost"}, {"method", "navigated"}, {"params", QJsonObject{{"url", "x"}}}}));
    f.connection.dispatch(json({{"id", 99}, {"result", QJsonObject{}}}));  // an answer nobody waits for
    EXPECT_EQ(f.connection.find("orphan"), nullptr);
    EXPECT_EQ(f.connection.pending_answers(), 0);
    // Adopting an ancestor would make a cycle: refused.
    f.connection.dispatch(create("", "A", "a"));
    f.connection.dispatch(create("a", "B", "b"));
    f.connection.dispatch(json({{"guid", "b"}, {"method", "__adopt__"}, {"params", QJsonObject{{"guid", "a"}}}}));
    EXPECT_EQ(f.connection.find("a")->parent, "");
    EXPECT_THROW(f.connection.dispatch("not json"), ProtocolError);
    EXPECT_THROW(f.connection.dispatch("[1,2]"), ProtocolError);
}

TEST(Connection, ADeadDriverFailsThePendingCallAndEveryLaterOne) {
    Fixture f;
    f.transport->respond = [&](const QJsonObject&) {
        f.transport->closed = true;  // dies before it answers
        return std::vector<QByteArray>{};
    };
    try {
        f.connection.call("", "click");
        FAIL();
    } catch (const playwright::TargetClosedError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("signal 9")) << e.what();
    }
    EXPECT_TRUE(f.connection.is_closed());
    const size_t sent = f.transport->sent.size();
    EXPECT_THROW(f.connection.call("", "count"), playwright::TargetClosedError);
    EXPECT_EQ(f.transport->sent.size(), sent) << "nothing is sent once closed";
}

TEST(Connection, ABrokenMessageClosesTheConnection) {
    Fixture f;
    f.transport->respond = [](const QJsonObject&) { return std::vector<QByteArray>{"{broken"}; };
    EXPECT_THROW(f.connection.call("", "click"), playwright::TargetClosedError);
    EXPECT_TRUE(f.connection.closed_reason().contains("broken")) << f.connection.closed_reason().toStdString();
    EXPECT_THROW(f.connection.call("", "click"), playwright::TargetClosedError);
}

TEST(FrameDecoder, ReassemblesFramesSplitAnywhere) {
    const QByteArray stream = encode_frame("{\"a\":1}") + encode_frame("") + encode_frame("{\"日本\":\"語\"}");
    for (int chunk = 1; chunk <= stream.size(); ++chunk) {
        FrameDecoder decoder;
        QList<QByteArray> bodies;
        for (int at = 0; at < stream.size(); at += chunk) {
            decoder.feed(stream.constData() + at, static_cast<std::size_t>(std::min<int>(chunk, stream.size() - at)));
            while (auto body = decoder.next()) bodies.append(*body);
        }
        ASSERT_EQ(bodies.size(), 3) << "chunk " << chunk;
        EXPECT_EQ(bodies[0], "{\"a\":1}");
        EXPECT_EQ(bodies[1], "");
        EXPECT_EQ(bodies[2], QByteArray("{\"日本\":\"語\"}"));
    }
}

TEST(FrameDecoder, RefusesAbsurdLengths) {
    FrameDecoder decoder(1024);
    const char header[4] = {0x01, 0x04, 0x00, 0x00};  // 1025
    EXPECT_THROW(decoder.feed(header, 4), FrameError);
    EXPECT_THROW(decoder.feed("x", 1), FrameError);
    FrameDecoder standard;
    const char huge[4] = {char(0xff), char(0xff), char(0xff), char(0xff)};
    EXPECT_THROW(standard.feed(huge, 4), FrameError);
    const QByteArray header_only = encode_frame(QByteArray(10, 'x')).left(4);
    FrameDecoder waiting;
    waiting.feed(header_only.constData(), 4);
    EXPECT_FALSE(waiting.next().has_value());
}

}  // namespace
