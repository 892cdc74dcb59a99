// The connection and the frame decoder without a driver process: a scripted transport plays
// the driver's part.

#include "playwright/connection.h"
#include "playwright/errors.h"
#include "playwright/object_state.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace {

using namespace playwright::detail;

// Serializes a message compactly, the form the scripted inbox holds and that the connection's
// dispatch accepts directly.
QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Builds a `__create__` message: the guid at top level names the parent the new object is put
// under, while the new object's type, guid and initializer travel in params.
QByteArray create(const QString& parent, const QString& type, const QString& guid, const QJsonObject& init = {}) {
    return json({{"guid", parent},
                 {"method", "__create__"},
                 {"params", QJsonObject{{"type", type}, {"guid", guid}, {"initializer", init}}}});
}

// Answers each request through `respond`, which returns the messages the driver would send.
// With nothing left to hand out, a wait ends as if its deadline had passed.
class ScriptedTransport : public Transport {
public:
    // Called once for each sent request, with the request parsed back. Whatever it returns is
    // queued in order, so a script can put events before the answer, or leave the answer out
    // entirely.
    std::function<std::vector<QByteArray>(const QJsonObject&)> respond;
    // Every request that went out, in order. Tests read ids, guids and methods from it, and use
    // its size to prove that nothing more was sent.
    std::vector<QJsonObject> sent;
    std::deque<QByteArray> inbox;
    // Each send and each receive records the deadline it was handed. Tests compare these with the
    // time a call started and with each other.
    std::vector<std::optional<Clock::time_point>> send_deadlines, receive_deadlines;
    // Records, for each receive, what the connection said it was waiting for.
    std::vector<Awaiting> awaited;
    // Stands for a dead driver: sends throw and receives report closed instead of timeout. close()
    // and kill() both set it, and their own flags tell the graceful stop from the immediate one.
    bool closed = false;
    bool close_called = false;
    bool kill_called = false;

    // Refuses once closed, as a dead pipe would. Otherwise it records the request and queues the
    // scripted replies at once, so all of them are waiting before the connection's first receive.
    bool send(const QByteArray& body, std::optional<Clock::time_point> deadline) override {
        if (closed) throw playwright::TargetClosedError("closed");
        send_deadlines.push_back(deadline);
        const QJsonObject request = QJsonDocument::fromJson(body).object();
        sent.push_back(request);
        // With no script, nothing is queued, and the next receive times out, or reports closed if
        // the driver is dead.
        if (respond)
            for (auto& message : respond(request)) inbox.push_back(message);
        return true;
    }
    // Hands out queued messages oldest first and only records the deadline. An empty inbox returns
    // at once, as timeout while open and closed afterwards, so no test ever really waits.
    Status receive(QJsonObject& message, std::optional<Clock::time_point> deadline, Awaiting awaiting) override {
        receive_deadlines.push_back(deadline);
        awaited.push_back(awaiting);
        if (!inbox.empty()) {
            message = QJsonDocument::fromJson(inbox.front()).object();
            inbox.pop_front();
            return Status::message;
        }
        return closed ? Status::closed : Status::timeout;
    }
    // Tests expect "signal 9" in the error of a call that died with the driver, so the connection
    // must take its message from here.
    QString closed_reason() const override {
        return closed ? "Playwright connection closed: the driver was killed by signal 9" : "";
    }
    void close() override { close_called = closed = true; }
    void kill() override { kill_called = closed = true; }
};

// The transport's ownership goes to the connection through the unique_ptr, but the raw pointer
// stays, so tests can script and inspect the transport the connection owns. The transport must be
// declared first, because members are initialized in declaration order.
struct Fixture {
    ScriptedTransport* transport = new ScriptedTransport();
    Connection connection{std::unique_ptr<Transport>(transport), make_object_state};
};

// Echoes the request's id so the connection matches the answer to its call. The result defaults to
// an empty object.
QByteArray answer(const QJsonObject& request, const QJsonObject& result = {}) {
    return json({{"id", request["id"]}, {"result", result}});
}

