#pragma once
// A blocking client of the Playwright driver, shaped after the official Python sync API:
// the same names (in C++ spelling), the same defaults and the same meaning, so that code
// written against it reads like code written against the official clients.
//
//   playwright::SyncPlaywright scope = playwright::sync_playwright();
//   playwright::Playwright p = scope.start();
//   playwright::Browser browser = p.chromium().launch({.headless = true});
//   playwright::BrowserContext context = browser.new_context({.storage_state = path});
//   playwright::Page page = context.new_page();
//   page.goto_(url);
//   page.get_by_role("button", {.name = "Upload"}).click();
//   playwright::expect(page.locator("#done")).to_be_visible({.timeout = 60000});
//
// Handles are cheap copyable values that share their connection. Everything runs on the
// calling thread, which blocks while the driver works (no Qt event loop is needed); one
// scope is used from one thread. Time-outs are in milliseconds; where none is given the
// defaults are those of the official clients: 30000 for actions and navigation, 5000 for
// assertions, 180000 for launching a browser. Every locator action is strict: it fails when
// the locator matches more than one element.
//
// A time-out of 0 means no time-out, as in the official clients.
//
// The client does not rely on the driver's time-outs alone, which only work while the driver
// runs: every call also has a deadline of the client's own (its time-out plus a margin, or a
// bounded default for the calls that carry none). A driver that misses it is taken for hung:
// the call fails with TimeoutError, the driver is killed, and every later call of the scope
// fails at once with TargetClosedError.
//
// Errors: playwright::Error (TimeoutError, TargetClosedError) with what() = the driver's
// message followed by its call log; playwright::AssertionError for a failed expect(...).

#include "playwright/errors.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace playwright {

class Handle;
class Playwright;
class SyncPlaywright;

namespace detail {
class Connection;
struct DriverCommand;
// The connection behind a handle, for the client's own tests.
std::shared_ptr<Connection> connection_of(const Handle& handle);
// SyncPlaywright::start() with another driver command, for the client's own tests.
Playwright start_scope(SyncPlaywright& scope, const DriverCommand& command);
}  // namespace detail

inline constexpr double kDefaultTimeout = 30000;
inline constexpr double kDefaultAssertionTimeout = 5000;
inline constexpr double kDefaultLaunchTimeout = 180000;

struct LaunchOptions {
    bool headless = true;
    std::optional<double> timeout;
};

struct NewContextOptions {
    // Path of a storage-state file (cookies and local storage) to start from; the client
    // reads and parses it. Only a regular file of at most kMaxStorageStateBytes is read: a
    // pipe would block the call, a device never ends.
    std::optional<QString> storage_state;
};

// A storage state is a few KB; a file far larger than that is none.
inline constexpr std::uintmax_t kMaxStorageStateBytes = std::uintmax_t{64} << 20;

struct StorageStateOptions {
    // When given, the state is also written there: owner-only (0600), replaced in one step.
    std::optional<QString> path;
};

// The named argument `timeout` alone (milliseconds; unset: the default of the call's kind).
struct TimeoutOptions {
    std::optional<double> timeout;
};
using GotoOptions = TimeoutOptions;
using ActionOptions = TimeoutOptions;
using ExpectFileChooserOptions = TimeoutOptions;
using AssertionOptions = TimeoutOptions;

struct LocatorOptions {
    // Keeps elements whose text contains this text, ignoring case.
    std::optional<QString> has_text;
};

struct GetByRoleOptions {
    // Accessible name: contained, ignoring case.
    std::optional<QString> name;
};

struct SelectOptionOptions {
    // The option whose value attribute is exactly this text.
    QString value;
    std::optional<double> timeout;
};

struct WaitForFunctionOptions {
    std::optional<double> timeout;
    // Milliseconds between two tries; unset: before every animation frame.
    std::optional<double> polling_interval;
};

