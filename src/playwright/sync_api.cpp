/*
 * Implements the blocking client objects on one shared Connection. Each Handle pairs that
 * connection with a guid and turns each method into one driver call, while Page and Locator send
 * most calls to the main frame's guid. SyncPlaywright owns the connection's lifetime: start
 * creates and initializes it and returns the root Playwright object, and stop closes it. Browser
 * types, browsers, contexts and pages are named by guids taken from the driver's answers or from
 * the initializers kept in the connection's object states.
 */
#include "playwright/playwright.h"

#include "playwright/connection.h"
#include "playwright/driver_location.h"
#include "playwright/driver_transport.h"
#include "playwright/object_state.h"
#include "playwright/private_file.h"
#include "playwright/selectors.h"
#include "platform/error_text.h"
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <filesystem>

namespace playwright {
namespace {

using detail::Connection;

// A missing or non-object value gives an empty guid, which launch, new_context and new_page refuse
// through throw_missing.
QString guid_of(const QJsonValue& value) { return value.toObject().value(QLatin1String("guid")).toString(); }

double or_default(const std::optional<double>& timeout, double fallback) { return timeout.value_or(fallback); }

[[noreturn]] void throw_missing(const QString& what) {
    throw Error(QStringLiteral("Playwright connection broken: the driver's answer names no %1").arg(what));
}

}  // namespace

std::shared_ptr<detail::Connection> detail::connection_of(const Handle& handle) { return handle.connection_; }

QJsonObject Handle::send(const QString& method, const QJsonObject& params) const {
    // A handle without a connection throws here instead of dereferencing null.
    if (!connection_) throw Error(QStringLiteral("The Playwright object is not bound to a connection"));
    return connection_->call(guid_, method, params);
}

// --- Playwright, BrowserType, Browser, BrowserContext -------------------------------------

BrowserType Playwright::chromium() const {
    // The root object's initializer names the chromium BrowserType; if the connection no longer
    // tracks the root guid, the connection is treated as closed.
    const auto* object = connection_ ? connection_->handler_of<detail::ObjectState>(guid_) : nullptr;
    if (!object) throw TargetClosedError(QStringLiteral("Playwright connection closed"));
    return BrowserType(connection_, guid_of(object->initializer().value(QLatin1String("chromium"))));
}

Browser BrowserType::launch(const LaunchOptions& options) const {
    const QJsonObject result =
        send(QStringLiteral("launch"), {{QStringLiteral("headless"), options.headless},
                                        {QStringLiteral("timeout"), or_default(options.timeout, kDefaultLaunchTimeout)}});
    const QString browser = guid_of(result.value(QLatin1String("browser")));
    if (browser.isEmpty()) throw_missing(QStringLiteral("browser"));
    return Browser(connection_, browser);
}

BrowserContext Browser::new_context(const NewContextOptions& options) const {
    QJsonObject params;
    if (options.storage_state) {
        // The driver takes the state itself, not a path.
        const QString& path = *options.storage_state;
        std::string bytes;
        try {
            // kMaxStorageStateBytes is passed along to read_regular_file, and any filesystem_error
            // it throws is reworded with the path and the platform's error text.
            bytes = platform::read_regular_file(std::filesystem::path(path.toStdU16String()), kMaxStorageStateBytes);
        } catch (const std::filesystem::filesystem_error& error) {
            throw Error(QStringLiteral("Error reading storage state from %1:\n%2")
                            .arg(path, QString::fromStdString(platform::error_message(error.code()))));
        }
        QJsonParseError parse_error{};
        // fromRawData borrows the memory of bytes without copying, and bytes stays alive for the
        // whole parse.
        const QJsonDocument document = QJsonDocument::fromJson(
            QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())), &parse_error);
        // Broken JSON and valid JSON that is not an object are both refused, each with its own
        // text; a file holding [] gets "the file does not hold a JSON object".
        if (parse_error.error != QJsonParseError::NoError || !document.isObject())
            throw Error(QStringLiteral("Error reading storage state from %1:\n%2")
                            .arg(path, parse_error.error != QJsonParseError::NoError
                                           ? parse_error.errorString()
                                           : QStringLiteral("the file does not hold a JSON object")));
        params.insert(QStringLiteral("storageState"), document.object());
    }
    const QJsonObject result = send(QStringLiteral("newContext"), params);
    const QString context = guid_of(result.value(QLatin1String("context")));
    if (context.isEmpty()) throw_missing(QStringLiteral("context"));
    return BrowserContext(connection_, context);
}

void Browser::close() const {
    // Nothing is sent when the connection no longer tracks the browser or marks it closed, so a
    // second close is a no-op.
    const auto* object = connection_ ? connection_->handler_of<detail::TargetState>(guid_) : nullptr;
    if (!object || object->closed()) return;
    try {
        send(QStringLiteral("close"));
    } catch (const TargetClosedError&) {
        // Already gone: closing it is done.
    }
}

