// The file chooser a page opens: Page::expect_file_chooser() and FileChooser.

#include "playwright/connection.h"
#include "playwright/object_state.h"
#include "playwright/playwright.h"

#include <QJsonArray>

#include <deque>
#include <filesystem>

namespace playwright {
namespace {

using detail::Connection;

const QString kFileChooser = QStringLiteral("fileChooser");

// The page's file choosers while one expect_file_chooser() waits. The driver sends them only
// while the page has a subscription (and a headed browser opens its own dialog without one):
// the first listener turns it on, the last one to go turns it off again.
class FileChooserSubscription {
public:
    FileChooserSubscription(Connection& connection, QString page) : connection_(connection), page_(std::move(page)) {
        const bool first = connection_.listener_count(page_, kFileChooser) == 0;
        listening_ = connection_.subscribe(page_, kFileChooser, [this](const QJsonObject& params) {
            const QString element =
                params.value(QLatin1String("element")).toObject().value(QLatin1String("guid")).toString();
            if (!element.isEmpty()) elements_.push_back(element);
        });
        if (first) update(true);
    }

    ~FileChooserSubscription() {
        listening_.reset();
        if (!connection_.find(page_) || connection_.listener_count(page_, kFileChooser) > 0) return;
        try {
            update(false);
        } catch (...) {
            // The page or the connection is gone; nothing left to unsubscribe.
        }
    }

    FileChooserSubscription(const FileChooserSubscription&) = delete;
    FileChooserSubscription& operator=(const FileChooserSubscription&) = delete;

    // The element of the next chooser the page opened, if one came.
    std::optional<QString> take() {
        if (elements_.empty()) return std::nullopt;
        QString element = std::move(elements_.front());
        elements_.pop_front();
        return element;
    }

private:
    void update(bool enabled) {
        connection_.call(page_, QStringLiteral("updateSubscription"),
                         {{QStringLiteral("event"), kFileChooser}, {QStringLiteral("enabled"), enabled}});
    }

    Connection& connection_;
    QString page_;
    std::deque<QString> elements_;
    detail::EventSubscription listening_;
};

}  // namespace

FileChooser Page::expect_file_chooser(const std::function<void()>& action, const ExpectFileChooserOptions& options) const {
    const double timeout = options.timeout.value_or(kDefaultTimeout);
    std::optional<detail::Clock::time_point> deadline;
    if (const auto allowed = detail::timeout_duration(timeout)) deadline = detail::Clock::now() + *allowed;
    const auto page_state = [this] { return connection_->handler_of<detail::TargetState>(guid_); };
    if (!page_state() || page_state()->closed())
        throw TargetClosedError(QStringLiteral("Target page, context or browser has been closed"));

    FileChooserSubscription choosers(*connection_, guid_);
    action();
    std::optional<QString> element;
    const bool arrived = connection_->pump_until(
        [&] {
            const detail::TargetState* page = page_state();
            if (!page || page->closed() || page->crashed()) return true;
            element = choosers.take();
            return element.has_value();
        },
        deadline);
    if (!arrived)
        throw TimeoutError(
            QStringLiteral("Timeout %1ms exceeded while waiting for event \"filechooser\"").arg(timeout, 0, 'g', 15));
    if (!element) {
        const detail::TargetState* page = page_state();
        if (page && page->crashed()) throw Error(QStringLiteral("Page crashed"));
        throw TargetClosedError(QStringLiteral("Target page, context or browser has been closed"));
    }
    return FileChooser(connection_, *element);
}

void FileChooser::set_files(const QString& path, const ActionOptions& options) const {
    const QString absolute = QString::fromStdU16String(
        std::filesystem::absolute(std::filesystem::path(path.toStdU16String())).lexically_normal().u16string());
    send(QStringLiteral("setInputFiles"), {{QStringLiteral("localPaths"), QJsonArray{absolute}},
                                           {QStringLiteral("timeout"), options.timeout.value_or(kDefaultTimeout)}});
}

}  // namespace playwright