TEST(Connection, RequestsCarryIdsParamsAndEmptyMetadata) {
    Fixture f;
    f.transport->respond = [](const QJsonObject& request) {
        return std::vector<QByteArray>{
            create("", "Playwright", "pw", {{"chromium", QJsonObject{{"guid", "bt"}}}}),
            json({{"id", request["id"]}, {"result", QJsonObject{{"playwright", QJsonObject{{"guid", "pw"}}}}}})};
    };
    // initialize returns the guid of the object named "playwright" in the result. Its creation is
    // queued ahead of the answer.
    EXPECT_EQ(f.connection.initialize(), "pw");
    const QJsonObject& request = f.transport->sent.at(0);
    // The first request goes to the empty guid, carries sdkLanguage "python" and an empty metadata
    // object.
    EXPECT_EQ(request["guid"].toString(), "");
    EXPECT_EQ(request["method"].toString(), "initialize");
    EXPECT_EQ(request["params"].toObject()["sdkLanguage"].toString(), "python");
    EXPECT_TRUE(request["metadata"].isObject());
    EXPECT_TRUE(request["metadata"].toObject().isEmpty());

    f.transport->respond = [](const QJsonObject& request) {
        return std::vector<QByteArray>{json({{"id", request["id"]}})};  // an empty result has no key
    };
    // An answer without a "result" key yields an empty object rather than an error.
    EXPECT_TRUE(f.connection.call("pw", "noop", {}).isEmpty());
    // Ids grow by one per request.
    EXPECT_EQ(f.transport->sent.at(1)["id"].toInt(), f.transport->sent.at(0)["id"].toInt() + 1);
}

TEST(Connection, ErrorsKeepTheirTypeMessageAndLog) {
    const struct {
        const char* name;
        int kind;  // 0 Error, 1 TimeoutError, 2 TargetClosedError
    } cases[] = {{"Error", 0}, {"TimeoutError", 1}, {"TargetClosedError", 2}, {"", 0}};
    for (const auto& c : cases) {
        Fixture f;
        // The driver nests the error under "error" twice and sends the call log beside it.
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
            // what() is the message, then "\nCall log:\n", then each log line followed by a
            // newline. message() keeps only the driver's text.
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      "first line\nsecond line\nCall log:\n  - waiting for locator('#x')\n  - retrying\n");
            EXPECT_EQ(e.message(), "first line\nsecond line");
            // Both checks compare both ways: only kind 1 may be a TimeoutError, and only kind 2 a
            // TargetClosedError.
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
    // The call returns only once it reads its answer, so the six messages queued before the answer
    // are dispatched first and their effects are visible afterwards.
    f.connection.call("", "newPage");
    ASSERT_NE(f.connection.handler_of<FrameState>("frame"), nullptr);
    EXPECT_EQ(f.connection.handler_of<FrameState>("frame")->url(), "http://127.0.0.1/a");
    EXPECT_EQ(f.connection.find("frame")->parent, "page");
    EXPECT_TRUE(f.connection.find("page")->children.contains("frame"));
    EXPECT_FALSE(f.connection.find("ctx")->children.contains("frame"));
    // The initializer is kept as the driver sent it.
    EXPECT_EQ(f.connection.handler_of<TargetState>("page")->initializer()["mainFrame"].toObject()["guid"].toString(),
              "frame");
}

