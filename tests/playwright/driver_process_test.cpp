// The driver process: its pipe with the real driver, and the client against scripted drivers
// that misbehave (stall, answer the wrong id, send half a frame, break the handshake). No
// browser is needed. Every scripted driver outlives its stdin, as a hung one would, and keeps
// a child in its process group, so that only a kill of the whole group ends them.

#include "playwright/connection.h"
#include "playwright/driver_error.h"
#include "playwright/driver_location.h"
#include "playwright/driver_process.h"
#include "playwright/playwright.h"
#include "support/processes.h"
#include "support/test_files.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Messages are handed out in order, whether they came while a caller waited (it reads the pipe
// itself) or while nobody did (the reader thread queued them); a deadline is kept; a driver
// that dies while nobody waits is reported by the next wait; the driver's temporary folder
// goes with it. The waits are bounded far from what they take, so that a loaded machine (a
// slow start of the driver) does not fail them.
TEST(DriverPipe, EveryMessageReachesTheCallerInOrder) {
    using playwright::detail::DriverProcess;
    using Status = DriverProcess::Status;
    std::optional<DriverProcess> driver(
        std::in_place, playwright::detail::DriverCommand{playwright::node_executable(), playwright::driver_cli()});
    const fs::path temp_folder = driver->temp_folder();
    EXPECT_TRUE(fs::is_directory(temp_folder));
    EXPECT_TRUE(temp_folder.filename().string().starts_with("pw-"));
    std::string body;
    QJsonObject message;
    const auto next = [&](Clock::time_point deadline) {
        const Status status = driver->receive(body, deadline);
        message =
            status == Status::message ? QJsonDocument::fromJson(QByteArray::fromStdString(body)).object() : QJsonObject();
        return status;
    };

    auto started = Clock::now();
    EXPECT_EQ(next(started + 100ms), Status::timeout);
    EXPECT_GE(Clock::now() - started, 100ms);
    EXPECT_LT(Clock::now() - started, 60s);

    const auto request = [](int id, const char* guid, const char* method, const QJsonObject& params) {
        return QJsonDocument(
                   QJsonObject{
                       {"id", id}, {"guid", guid}, {"method", method}, {"params", params}, {"metadata", QJsonObject()}})
            .toJson(QJsonDocument::Compact)
            .toStdString();
    };
    // Answers with the id, counting the events before it.
    const auto answer = [&](int id, int& events) {
        events = 0;
        for (;;) {
            if (next(Clock::now() + 120s) != Status::message) return QJsonObject();
            if (message.value("id").toInt() == id) return message;
            EXPECT_FALSE(message.contains("id")) << body;
            ++events;
        }
    };

    // Nobody waits while the driver answers initialize (a few __create__ events, then the
    // answer): the reader queues them all, and the caller gets the events first, in order.
    ASSERT_TRUE(driver->send(request(1, "", "initialize", {{"sdkLanguage", "python"}}), Clock::now() + 120s));
    std::this_thread::sleep_for(500ms);
    int events = 0;
    const QJsonObject initialized = answer(1, events);
    EXPECT_TRUE(initialized.value("result").toObject().contains("playwright"));
    EXPECT_GT(events, 0);

    // Calls answered while the caller waits, one after the other, and some while it is away
    // long enough for the reader thread to take the pipe over.
    for (int id = 2; id < 12; ++id) {
        ASSERT_TRUE(driver->send(request(id, "no-such-object", "noSuchMethod", {}), std::nullopt));
        if (id % 3 == 0) std::this_thread::sleep_for(100ms);
        const QJsonObject failed = answer(id, events);
        EXPECT_TRUE(failed.value("error").isObject()) << id;
        EXPECT_EQ(events, 0);
    }

    const std::vector<int> drivers = test_support::child_processes_with_command_line("run-driver");
    ASSERT_EQ(drivers.size(), 1u);
    ::kill(drivers.front(), SIGKILL);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(next(Clock::now() + 120s), Status::closed);
    EXPECT_TRUE(QString::fromStdString(driver->closed_reason()).contains("signal 9")) << driver->closed_reason();
    EXPECT_THROW(driver->send(request(12, "", "initialize", {}), std::nullopt), playwright::detail::DriverClosedError);
    driver.reset();
    EXPECT_FALSE(fs::exists(temp_folder));
}