Page BrowserContext::new_page() const {
    const QJsonObject result = send(QStringLiteral("newPage"));
    const QString page = guid_of(result.value(QLatin1String("page")));
    // The page must already be registered on the connection, because Page's constructor reads its
    // main frame from that object's initializer.
    if (page.isEmpty() || !connection_->find(page)) throw_missing(QStringLiteral("page"));
    return Page(connection_, page);
}

QJsonObject BrowserContext::storage_state(const StorageStateOptions& options) const {
    const QJsonObject state = send(QStringLiteral("storageState"));
    // The state is written as indented JSON with owner-only permissions after the driver returns
    // it; if the write fails, the call throws even though the state was fetched.
    if (options.path) detail::write_private_file(*options.path, QJsonDocument(state).toJson(QJsonDocument::Indented));
    return state;
}

void BrowserContext::close() const {
    const auto* object = connection_ ? connection_->handler_of<detail::TargetState>(guid_) : nullptr;
    if (!object || object->closed()) return;
    // Unlike Browser::close, a TargetClosedError raised here reaches the caller.
    send(QStringLiteral("close"));
}

// --- Page ---------------------------------------------------------------------------------

Page::Page(std::shared_ptr<detail::Connection> connection, QString guid) : Handle(std::move(connection), std::move(guid)) {
    // goto_, url, content, locator and get_by_role all address this frame rather than the page, so
    // the guid is required up front.
    const auto* object = connection_->handler_of<detail::ObjectState>(guid_);
    main_frame_guid_ = object ? guid_of(object->initializer().value(QLatin1String("mainFrame"))) : QString();
    if (main_frame_guid_.isEmpty()) throw_missing(QStringLiteral("main frame"));
}

void Page::goto_(const QString& url, const GotoOptions& options) const {
    // The call goes straight to the main frame's guid, because send always uses the handle's own
    // guid.
    connection_->call(
        main_frame_guid_, QStringLiteral("goto"),
        {{QStringLiteral("url"), url}, {QStringLiteral("timeout"), or_default(options.timeout, kDefaultTimeout)}});
}

QString Page::url() const {
    const auto* frame = connection_->handler_of<detail::FrameState>(main_frame_guid_);
    // The URL comes from the frame state the connection keeps, with no driver round trip; a frame
    // that is not tracked gives an empty string.
    return frame ? frame->url() : QString();
}

Locator Page::locator(const QString& selector, const LocatorOptions& options) const {
    return Locator(connection_, main_frame_guid_,
                   options.has_text ? detail::with_has_text(selector, *options.has_text) : selector);
}

Locator Page::get_by_role(const QString& role, const GetByRoleOptions& options) const {
    return Locator(connection_, main_frame_guid_,
                   detail::role_selector(role, options.name ? &*options.name : nullptr, false));
}

Keyboard Page::keyboard() const { return Keyboard(*this); }

// Only the connection and the page guid are copied, so key presses go to the page itself rather
// than to its main frame.
Keyboard::Keyboard(const Page& page) : connection_(page.connection_), page_guid_(page.guid_) {}

void Keyboard::press(const QString& key) const {
    connection_->call(page_guid_, QStringLiteral("keyboardPress"), {{QStringLiteral("key"), key}});
}

QByteArray Page::screenshot(const ScreenshotOptions& options) const {
    const QJsonObject result =
        send(QStringLiteral("screenshot"), {{QStringLiteral("timeout"), or_default(options.timeout, kDefaultTimeout)},
                                            {QStringLiteral("fullPage"), options.full_page},
                                            {QStringLiteral("type"), QStringLiteral("png")}});
    // The driver sends the PNG as base64 text. If a path is given, the decoded bytes are written
    // there with ordinary permissions.
    const QByteArray png = QByteArray::fromBase64(result.value(QLatin1String("binary")).toString().toLatin1());
    if (options.path) detail::write_file(*options.path, png);
    return png;
}

QString Page::content() const {
    return connection_->call(main_frame_guid_, QStringLiteral("content")).value(QLatin1String("value")).toString();
}

// --- Locator ------------------------------------------------------------------------------

QJsonObject Locator::frame_call(const QString& method, QJsonObject params) const {
    // These keys are inserted last, so they override any same-named keys in params. strict is
    // always true, which in Playwright makes an action fail when the selector matches more than
    // one element.
    params.insert(QStringLiteral("selector"), selector_);
    params.insert(QStringLiteral("strict"), true);
    return connection_->call(frame_guid_, method, params);
}

// Each of these appends a step to the selector chain; nth=-1 counts from the end.
Locator Locator::first() const { return Locator(connection_, frame_guid_, selector_ + QStringLiteral(" >> nth=0")); }
Locator Locator::last() const { return Locator(connection_, frame_guid_, selector_ + QStringLiteral(" >> nth=-1")); }
Locator Locator::nth(int index) const {
    return Locator(connection_, frame_guid_, selector_ + QStringLiteral(" >> nth=") + QString::number(index));
}
Locator Locator::locator(const QString& selector) const {
    return Locator(connection_, frame_guid_, selector_ + QStringLiteral(" >> ") + selector);
}