// Each object handles its own events; listeners hear only the object and the kind of event
// they subscribed to, and only while the subscription lives.
TEST(Connection, EventsReachTheirObjectAndItsListeners) {
    // Messages are dispatched straight into the connection; no request is sent.
    Fixture f;
    f.connection.dispatch(create("", "BrowserContext", "ctx"));
    f.connection.dispatch(create("ctx", "Frame", "frame", {{"url", "about:blank"}}));
    f.connection.dispatch(create("ctx", "Page", "page", {{"mainFrame", QJsonObject{{"guid", "frame"}}}}));
    // Both pages name the same main frame. Listeners on one page must still hear nothing of the
    // other.
    f.connection.dispatch(create("ctx", "Page", "other", {{"mainFrame", QJsonObject{{"guid", "frame"}}}}));
    const auto event = [](const char* guid, const char* method, const QJsonObject& params = {}) {
        return json({{"guid", guid}, {"method", method}, {"params", params}});
    };

    QStringList heard;
    // The subscription lives as long as this EventSubscription. The optional lets the test end it
    // midway with reset().
    std::optional<EventSubscription> subscription = f.connection.subscribe(
        "page", "fileChooser", [&](const QJsonObject& params) { heard.append(params["n"].toString()); });
    EXPECT_EQ(f.connection.listener_count("page", "fileChooser"), 1);
    EXPECT_EQ(f.connection.listener_count("other", "fileChooser"), 0);
    // Of these four events, only the first and the last match both the object and the event the
    // listener chose, hence "1" and "2".
    f.connection.dispatch(event("page", "fileChooser", {{"n", "1"}}));
    f.connection.dispatch(event("other", "fileChooser", {{"n", "other page"}}));
    f.connection.dispatch(event("page", "download", {{"n", "other event"}}));
    f.connection.dispatch(event("page", "fileChooser", {{"n", "2"}}));
    // Ending the subscription removes the listener, so the "after" event below is heard by nobody.
    subscription.reset();
    EXPECT_EQ(f.connection.listener_count("page", "fileChooser"), 0);
    f.connection.dispatch(event("page", "fileChooser", {{"n", "after"}}));
    EXPECT_EQ(heard, QStringList({"1", "2"}));

    // A navigation without a URL keeps the one before.
    f.connection.dispatch(event("frame", "navigated", {{"url", "http://127.0.0.1/b"}}));
    // The event builder sends empty params here, and the frame keeps the URL from the navigation
    // before.
    f.connection.dispatch(event("frame", "navigated"));
    EXPECT_EQ(f.connection.handler_of<FrameState>("frame")->url(), "http://127.0.0.1/b");
    // A crash marks only the page it was sent to. Closing the context marks the context, not the
    // pages under it.
    f.connection.dispatch(event("page", "crash"));
    f.connection.dispatch(event("ctx", "close"));
    EXPECT_TRUE(f.connection.handler_of<TargetState>("page")->crashed());
    EXPECT_FALSE(f.connection.handler_of<TargetState>("page")->closed());
    EXPECT_FALSE(f.connection.handler_of<TargetState>("other")->crashed());
    EXPECT_TRUE(f.connection.handler_of<TargetState>("ctx")->closed());
    // handler_of yields nullptr when the object's state is not of the asked type.
    EXPECT_EQ(f.connection.handler_of<FrameState>("page"), nullptr) << "a page is no frame";

    // Disposing the object drops its listeners; the subscription's end then finds nothing.
    EventSubscription on_other =
        f.connection.subscribe("other", "fileChooser", [&](const QJsonObject&) { heard.append("x"); });
    // Disposing the context drops "other" with it, and with it the listener on "other".
    // on_other.reset() then has nothing left to remove and must not fail.
    f.connection.dispatch(json({{"guid", "ctx"}, {"method", "__dispose__"}}));
    EXPECT_EQ(f.connection.listener_count("other", "fileChooser"), 0);
    on_other.reset();
    EXPECT_EQ(f.connection.find("other"), nullptr);
}

TEST(Connection, DisposedObjectsAndTheirChildrenAreDropped) {
    Fixture f;
    // The count before the loop is the baseline; every round must leave it unchanged.
    const qsizetype before = f.connection.object_count();
    // A long batch: every round creates objects and the driver disposes them again.
    for (int round = 0; round < 1000; ++round) {
        const QString r = QString::number(round);
        f.connection.dispatch(create("", "Request", "req" + r));
        // Three levels deep: disposing the request must also drop its response and the response's
        // handle.
        f.connection.dispatch(create("req" + r, "Response", "resp" + r));
        f.connection.dispatch(create("resp" + r, "JSHandle", "handle" + r));
        f.connection.dispatch(
            json({{"guid", "req" + r}, {"method", "__dispose__"}, {"params", QJsonObject{{"reason", "gc"}}}}));
    }
    EXPECT_EQ(f.connection.object_count(), before);
}

