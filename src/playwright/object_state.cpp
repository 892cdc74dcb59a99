/*
 * Keeps and updates the client's per-object state. make_object_state picks a handler from the
 * driver's type name, and that handler's handle_event then applies each event sent to its object.
 * A frame tracks its URL and the set of load states reached, and a target tracks its closed and
 * crashed flags. client_keeps filters which types are tracked at all.
 */
#include "playwright/object_state.h"

#include <QJsonArray>

namespace playwright::detail {

FrameState::FrameState(const QJsonObject& initializer) : url_(initializer.value(QLatin1String("url")).toString()) {
    for (const QJsonValue& state : initializer.value(QLatin1String("loadStates")).toArray())
        load_states_.insert(state.toString());
}

void FrameState::handle_event(const QString& method, const QJsonObject& params) {
    // toString(url_) keeps the previous URL when the event carries no string url.
    if (method == QLatin1String("navigated")) url_ = params.value(QLatin1String("url")).toString(url_);
    if (method == QLatin1String("loadstate")) {
        // An event may both add and remove a state; the add runs first, so a state named in both
        // ends up removed.
        if (params.contains(QLatin1String("add"))) load_states_.insert(params.value(QLatin1String("add")).toString());
        if (params.contains(QLatin1String("remove"))) load_states_.remove(params.value(QLatin1String("remove")).toString());
    }
}

void TargetState::handle_event(const QString& method, const QJsonObject&) {
    if (method == QLatin1String("close")) closed_ = true;
    if (method == QLatin1String("crash")) crashed_ = true;
}

bool client_keeps(const QString& type) {
    return type != QLatin1String("Request") && type != QLatin1String("Response") && type != QLatin1String("ElementHandle") &&
           type != QLatin1String("JSHandle");
}

std::unique_ptr<EventHandler> make_object_state(const QString& type, const QJsonObject& initializer) {
    if (type == QLatin1String("Frame")) return std::make_unique<FrameState>(initializer);
    if (type == QLatin1String("Page")) return std::make_unique<TargetState>(initializer);
    // Of these the client reads nothing but their closing.
    if (type == QLatin1String("BrowserContext") || type == QLatin1String("Browser"))
        return std::make_unique<TargetState>(QJsonObject());
    if (type == QLatin1String("Playwright")) return std::make_unique<ObjectState>(initializer);
    // Any other type gets no handler.
    return nullptr;
}

}  // namespace playwright::detail
