/*
 * Implements a dimming layer over a window: it is a child of the context's window, follows that
 * window's size through an event filter and centres one content widget within fixed insets.
 * Opening installs an application-wide filter that pulls focus landing elsewhere in the same
 * window back to the content, unless it lands in a layer opened later; a global counter orders the
 * layers. dismiss() acts once: it removes that filter, hides, emits finished() and schedules
 * deletion, and closed() lets a coroutine wait for that or for destruction.
 */
#include "modal_overlay.h"

#include "core/async/resume.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <coroutine>
#include <memory>

namespace quorrel::core {

namespace {

// Shared by every overlay; each open() takes the next value, so a higher m_openOrder means a later
// layer.
quint64 g_lastOpenOrder = 0;

// Resumes the awaiting coroutine once, on whichever comes first: finished() or destruction.
struct OverlayClosedAwaiter
{
    ModalOverlay *overlay;

    // Already dismissed: no signal will come, so the coroutine continues without suspending.
    bool await_ready() const noexcept { return overlay->isDismissed(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // finished() is followed by deleteLater(), so both connections usually fire; the shared
        // flag lets only the first one resume the coroutine.
        auto resumed = std::make_shared<bool>(false);
        const auto resume = [handle, resumed] {
            if (std::exchange(*resumed, true))
                return;
            resumeLater(handle);
        };
        // The finished() connection has the overlay as context and is dropped with it; the
        // destroyed() one also covers an overlay deleted without being dismissed.
        QObject::connect(overlay, &ModalOverlay::finished, overlay, resume);
        QObject::connect(overlay, &QObject::destroyed, resume);
    }
    void await_resume() const noexcept {}
};

} // namespace

ModalOverlay::ModalOverlay(QWidget *context, int maximumContentWidth, Dismissal dismissal)
    : QWidget(context ? context->window() : nullptr)
    , m_maximumContentWidth(maximumContentWidth)
    , m_dismissal(dismissal)
{
    setObjectName(QStringLiteral("modal-overlay"));
    // The overlay paints its own translucent fill in paintEvent(), so no system background is
    // drawn behind it.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    if (parentWidget()) {
        // Watching the parent keeps the overlay's geometry equal to the parent's rect on every
        // resize.
        parentWidget()->installEventFilter(this);
        setGeometry(parentWidget()->rect());
    } else {
        resize(m_maximumContentWidth + 2 * horizontalInset, 480);
    }
    // Created hidden; only open() shows it.
    hide();
}

ModalOverlay::~ModalOverlay()
{
    qApp->removeEventFilter(this);
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
}

void ModalOverlay::setContent(QWidget *content)
{
    if (m_content)
        m_content->removeEventFilter(this);
    m_content = content;
    if (!content)
        return;
    content->setParent(this);
    content->installEventFilter(this);
    placeContent();
}

void ModalOverlay::open()
{
    // Keyboard focus must not wander to the widgets below the layer.
    qApp->installEventFilter(this);
    // Pre-increment, so the first opened layer gets 1 and ranks above the 0 of layers never
    // opened.
    m_openOrder = ++g_lastOpenOrder;
    show();
    raise();
    placeContent();
    if (m_content)
        m_content->setFocus(Qt::PopupFocusReason);
    else
        setFocus(Qt::PopupFocusReason);
}

void ModalOverlay::dismiss()
{
    // A second call does nothing, so finished() is emitted and deleteLater() scheduled at most
    // once.
    if (m_dismissed)
        return;
    m_dismissed = true;
    qApp->removeEventFilter(this);
    hide();
    emit finished();
    deleteLater();
}

QCoro::Task<> ModalOverlay::closed(QPointer<ModalOverlay> overlay)
{
    // A null or already deleted overlay completes at once.
    if (!overlay)
        co_return;
    // A named awaiter: GCC 12 may destroy a temporary one twice.
    OverlayClosedAwaiter awaiter{overlay.data()};
    co_await awaiter;
}

bool ModalOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && !m_dismissed && isVisible()) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // Only focus moving to another widget of the same window that lies neither inside this
        // layer nor inside a later open layer is taken back; focus into a later layer is left
        // alone, so stacked layers work.
        if (widget && widget != this && widget->window() == window() && !isAncestorOf(widget) &&
            !inLaterLayer(widget)) {
            if (m_content)
                m_content->setFocus(Qt::OtherFocusReason);
            else
                setFocus(Qt::OtherFocusReason);
        }
    }
    // A parent resize resizes the layer and recentres the content; a layout request from the
    // content recentres it alone.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placeContent();
    } else if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        placeContent();
    }
    // The base result does not filter, so the event still reaches its target after focus has been
    // redirected.
    return QWidget::eventFilter(watched, event);
}

void ModalOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

void ModalOverlay::mousePressEvent(QMouseEvent *event)
{
    // With no content, every click counts as outside.
    const bool outside = !m_content || !m_content->geometry().contains(event->position().toPoint());
    if (outside && m_dismissal == Dismissal::byOutsideClickOrEscape)
        dismiss();
    // Accepted even when not dismissing, so the press never reaches widgets under the layer.
    event->accept();
}

void ModalOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (m_dismissal == Dismissal::byOutsideClickOrEscape)
            dismiss();
        event->accept();
        return;
    }
    // Every other key is accepted too, so none leaks to the window behind.
    event->accept();
}

bool ModalOverlay::inLaterLayer(const QWidget *widget) const
{
    // Walks from the widget up through its parents; an ancestor that is a still-open overlay with
    // a later open order means the focus belongs to that layer.
    for (const QWidget *up = widget; up; up = up->parentWidget()) {
        const auto *layer = qobject_cast<const ModalOverlay *>(up);
        if (layer && layer != this && !layer->m_dismissed && layer->m_openOrder > m_openOrder)
            return true;
    }
    return false;
}

void ModalOverlay::placeContent()
{
    if (!m_content)
        return;
    // Example: a 1000 px layer with a 480 px maximum has 920 available, so the content is 480 wide
    // at x = 260; a 500 px layer gives 420 wide at x = 40.
    const int available = std::max(0, width() - 2 * horizontalInset);
    const int contentWidth = std::min(m_maximumContentWidth, available);
    int contentHeight = m_content->hasHeightForWidth() ? m_content->heightForWidth(contentWidth)
                                                       : m_content->sizeHint().height();
    // A height-for-width answer of zero or less is treated as no answer and the size hint is used.
    if (contentHeight <= 0)
        contentHeight = m_content->sizeHint().height();
    // Capped to the height inside the vertical insets and never negative, e.g. 600 px for a 648 px
    // layer.
    contentHeight = std::min(contentHeight, std::max(0, height() - 2 * verticalInset));
    m_content->setGeometry((width() - contentWidth) / 2, (height() - contentHeight) / 2,
                           contentWidth, contentHeight);
}

} // namespace quorrel::core
