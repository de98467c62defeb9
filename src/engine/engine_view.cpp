#include "engine_view.h"

#include <QApplication>
#include <QChildEvent>
#include <QImage>
#include <QLayout>
#include <QMetaObject>
#include <QWindow>

#include <utility>

namespace quorrel::engine {

EngineView::EngineView(std::function<void()> onFrame)
    : m_onFrame(std::move(onFrame))
{
    setObjectName(QStringLiteral("qengine-view"));
}

EngineView::~EngineView()
{
    setFrameWanted(false);
}

void EngineView::requestFrame()
{
    if (std::exchange(m_frameQueued, true))
        return;
    QMetaObject::invokeMethod(
        this, [this] { produceFrame(); }, Qt::QueuedConnection);
}

void EngineView::setFrameWanted(bool wanted)
{
    if (std::exchange(m_frameWanted, wanted) == wanted)
        return;
    // Watching every paint of the process costs a little on each event, so only while someone
    // waits for a frame.
    if (wanted)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool EngineView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        // The child is still being constructed here; it is laid out and drawn on the next turn.
        if (static_cast<QChildEvent *>(event)->child()->isWidgetType())
            requestFrame();
        break;
    case QEvent::ChildPolished:
        fillWithChildren();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void EngineView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fillWithChildren();
}

bool EngineView::eventFilter(QObject *watched, QEvent *event)
{
    // A paint of one of the view's widgets, or the window's request to bring its backing store
    // up to date (Qt skips the paints when opaque children cover what changed).
    const QEvent::Type type = event->type();
    if ((type != QEvent::Paint && type != QEvent::UpdateRequest) || m_rendering ||
        m_frameDoneQueued || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    const bool ours =
        type == QEvent::Paint ? (widget == this || isAncestorOf(widget)) : widget == window();
    if (ours && isOnScreen()) {
        // The frame is still being drawn; it is done once it has been flushed.
        m_frameDoneQueued = true;
        QMetaObject::invokeMethod(
            this, [this] { frameDone(); }, Qt::QueuedConnection);
    }
    return false;
}

void EngineView::produceFrame()
{
    m_frameQueued = false;
    fillWithChildren();
    if (isOnScreen()) {
        // The window draws it; the event filter sees that happen.
        update();
        return;
    }
    renderOffScreen();
    frameDone();
}

void EngineView::renderOffScreen()
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty())
        return;
    // The image is the frame; nobody looks at it, so it is not kept.
    QImage frame(pixels, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    m_rendering = true;
    render(&frame);
    m_rendering = false;
}

void EngineView::frameDone()
{
    m_frameDoneQueued = false;
    if (m_frameWanted && m_onFrame)
        m_onFrame();
}

void EngineView::fillWithChildren()
{
    if (layout())
        return;
    for (QObject *object : children()) {
        if (!object->isWidgetType())
            continue;
        auto *child = static_cast<QWidget *>(object);
        if (!child->isWindow() && child->geometry() != rect())
            child->setGeometry(rect());
    }
}

bool EngineView::isOnScreen() const
{
    if (!isVisible())
        return false;
    const QWindow *handle = window()->windowHandle();
    return handle && handle->isExposed();
}

} // namespace quorrel::engine
