#include "frame_callbacks.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>

namespace quorrel::core {

namespace {

constexpr std::chrono::milliseconds kFrameWaitLimit{250};

QWidget *nearestWidget(QObject *object)
{
    for (QObject *candidate = object; candidate; candidate = candidate->parent()) {
        if (auto *widget = qobject_cast<QWidget *>(candidate))
            return widget;
    }
    return nullptr;
}

// Waits on the top-level widget for its next repaint, then hands over to the event loop so the
// callback runs after the frame is complete, not in the middle of it. Deletes itself; a window
// that goes away first counts as a frame that will not come.
class FrameWaiter final : public QObject
{
public:
    FrameWaiter(QWidget *window, QObject *context, std::function<void()> callback)
        : m_window(window)
        , m_context(context)
        , m_callback(std::move(callback))
    {
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, this, &FrameWaiter::finishLater);
        connect(context, &QObject::destroyed, this, &QObject::deleteLater);
        // A window that stopped painting (updates disabled, gone off screen meanwhile) must not
        // keep the callback forever.
        QTimer::singleShot(kFrameWaitLimit, this, &FrameWaiter::finishLater);
        window->update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::UpdateRequest:
        case QEvent::Hide:
            finishLater();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void finishLater()
    {
        if (m_finishing)
            return;
        m_finishing = true;
        if (m_window)
            m_window->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            if (m_context)
                m_callback();
            deleteLater();
        });
    }

    QPointer<QWidget> m_window;
    QPointer<QObject> m_context;
    std::function<void()> m_callback;
    bool m_finishing = false;
};

} // namespace

void afterNextFrame(QObject *context, std::function<void()> callback)
{
    if (!context || !callback)
        return;
    QWidget *widget = nearestWidget(context);
    QWidget *window = widget ? widget->window() : nullptr;
    const bool onScreen = window && window->isVisible() && window->windowHandle() &&
                          window->windowHandle()->isExposed();
    if (!onScreen) {
        QTimer::singleShot(0, context, std::move(callback));
        return;
    }
    new FrameWaiter(window, context, std::move(callback));
}

} // namespace quorrel::core
