// Waiting for a load state happens in the client, as in the official clients: the driver tells
// each state a frame's document reaches (and each one a new document clears) through the
// frame's `loadstate` events, which the client pumps until the state is there.

#include "playwright/connection.h"
#include "playwright/object_state.h"
#include "playwright/playwright.h"

namespace playwright {

void Page::wait_for_load_state(const QString& state, const TimeoutOptions& options) const {
    static const QStringList kStates{QStringLiteral("load"), QStringLiteral("domcontentloaded"),
                                     QStringLiteral("networkidle"), QStringLiteral("commit")};
    if (!kStates.contains(state))
        throw Error(QStringLiteral("state: expected one of (load|domcontentloaded|networkidle|commit)"));
    const double timeout = options.timeout.value_or(kDefaultTimeout);
    std::optional<detail::Clock::time_point> deadline;
    if (const auto allowed = detail::timeout_duration(timeout)) deadline = detail::Clock::now() + *allowed;

    bool closed = false;
    const auto reached = [&] {
        const auto* page = connection_->handler_of<detail::TargetState>(guid_);
        const auto* frame = connection_->handler_of<detail::FrameState>(main_frame_guid_);
        closed = !page || !frame || page->closed();
        return closed || frame->has_load_state(state);
    };
    if (!connection_->pump_until(reached, deadline))
        throw TimeoutError(QStringLiteral("Timeout %1ms exceeded while waiting for the load state \"%2\".")
                               .arg(QString::number(timeout), state));
    if (closed) throw TargetClosedError(QStringLiteral("Target page, context or browser has been closed"));
}

}  // namespace playwright
