#pragma once
// What the client keeps of the driver's objects between calls, each object updating its own
// state from the events the driver sends to it: the initializer of the objects whose
// initializer the client reads, a frame's current URL, and whether a page, context or browser
// has closed (or a page crashed).

#include "playwright/connection.h"

#include <QJsonObject>
#include <QSet>
#include <QString>

#include <memory>

namespace playwright::detail {

// Playwright (its BrowserType guids) and the base of the others that keep their initializer.
class ObjectState : public EventHandler {
public:
    explicit ObjectState(QJsonObject initializer) : initializer_(std::move(initializer)) {}
    const QJsonObject& initializer() const { return initializer_; }
    void handle_event(const QString&, const QJsonObject&) override {}

private:
    QJsonObject initializer_;
};

// A frame's URL (the initializer's, then that of each `navigated` event) and the load states
// its current document has reached (the initializer's, then each `loadstate` event's).
class FrameState : public EventHandler {
public:
    explicit FrameState(const QJsonObject& initializer);
    const QString& url() const { return url_; }
    bool has_load_state(const QString& state) const { return load_states_.contains(state); }
    void handle_event(const QString& method, const QJsonObject& params) override;

private:
    QString url_;
    QSet<QString> load_states_;
};

// A page (its initializer names its main frame), a browser context or a browser.
class TargetState : public ObjectState {
public:
    using ObjectState::ObjectState;
    bool closed() const { return closed_; }
    bool crashed() const { return crashed_; }
    void handle_event(const QString& method, const QJsonObject& params) override;

private:
    bool closed_ = false;
    bool crashed_ = false;
};

// The handler factory of the client's connections.
std::unique_ptr<EventHandler> make_object_state(const QString& type, const QJsonObject& initializer);

// The type filter of the client's connections. Left out are the objects a page brings by the
// dozen and the client never reads: the requests and responses of every navigation and the
// handles to elements (the file chooser's input), which the driver keeps as long as their
// page lives. Calls still reach a handle by its guid.
bool client_keeps(const QString& type);

}  // namespace playwright::detail