struct ScreenshotOptions {
    std::optional<QString> path;  // when given, the PNG is also written there
    bool full_page = false;
    std::optional<double> timeout;
};

class Locator;
class Page;

// "No argument" for an evaluation: the function is called with `undefined`.
inline const QJsonValue kNoArgument{QJsonValue::Undefined};

// A remote object: its connection and guid.
class Handle {
public:
    const QString& guid() const { return guid_; }

protected:
    Handle() = default;
    Handle(std::shared_ptr<detail::Connection> connection, QString guid)
        : connection_(std::move(connection)), guid_(std::move(guid)) {}
    QJsonObject send(const QString& method, const QJsonObject& params = {}) const;

    std::shared_ptr<detail::Connection> connection_;
    QString guid_;
    friend std::shared_ptr<detail::Connection> detail::connection_of(const Handle& handle);
};

class FileChooser : public Handle {
public:
    // Sets the chooser's input to the one file (made absolute).
    void set_files(const QString& path, const ActionOptions& options = {}) const;

private:
    using Handle::Handle;
    friend class Page;
};

// A value that lives in the page (what wait_for_function answered). The page keeps it until
// it is disposed of or the page navigates.
class JSHandle : public Handle {
public:
    // The value as JSON (see detail::parse_serialized_value); Error for what JSON cannot hold.
    QJsonValue json_value() const;
    void dispose() const;

private:
    using Handle::Handle;
    friend class Page;
};

class Keyboard {
public:
    void press(const QString& key) const;

private:
    explicit Keyboard(const Page& page);
    std::shared_ptr<detail::Connection> connection_;
    QString page_guid_;
    friend class Page;
};

class Locator {
public:
    Locator first() const;
    Locator last() const;
    Locator nth(int index) const;
    // Chains a selector (CSS by default) inside this locator's matches.
    Locator locator(const QString& selector) const;

    // Number of matches now, without waiting.
    int count() const;
    void click(const ActionOptions& options = {}) const;
    void fill(const QString& value, const ActionOptions& options = {}) const;
    void check(const ActionOptions& options = {}) const;
    void uncheck(const ActionOptions& options = {}) const;
    bool is_checked(const ActionOptions& options = {}) const;
    // Whether it is visible now, without waiting (false when nothing matches).
    bool is_visible() const;
    // The attribute's value; nullopt when the element has no such attribute.
    std::optional<QString> get_attribute(const QString& name, const ActionOptions& options = {}) const;
    void select_option(const SelectOptionOptions& options) const;
    // Calls the function `expression` in the page with the array of every element that
    // matches now (none: an empty array, no waiting) and `arg`; answers its JSON value.
    QJsonValue evaluate_all(const QString& expression, const QJsonValue& arg = kNoArgument) const;

    const QString& selector() const { return selector_; }

private:
    Locator(std::shared_ptr<detail::Connection> connection, QString frame_guid, QString selector)
        : connection_(std::move(connection)), frame_guid_(std::move(frame_guid)), selector_(std::move(selector)) {}
    QJsonObject frame_call(const QString& method, QJsonObject params) const;

    std::shared_ptr<detail::Connection> connection_;
    QString frame_guid_;
    QString selector_;
    friend class Page;
    friend class LocatorAssertions;
};