// Closing an object disposes it before the driver answers the close: that call still gets its
// answer. A call on what the object held (the page's frame) is settled by the disposal.
TEST(Connection, ADisposalSettlesOnlyTheCallsOnWhatTheObjectHeld) {
    Fixture f;
    f.connection.dispatch(create("", "BrowserContext", "ctx"));
    f.connection.dispatch(create("ctx", "Page", "page"));
    f.connection.dispatch(create("page", "Frame", "frame"));
    const QByteArray dispose_page = json({{"guid", "page"}, {"method", "__dispose__"}});
    // Every request makes the driver dispose the page. Only "close" also gets an answer.
    f.transport->respond = [&](const QJsonObject& request) {
        if (request["method"] == "close") return std::vector<QByteArray>{dispose_page, answer(request, {{"closed", true}})};
        return std::vector<QByteArray>{dispose_page};  // and never an answer
    };
    // The page is disposed before the answer to its own close arrives, yet the call still returns
    // that answer: the disposal does not settle a call on the disposed object itself.
    EXPECT_TRUE(f.connection.call("page", "close")["closed"].toBool());

    // The disposal dropped the page and its frame, so both are created again.
    f.connection.dispatch(create("ctx", "Page", "page"));
    f.connection.dispatch(create("page", "Frame", "frame"));
    // The frame's call never gets an answer. The page's disposal drops the frame and settles the
    // call with TargetClosedError, well before its 5000 ms would pass.
    EXPECT_THROW(f.connection.call("frame", "expect", {{"timeout", 5000}}), playwright::TargetClosedError);
    EXPECT_FALSE(f.connection.is_closed());
    // The connection stays open and keeps no unanswered call.
    EXPECT_EQ(f.connection.pending_answers(), 0);
}

// What a page brings with every navigation (requests, responses, handles to its elements) is
// not kept with the client's filter, so a long run on one page keeps the registry at its size;
// calls still reach such an object by its guid.
TEST(Connection, TheClientKeepsNothingOfANavigationsNetworkObjectsAndHandles) {
    auto* transport = new ScriptedTransport();
    // Built by hand to pass client_keeps, the filter that decides which created objects enter the
    // registry.
    Connection connection(std::unique_ptr<Transport>(transport), make_object_state, client_keeps);
    connection.dispatch(create("", "BrowserContext", "ctx"));
    connection.dispatch(create("ctx", "Page", "page"));
    connection.dispatch(create("page", "Frame", "frame"));
    const qsizetype before = connection.object_count();
    for (int round = 0; round < 1000; ++round) {
        const QString r = QString::number(round);
        connection.dispatch(create("ctx", "Request", "req" + r));
        connection.dispatch(create("req" + r, "Response", "resp" + r));
        connection.dispatch(create("frame", "ElementHandle", "input" + r));
        connection.dispatch(create("frame", "JSHandle", "value" + r));
    }
    // None of the 4000 objects created under the context or the frame were kept.
    EXPECT_EQ(connection.object_count(), before);
    transport->respond = [](const QJsonObject& request) {
        return std::vector<QByteArray>{answer(request, {{"set", true}})};
    };
    // "input999" was never kept, yet the call goes out to that guid: a call does not need its
    // object in the registry.
    EXPECT_TRUE(connection.call("input999", "setInputFiles", {{"timeout", 5000}})["set"].toBool());
    EXPECT_EQ(transport->sent.back()["guid"], "input999");
}

TEST(Connection, MessagesAboutUnknownObjectsAreIgnored) {
    Fixture f;
    // The parent is unknown, so the creation is dropped rather than kept detached.
    f.connection.dispatch(create("nobody", "Page", "orphan"));
    // A disposal, an adoption and an event for unknown guids pass without an error.
    f.connection.dispatch(json({{"guid", "ghost"}, {"method", "__dispose__"}}));
    f.connection.dispatch(json({{"guid", ""}, {"method", "__adopt__"}, {"params", QJsonObject{{"guid", "ghost"}}}}));
    f.connection.dispatch(json({{"guid", "ghost"}, {"method", "navigated"}, {"params", QJsonObject{{"url", "x"}}}}));
    EXPECT_EQ(f.connection.find("orphan"), nullptr);
    EXPECT_EQ(f.connection.pending_answers(), 0);
    // Adopting an ancestor would make a cycle: refused.
    f.connection.dispatch(create("", "A", "a"));
    f.connection.dispatch(create("a", "B", "b"));
    // "a" is the parent of "b"; adopting it would make a cycle, so "a" keeps the parent it had.
    f.connection.dispatch(json({{"guid", "b"}, {"method", "__adopt__"}, {"params", QJsonObject{{"guid", "a"}}}}));
    EXPECT_EQ(f.connection.find("a")->parent, "");
    // Input that is not JSON, or is a JSON array rather than an object, throws ProtocolError,
    // unlike messages about unknown guids.
    EXPECT_THROW(f.connection.dispatch("not json"), ProtocolError);
    EXPECT_THROW(f.connection.dispatch("[1,2]"), ProtocolError);
}