// The scripted driver's common part: framing, the handshake, a child in its process group, a
// mark in its temporary folder, and a life beyond its stdin. The case adds initialize(request)
// and answer(request).
const char* kScriptPrelude = R"JS('use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
require('child_process').spawn(process.execPath, ['-e', 'setInterval(() => {}, 1000)', '--', MARKER], { stdio: 'ignore' });
fs.writeFileSync(path.join(os.tmpdir(), 'scripted-driver-was-here'), '');
setInterval(() => {}, 1000);
process.stdin.on('end', () => {});
function frame(message) {
  const body = Buffer.from(JSON.stringify(message));
  const head = Buffer.alloc(4);
  head.writeUInt32LE(body.length);
  return Buffer.concat([head, body]);
}
function send(message) { process.stdout.write(frame(message)); }
function handshake(request) {
  send({ guid: '', method: '__create__',
         params: { type: 'BrowserType', guid: 'browser-type', initializer: { name: 'chromium' } } });
  send({ guid: '', method: '__create__',
         params: { type: 'Playwright', guid: 'playwright', initializer: { chromium: { guid: 'browser-type' } } } });
  send({ id: request.id, result: { playwright: { guid: 'playwright' } } });
}
let pending = Buffer.alloc(0);
process.stdin.on('data', (chunk) => {
  pending = Buffer.concat([pending, chunk]);
  while (pending.length >= 4 && pending.length >= 4 + pending.readUInt32LE(0)) {
    const length = pending.readUInt32LE(0);
    const request = JSON.parse(pending.subarray(4, 4 + length).toString());
    pending = pending.subarray(4 + length);
    if (request.method === 'initialize') initialize(request); else answer(request);
  }
});
)JS";

const char* kHandshake = "function initialize(request) { handshake(request); }\n";
const char* kNoAnswers = "function answer(request) {}\n";

class ScriptedDriverTest : public ::testing::Test {
protected:
    void SetUp() override { temp_env_.emplace("TMPDIR", QFile::encodeName(test_support::text_of(temp_.path()))); }

    void TearDown() override {
        EXPECT_TRUE(test_support::wait_until_no_process(marker(), 120s));
        temp_env_.reset();
        EXPECT_TRUE(fs::is_empty(temp_.path())) << "the driver's temporary folder is left";
    }

    // Every process of the scripted drivers (the driver and its child) names the scripts' folder.
    std::string marker() const { return scripts_.path().string(); }

    // The driver command for a script of the prelude and `cases`; a close of a driver in
    // working order waits `exit_grace` for it to end by itself.
    playwright::detail::DriverCommand command(const std::string& cases, std::chrono::milliseconds exit_grace = 120s) {
        const QByteArray quoted = QJsonDocument(QJsonArray{QString::fromStdString(marker())}).toJson(QJsonDocument::Compact);
        const QByteArray script = "const MARKER = " + quoted + "[0];\n" + kScriptPrelude + cases.c_str();
        const fs::path file = scripts_.write("driver-" + std::to_string(++scripts_written_) + ".js", script);
        return {.node = playwright::node_executable(), .cli = file, .exit_grace = exit_grace};
    }

    // The mark the running driver left in its temporary folder.
    bool driver_marked_its_temp_folder() const {
        for (const auto& client : fs::directory_iterator(temp_.path()))
            if (fs::exists(client.path() / "scripted-driver-was-here")) return true;
        return false;
    }

    test_support::TempDir scripts_;
    test_support::TempDir temp_;  // the test's TMPDIR
    std::optional<test_support::ScopedEnv> temp_env_;
    int scripts_written_ = 0;
};