class Page : public Handle {
public:
    // Navigates the main frame; answers once the page has loaded.
    void goto_(const QString& url, const GotoOptions& options = {}) const;
    // The main frame's current URL, kept up to date from navigation events.
    QString url() const;
    Locator locator(const QString& selector, const LocatorOptions& options = {}) const;
    Locator get_by_role(const QString& role, const GetByRoleOptions& options = {}) const;
    Keyboard keyboard() const;
    // Runs `action` and returns the file chooser that the page opens meanwhile (or right
    // after); TimeoutError when none opens within the time-out, counted from the call.
    FileChooser expect_file_chooser(const std::function<void()>& action, const ExpectFileChooserOptions& options = {}) const;
    QByteArray screenshot(const ScreenshotOptions& options = {}) const;
    QString content() const;
    // The JSON value of `expression` in the main frame (a function is called with `arg`).
    QJsonValue evaluate(const QString& expression, const QJsonValue& arg = kNoArgument) const;
    // Tries `expression` (a function is called with `arg`) in the main frame until it answers
    // a truthy value, across navigations, and hands back that value; TimeoutError when none
    // comes in time (default 30000).
    JSHandle wait_for_function(const QString& expression, const QJsonValue& arg = kNoArgument,
                               const WaitForFunctionOptions& options = {}) const;
    // Returns once the main frame's current document has reached `state` ("load",
    // "domcontentloaded", "networkidle" or "commit"; at once when it has already); the driver's
    // load-state events tell. TimeoutError when it does not come in time (default 30000),
    // TargetClosedError when the page closes first. "networkidle" is reached once no request
    // has been open for 500 ms, and stays reached until the next document.
    void wait_for_load_state(const QString& state = QStringLiteral("load"), const TimeoutOptions& options = {}) const;

private:
    Page(std::shared_ptr<detail::Connection> connection, QString guid);
    QString main_frame_guid_;
    friend class BrowserContext;
    friend class Keyboard;
};

class BrowserContext : public Handle {
public:
    Page new_page() const;
    QJsonObject storage_state(const StorageStateOptions& options = {}) const;
    void close() const;

private:
    using Handle::Handle;
    friend class Browser;
};

class Browser : public Handle {
public:
    BrowserContext new_context(const NewContextOptions& options = {}) const;
    void close() const;

private:
    using Handle::Handle;
    friend class BrowserType;
};

class BrowserType : public Handle {
public:
    Browser launch(const LaunchOptions& options = {}) const;

private:
    using Handle::Handle;
    friend class Playwright;
};

class Playwright : public Handle {
public:
    BrowserType chromium() const;

private:
    using Handle::Handle;
    friend class SyncPlaywright;
};

class LocatorAssertions {
public:
    explicit LocatorAssertions(Locator locator) : locator_(std::move(locator)) {}

    void to_be_visible(const AssertionOptions& options = {}) const;
    void to_be_hidden(const AssertionOptions& options = {}) const;
    // The element's text contains `expected` (white space normalised).
    void to_contain_text(const QString& expected, const AssertionOptions& options = {}) const;

private:
    void expect_impl(const QString& expression, const QJsonObject& extra, const std::optional<QString>& expected,
                     const QString& message, const AssertionOptions& options) const;
    Locator locator_;
};

inline LocatorAssertions expect(const Locator& locator) { return LocatorAssertions(locator); }

// The scope of one driver connection. start() launches the driver
// (node <executable's folder>/playwright/driver/package/cli.js run-driver, with
// PLAYWRIGHT_BROWSERS_PATH inherited) and hands out the Playwright object; a start that fails
// kills the driver at once. The driver gets a temporary folder of its own (TMPDIR; TEMP and
// TMP on Windows) inside one the client creates, where Chromium keeps its profile and
// artifacts. stop(), also run by the destructor, closes the connection: the driver's stdin is
// closed so that it closes its browsers, then after a bounded wait (none when the connection
// is broken already) it is killed and reaped, and the temporary folder is removed with
// whatever is in it. Handles used after that fail with TargetClosedError.
class SyncPlaywright {
public:
    SyncPlaywright();
    ~SyncPlaywright();
    SyncPlaywright(SyncPlaywright&&) noexcept;
    SyncPlaywright& operator=(SyncPlaywright&&) noexcept;

    Playwright start();
    void stop() noexcept;

private:
    Playwright start(const detail::DriverCommand& command);
    friend Playwright detail::start_scope(SyncPlaywright& scope, const detail::DriverCommand& command);
    std::shared_ptr<detail::Connection> connection_;
};

inline SyncPlaywright sync_playwright() { return SyncPlaywright(); }

}  // namespace playwright