TEST(Connection, ADeadDriverFailsThePendingCallAndEveryLaterOne) {
    Fixture f;
    f.transport->respond = [&](const QJsonObject&) {
        // With closed set and nothing queued, the next receive reports closed rather than timeout.
        // The call fails with TargetClosedError at once, carrying the transport's closed_reason.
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
    EXPECT_TRUE(f.transport->kill_called) << "nothing to wait for: whatever is left of the driver goes at once";
    const size_t sent = f.transport->sent.size();
    // The closed connection fails later calls itself, without sending.
    EXPECT_THROW(f.connection.call("", "count"), playwright::TargetClosedError);
    EXPECT_EQ(f.transport->sent.size(), sent) << "nothing is sent once closed";
}

// The connection itself is broken: the driver is killed at once rather than given its grace.
TEST(Connection, AnAnswerWithAnIdThatIsNoNumberBreaksTheConnection) {
    Fixture f;
    f.transport->respond = [](const QJsonObject& request) {
        // The id has the right number but is sent as a JSON string, e.g. "1".
        return std::vector<QByteArray>{json({{"id", QString::number(request["id"].toInt())}, {"result", QJsonObject()}})};
    };
    // The call fails at that answer, long before its 30000 ms time-out.
    EXPECT_THROW(f.connection.call("", "click", {{"timeout", 30000}}), playwright::TargetClosedError);
    EXPECT_EQ(f.connection.closed_reason(),
              "Playwright connection broken: the driver answered with an id that is not a number");
    EXPECT_TRUE(f.transport->kill_called);
    // A broken connection kills the driver; it is not closed gracefully.
    EXPECT_FALSE(f.transport->close_called);
    EXPECT_THROW(f.connection.call("", "click"), playwright::TargetClosedError);
    EXPECT_EQ(f.transport->sent.size(), 1u);
}

// An answer to a request never sent is a broken peer, as a time-out would only come 60 s later;
// a late answer to a call that was settled without it (its object was disposed) is not.
TEST(Connection, AnAnswerWithAnIdNoCallHasSentBreaksTheConnection) {
    // The first call on a fixture gets id 1, since below goto's late answer is id 1. So none of
    // these names a sent request: 1001 is too high, 0 and -1 are below the first, and 1.5 is not
    // whole.
    for (const QJsonValue& id : {QJsonValue(1001), QJsonValue(0), QJsonValue(-1), QJsonValue(1.5)}) {
        // Wraps the id in an array, because a JSON document needs an array or an object, and
        // labels any failure with it.
        SCOPED_TRACE(QJsonDocument(QJsonArray{id}).toJson().toStdString());
        Fixture f;
        f.transport->respond = [&](const QJsonObject&) {
            return std::vector<QByteArray>{json({{"id", id}, {"result", QJsonObject()}})};
        };
        EXPECT_THROW(f.connection.call("", "click", {{"timeout", 30000}}), playwright::TargetClosedError);
        EXPECT_EQ(f.connection.closed_reason(),
                  "Playwright connection broken: the driver answered with an id no call has sent");
        EXPECT_TRUE(f.transport->kill_called);
        // A single receive: the call broke at the stray answer instead of waiting on until its
        // deadline.
        EXPECT_EQ(f.transport->receive_deadlines.size(), 1u) << "fails at the answer, not at the deadline";
    }
    Fixture f;
    f.connection.dispatch(create("", "Page", "page"));
    f.transport->respond = [&](const QJsonObject& request) {
        // goto gets only the disposal of the page, which drops the frame and settles goto with
        // TargetClosedError.
        if (request["method"] == "goto") return std::vector<QByteArray>{json({{"guid", "page"}, {"method", "__dispose__"}})};
        // The next call, "version", first receives id 1, goto's late answer, and then its own.
        // Since goto was sent and settled, id 1 is ignored rather than breaking the connection.
        return std::vector<QByteArray>{json({{"id", 1}, {"result", QJsonObject()}}), answer(request)};
    };
    f.connection.dispatch(create("page", "Frame", "frame"));
    EXPECT_THROW(f.connection.call("frame", "goto", {{"timeout", 30000}}), playwright::TargetClosedError);
    EXPECT_NO_THROW(f.connection.call("", "version")) << "the late answer to goto is nobody's";
    EXPECT_FALSE(f.connection.is_closed());
}

TEST(Connection, TheHandshakeHasADeadlineOfItsOwn) {
    Fixture f;
    // The default handshake deadline is 30000 ms.
    EXPECT_EQ(CallDeadlines().handshake, std::chrono::milliseconds(30000));
    // No script is set, so the first receive times out at once and initialize throws TimeoutError.
    EXPECT_THROW(f.connection.initialize(), playwright::TimeoutError);
    ASSERT_EQ(f.transport->receive_deadlines.size(), 1u);
    ASSERT_TRUE(f.transport->receive_deadlines.front().has_value());
    // The deadline was set when initialize started. So what is left of it must lie just under 30
    // s, and 25 s leaves room for a slow test.
    const auto allowed = *f.transport->receive_deadlines.front() - Clock::now();
    EXPECT_GT(allowed, std::chrono::seconds(25));
    EXPECT_LE(allowed, std::chrono::seconds(30));
}

TEST(Connection, EveryCallHasADeadlineOfItsOwn) {
    using std::chrono::milliseconds;
    Fixture f;
    // The margin is added to each call's own time-out. without_timeout applies when a call carries
    // no usable time-out.
    f.connection.set_call_deadlines({.margin = milliseconds(2000), .without_timeout = milliseconds(45000)});
    // Traced: 3000 + 2000 = 5000 ms. 0.5 + 2000 = 2000.5 ms, kept in microseconds. A missing
    // time-out, or one given as a string, gets 45000 ms. -50 counts as zero, leaving the 2000 ms
    // margin. 0 means no deadline at all.
    const struct {
        QJsonObject params;
        std::optional<milliseconds> allowed;
    } cases[] = {
        {{{"timeout", 3000}}, milliseconds(5000)},
        {{{"timeout", 0.5}, {"selector", "#x"}},
         std::chrono::duration_cast<milliseconds>(std::chrono::microseconds(2000500))},
        {{}, milliseconds(45000)},                     // a call that carries none
        {{{"timeout", "3000"}}, milliseconds(45000)},  // not a number: none either
        {{{"timeout", -50}}, milliseconds(2000)},
        {{{"timeout", 0}}, std::nullopt},  // no time-out at all
    };
    for (const auto& c : cases) {
        const auto allowed = f.connection.answer_time(c.params);
        EXPECT_EQ(allowed.has_value(), c.allowed.has_value()) << QJsonDocument(c.params).toJson().constData();
        if (allowed && c.allowed) {
            // Both sides are truncated to milliseconds, so 2000.5 ms compares as 2000 ms.
            EXPECT_EQ(std::chrono::duration_cast<milliseconds>(*allowed), *c.allowed);
        }
    }
    // A huge time-out still gives a deadline that does not overflow.
    const auto huge = f.connection.answer_time({{"timeout", 1e300}});
    ASSERT_TRUE(huge.has_value());
    EXPECT_GT(Clock::now() + *huge, Clock::now());

    // The call hands the same deadline to the send and to every wait for its answer.
    f.transport->respond = [](const QJsonObject& request) {
        // An event comes before the answer, so the call receives twice.
        return std::vector<QByteArray>{json({{"guid", ""}, {"method", "event"}}), answer(request)};
    };
    // The deadline is taken once at the call's start, as 3000 + 2000 ms. It must therefore lie
    // between before + 5000 ms and after + 5000 ms.
    const auto before = Clock::now();
    f.connection.call("", "click", {{"timeout", 3000}});
    const auto after = Clock::now();
    ASSERT_EQ(f.transport->send_deadlines.size(), 1u);
    ASSERT_EQ(f.transport->receive_deadlines.size(), 2u);
    for (const auto& deadline :
         {f.transport->send_deadlines[0], f.transport->receive_deadlines[0], f.transport->receive_deadlines[1]}) {
        ASSERT_TRUE(deadline.has_value());
        // The send and both receives got the very same deadline, not one recomputed per wait.
        EXPECT_EQ(*deadline, *f.transport->send_deadlines[0]);
        EXPECT_GE(*deadline, before + milliseconds(5000));
        EXPECT_LE(*deadline, after + milliseconds(5000));
    }
    // A call waits for its answer, not for each event before it.
    for (const auto awaiting : f.transport->awaited) EXPECT_EQ(awaiting, Transport::Awaiting::answer);
    f.connection.call("", "noTimeout", {{"timeout", 0}});
    // A time-out of 0 gives the send no deadline at all.
    EXPECT_FALSE(f.transport->send_deadlines.back().has_value());
}

// A driver that misses the deadline (it answers nothing, answers another id, or sends only
// events) fails the call with TimeoutError; it is killed and every later call fails at once.
TEST(Connection, AMissedDeadlineFailsTheCallAndEveryLaterOne) {
    // One driver is silent; the other floods events but never answers. Both must end in the same
    // time-out.
    const std::function<std::vector<QByteArray>(const QJsonObject&)> drivers[] = {
        [](const QJsonObject&) { return std::vector<QByteArray>{}; },
        [](const QJsonObject&) {
            return std::vector<QByteArray>(50, json({{"guid", ""}, {"method", "event"}}));
        },
    };
    for (const auto& driver : drivers) {
        Fixture f;
        f.connection.dispatch(create("", "Frame", "frame"));
        f.transport->respond = driver;
        try {
            // With the default margin the call is allowed 33000 ms, as the expected messages show.
            // The method is named after the object's type, "Frame".
            f.connection.call("frame", "click", {{"timeout", 3000}});
            FAIL() << "the call must fail";
        } catch (const playwright::TimeoutError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      "Timeout 33000ms exceeded while waiting for the Playwright driver to answer Frame.click: "
                      "the driver does not respond and was stopped");
        }
        // A missed deadline kills the driver; it is not closed gracefully.
        EXPECT_TRUE(f.transport->kill_called);
        EXPECT_FALSE(f.transport->close_called);
        EXPECT_EQ(f.connection.closed_reason(),
                  "Playwright connection closed: the driver did not answer Frame.click within 33000ms and was stopped");
        EXPECT_THROW(f.connection.call("frame", "count"), playwright::TargetClosedError);
        // Only the first request went out; "count" failed without being sent.
        EXPECT_EQ(f.transport->sent.size(), 1u) << "nothing is sent once the driver is taken for hung";
    }
}

// A driver that stops reading holds the send: the deadline counts there too.
TEST(Connection, ASendThatMissesTheDeadlineFailsTheCall) {
    class FullPipe : public ScriptedTransport {
        // A send returning false stands for a write that missed its deadline. Nothing is recorded,
        // since the base send is never reached.
        bool send(const QByteArray&, std::optional<Clock::time_point>) override { return false; }
    };
    auto* transport = new FullPipe();
    Connection connection(std::unique_ptr<Transport>(transport), make_object_state);
    EXPECT_THROW(connection.call("", "newContext", {{"storageState", QJsonObject()}}), playwright::TimeoutError);
    EXPECT_TRUE(transport->kill_called);
    // The call failed at the send and never waited for an answer.
    EXPECT_TRUE(transport->receive_deadlines.empty()) << "no answer is awaited for a request not sent";
    // The driver was killed, so later calls fail as closed.
    EXPECT_THROW(connection.call("", "close"), playwright::TargetClosedError);
}

}  // namespace