// A driver that does not answer in time fails the call with TimeoutError at the client's
// deadline (one that talks nonsense fails it at once); it is killed with its process group
// then and there, not when the scope closes, and every later call fails at once.
TEST_F(ScriptedDriverTest, AHungDriverFailsTheCallAtItsDeadline) {
    // Only the calls meant to miss their deadline have a short one: an answer a busy machine
    // delays must not fail a case.
    const auto launch = [](const playwright::Playwright& pw) { pw.chromium().launch({.timeout = 500}); };
    const auto launch_answered = [](const playwright::Playwright& pw) { return pw.chromium().launch({.timeout = 100000}); };
    const struct {
        const char* name;
        const char* answer;
        std::function<void(const playwright::Playwright&)> step;
        const char* failure;  // the start of the error's text
    } cases[] = {
        {"ignores launch", kNoAnswers, launch,
         "Timeout 1500ms exceeded while waiting for the Playwright driver to answer BrowserType.launch"},
        {"stalls", "function answer(request) { for (;;) {} }\n", launch,
         "Timeout 1500ms exceeded while waiting for the Playwright driver to answer BrowserType.launch"},
        {"answers an id never sent", "function answer(request) { send({ id: request.id + 1000, result: {} }); }\n",
         launch_answered, "Playwright connection broken: the driver answered with an id no call has sent"},
        {"sends half a frame",
         "function answer(request) {\n"
         "  const whole = frame({ id: request.id, result: {} });\n"
         "  process.stdout.write(whole.subarray(0, whole.length / 2));\n"
         "}\n",
         launch, "Timeout 1500ms exceeded while waiting for the Playwright driver to answer BrowserType.launch"},
        {"answers with the id as a string", "function answer(request) { send({ id: String(request.id), result: {} }); }\n",
         launch_answered, "Playwright connection broken: the driver answered with an id that is not a number"},
        // A request larger than the pipe holds, to a driver that stopped reading.
        {"stops reading",
         "function answer(request) {\n"
         "  send({ guid: 'browser-type', method: '__create__',\n"
         "         params: { type: 'Browser', guid: 'browser', initializer: { version: '1' } } });\n"
         "  send({ id: request.id, result: { browser: { guid: 'browser' } } });\n"
         "  process.stdin.pause();\n"
         "}\n",
         [&](const playwright::Playwright& pw) {
             const playwright::Browser browser = launch_answered(pw);
             const QByteArray value(8 << 20, 'x');
             const fs::path state = scripts_.write(
                 "state.json",
                 R"({"cookies": [], "origins": [{"origin": "http://127.0.0.1", "localStorage": [{"name": "big", "value": ")" +
                     value + R"("}]}]})");
             browser.new_context({.storage_state = test_support::text_of(state)});
         },
         "Timeout 2000ms exceeded while waiting for the Playwright driver to answer Browser.newContext"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        playwright::SyncPlaywright scope;
        const playwright::Playwright pw =
            playwright::detail::start_scope(scope, command(std::string(kHandshake) + c.answer));
        playwright::detail::connection_of(pw)->set_call_deadlines({.margin = 1s, .without_timeout = 2s});
        EXPECT_TRUE(driver_marked_its_temp_folder());
        try {
            c.step(pw);
            ADD_FAILURE() << "the call must fail";
        } catch (const playwright::Error& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QString::fromUtf8(c.failure))) << e.what();
            EXPECT_EQ(e.name(), QString::fromUtf8(c.failure).startsWith("Timeout") ? "TimeoutError" : "TargetClosedError");
        }
        // Gone already: a close would have waited 120 s for it.
        EXPECT_TRUE(test_support::wait_until_no_process(marker(), 60s));
        EXPECT_THROW(launch(pw), playwright::TargetClosedError);
        scope.stop();
        EXPECT_FALSE(driver_marked_its_temp_folder());
    }
}

// A handshake that fails while the driver lives ends the start at once: the driver is killed
// without the grace a close gives it.
TEST_F(ScriptedDriverTest, AStartThatFailsKillsTheDriverAtOnce) {
    const struct {
        const char* name;
        const char* initialize;
        const char* failure;
    } cases[] = {
        {"names no Playwright object", "function initialize(request) { send({ id: request.id, result: {} }); }\n",
         "Playwright connection broken: the driver's initialize answer names no Playwright object"},
        {"answers with no JSON",
         "function initialize(request) {\n"
         "  const head = Buffer.alloc(4);\n"
         "  head.writeUInt32LE(8);\n"
         "  process.stdout.write(Buffer.concat([head, Buffer.from('{no json')]));\n"
         "}\n",
         "Playwright connection broken: the driver sent a message that is not a JSON object"},
        {"refuses", "function initialize(request) { send({ id: request.id, error: { error: { message: 'refused' } } }); }\n",
         "refused"},
        {"sends a frame longer than any",
         "function initialize(request) { process.stdout.write(Buffer.from([255, 255, 255, 255])); }\n",
         "Playwright connection broken: the driver sent a broken frame"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        playwright::SyncPlaywright scope;
        const playwright::detail::DriverCommand driver = command(std::string(c.initialize) + kNoAnswers);
        const auto started = Clock::now();
        try {
            playwright::detail::start_scope(scope, driver);
            ADD_FAILURE() << "the start must fail";
        } catch (const playwright::Error& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QString::fromUtf8(c.failure))) << e.what();
        }
        EXPECT_LT(Clock::now() - started, 60s) << "the start waited for the driver's grace";
        EXPECT_TRUE(test_support::wait_until_no_process(marker(), 60s));
        EXPECT_TRUE(fs::is_empty(temp_.path()));
    }
}