int Locator::count() const {
    // queryCount bypasses frame_call, so no strict flag is sent and several matches are counted
    // rather than refused.
    return connection_->call(frame_guid_, QStringLiteral("queryCount"), {{QStringLiteral("selector"), selector_}})
        .value(QLatin1String("value"))
        .toInt();
}

void Locator::click(const ActionOptions& options) const {
    frame_call(QStringLiteral("click"), {{QStringLiteral("timeout"), or_default(options.timeout, kDefaultTimeout)}});
}

void Locator::fill(const QString& value, const ActionOptions& options) const {
    frame_call(QStringLiteral("fill"), {{QStringLiteral("value"), value},
                                        {QStringLiteral("timeout"), or_default(options.timeout, kDefaultTimeout)}});
}

void Locator::check(const ActionOptions& options) const {
    frame_call(QStringLiteral("check"), {{QStringLiteral("timeout"), or_default(options.timeout, kDefaultTimeout)}});
}

void Locator::uncheck(const ActionOptions& options) const {
    frame_call(QStringLiteral("uncheck"), {{QStringLiteral("timeout"), or_default(options.timeout, kDefaultTimeout)}});
}

bool Locator::is_checked(const ActionOptions& options) const {
    return frame_call(QStringLiteral("isChecked"),
                      {{QStringLiteral("timeout"), or_default(options.timeout, kDefaultTimeout)}})
        .value(QLatin1String("value"))
        .toBool();
}

bool Locator::is_visible() const {
    // isVisible is sent without a timeout, unlike the other queries here.
    return frame_call(QStringLiteral("isVisible"), {}).value(QLatin1String("value")).toBool();
}

std::optional<QString> Locator::get_attribute(const QString& name, const ActionOptions& options) const {
    const QJsonObject result = frame_call(
        QStringLiteral("getAttribute"),
        {{QStringLiteral("name"), name}, {QStringLiteral("timeout"), or_default(options.timeout, kDefaultTimeout)}});
    const QJsonValue value = result.value(QLatin1String("value"));
    // A missing attribute comes back as a non-string value and becomes nullopt, while an empty
    // attribute stays an empty string.
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

void Locator::select_option(const SelectOptionOptions& options) const {
    // Each call sends exactly one option, picked by its value.
    frame_call(QStringLiteral("selectOption"),
               {{QStringLiteral("options"), QJsonArray{QJsonObject{{QStringLiteral("value"), options.value}}}},
                {QStringLiteral("timeout"), or_default(options.timeout, kDefaultTimeout)}});
}

// --- SyncPlaywright -----------------------------------------------------------------------

SyncPlaywright::SyncPlaywright() = default;
SyncPlaywright::~SyncPlaywright() { stop(); }
SyncPlaywright::SyncPlaywright(SyncPlaywright&&) noexcept = default;
// This scope's own connection is stopped before the other's is taken, so no driver is left without
// an owner. The moved-from scope is left empty.
SyncPlaywright& SyncPlaywright::operator=(SyncPlaywright&& other) noexcept {
    if (this != &other) {
        stop();
        connection_ = std::move(other.connection_);
    }
    return *this;
}

Playwright SyncPlaywright::start() {
    if (connection_) throw Error(QStringLiteral("The Playwright scope has been started already"));
    const std::filesystem::path cli = driver_cli();
    std::error_code ec;
    // The driver script is checked before any process starts, so a missing install fails with its
    // path rather than as a broken connection.
    if (!std::filesystem::is_regular_file(cli, ec))
        throw Error(QStringLiteral("The Playwright driver is missing: %1").arg(QString::fromStdU16String(cli.u16string())));
    return start(detail::DriverCommand{node_executable(), cli});
}

Playwright SyncPlaywright::start(const detail::DriverCommand& command) {
    if (connection_) throw Error(QStringLiteral("The Playwright scope has been started already"));
    connection_ = std::make_shared<detail::Connection>(std::make_unique<detail::DriverTransport>(command),
                                                       detail::make_object_state, detail::client_keeps);
    try {
        // If initialize fails, the connection is torn down before rethrowing, so the scope can be
        // started again.
        const QString guid = connection_->initialize();
        return Playwright(connection_, guid);
    } catch (...) {
        // Nothing is launched yet, so there is nothing for the driver to close: it goes at once.
        connection_->kill();
        connection_.reset();
        throw;
    }
}

Playwright detail::start_scope(SyncPlaywright& scope, const DriverCommand& command) { return scope.start(command); }

void SyncPlaywright::stop() noexcept {
    // A second stop finds no connection and does nothing.
    if (!connection_) return;
    try {
        // Errors from close are swallowed because stop is noexcept and runs from the destructor;
        // the connection is dropped either way.
        connection_->close();
    } catch (...) {
    }
    connection_.reset();
}

}  // namespace playwright
