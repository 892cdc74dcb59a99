#pragma once
// Ends an event loop once a widget has been painted: the benchmarks of the window time up to a
// first full paint.

#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QWidget>

// Ends `loop` once `widget` has been painted after it was armed.
class NextPaint : public QObject {
public:
    NextPaint(QWidget* widget, QEventLoop& loop) : loop_(loop) { widget->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            // Queued: the loop ends after this paint and the rest of the frame are done.
            QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QEventLoop& loop_;
};