// A handshake left half-answered (a frame announced at 200 MB of which 1 KB comes) holds the
// start for the handshake's own deadline, not for the longer one of calls without a time-out.
TEST_F(ScriptedDriverTest, AHalfAnsweredHandshakeFailsAtItsDeadline) {
    const char* initialize =
        "function initialize(request) {\n"
        "  const head = Buffer.alloc(4);\n"
        "  head.writeUInt32LE(200 * 1024 * 1024);\n"
        "  process.stdout.write(Buffer.concat([head, Buffer.alloc(1024, 'x')]));\n"
        "}\n";
    playwright::SyncPlaywright scope;
    const auto started = Clock::now();
    try {
        playwright::detail::start_scope(scope, command(std::string(initialize) + kNoAnswers));
        ADD_FAILURE() << "the start must fail";
    } catch (const playwright::TimeoutError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            "Timeout 30000ms exceeded while waiting for the Playwright driver to answer initialize"))
            << e.what();
    }
    EXPECT_GE(Clock::now() - started, 30s);
    EXPECT_TRUE(test_support::wait_until_no_process(marker(), 60s));
}

// A browser that dies in the middle of a call can leave the driver without an answer for it:
// it closes and disposes the page and its context but never settles the call on the page's
// frame. That call fails at once, the connection stays, and an answer that comes late is
// ignored. The call's deadline is far away: missing the disposal would show as a time-out.
TEST_F(ScriptedDriverTest, ACallOnAClosedPageFailsWithoutItsAnswer) {
    const char* answers = R"JS(
let stalled;
function answer(request) {
  const create = (parent, type, guid, initializer) => send({ guid: parent, method: '__create__',
      params: { type, guid, initializer } });
  if (request.method === 'launch') {
    create('browser-type', 'Browser', 'browser', { version: '1' });
    send({ id: request.id, result: { browser: { guid: 'browser' } } });
  } else if (request.method === 'newContext') {
    create('browser', 'BrowserContext', 'context', {});
    send({ id: request.id, result: { context: { guid: 'context' } } });
  } else if (request.method === 'newPage') {
    create('context', 'Frame', 'frame', { url: 'about:blank' });
    create('context', 'Page', 'page', { mainFrame: { guid: 'frame' } });
    send({ guid: 'page', method: '__adopt__', params: { guid: 'frame' } });
    send({ id: request.id, result: { page: { guid: 'page' } } });
  } else if (request.method === 'goto') {
    stalled = request.id;
    send({ guid: 'page', method: 'close', params: {} });
    send({ guid: 'context', method: 'close', params: {} });
    send({ guid: 'context', method: '__dispose__', params: {} });
  } else {
    if (stalled !== undefined) send({ id: stalled, result: {} });
    send({ id: request.id, result: { answered: request.method } });
  }
}
)JS";
    playwright::SyncPlaywright scope;
    // The scripted driver outlives its stdin: the close at the end kills it after a second.
    const playwright::Playwright pw = playwright::detail::start_scope(scope, command(std::string(kHandshake) + answers, 1s));
    const playwright::Browser browser = pw.chromium().launch({.timeout = 100000});
    const playwright::Page page = browser.new_context().new_page();
    try {
        page.goto_("http://127.0.0.1:1/", {.timeout = 600000});
        ADD_FAILURE() << "goto must fail";
    } catch (const playwright::TargetClosedError& e) {
        EXPECT_STREQ(e.what(), "Target page, context or browser has been closed");
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected failure: " << e.what();
    }
    const auto connection = playwright::detail::connection_of(pw);
    EXPECT_FALSE(connection->is_closed());
    EXPECT_EQ(connection->find("page"), nullptr);
    EXPECT_EQ(connection->call("browser", "version").value("answered").toString(), "version")
        << "the late answer to goto is nobody's";
    scope.stop();
}

}  // namespace
