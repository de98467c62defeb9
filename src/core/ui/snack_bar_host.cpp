/*
 * Shows queued messages one at a time as a Bar inside a transparent host laid over its parent.
 * showSnackBar appends to the queue. When no bar is up, showNext pops the front, creates the bar,
 * lays it out and starts the single-shot timer. The timeout calls hideCurrentSnackBar, which
 * deletes the bar, emits snackBarHidden and moves on. The host hides itself once the queue is
 * empty, and while a bar is up it masks itself to the bar's area. A filter on the parent's resizes
 * keeps the bar placed, and palette changes restyle it.
 */
#include "snack_bar_host.h"

#include "app_colors.h"
#include "platform_theme.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace quorrel::core {

// One floating bar: rounded, bordered, with a shadow of elevation 8.
class SnackBarHost::Bar final : public QWidget
{
public:
    Bar(const QString &text, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("snack-bar"));
        // paintEvent fills the background itself from the theme's style rather than from a style
        // sheet.
        setAttribute(Qt::WA_StyledBackground, false);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 14, 16, 14);
        m_label = new QLabel(text, this);
        m_label->setObjectName(QStringLiteral("snack-bar-text"));
        m_label->setWordWrap(true);
        m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(m_label, 1);
        m_shadow = new QGraphicsDropShadowEffect(this);
        setGraphicsEffect(m_shadow);
        restyle();
    }

    QString text() const { return m_label->text(); }

    // Reads the snack-bar row of the platform theme for this widget's brightness and applies its
    // font, text colour and shadow. It runs at construction and, through the host's changeEvent,
    // on palette changes.
    void restyle()
    {
        const PlatformTheme theme = platformTheme(AppColors::brightnessOf(this));
        m_style = theme.snackBar;
        QFont font = m_label->font();
        font.setPixelSize(m_style.textPixelSize);
        font.setWeight(QFont::Weight(m_style.textWeight));
        m_label->setFont(font);
        m_label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                   .arg(m_style.foreground.name(QColor::HexRgb)));
        // The shadow derives from the elevation: at 8 that is a blur of 24 and a downward offset
        // of 4.
        m_shadow->setBlurRadius(m_style.elevation * 3);
        m_shadow->setOffset(0, m_style.elevation / 2.0);
        m_shadow->setColor(QColor(0, 0, 0, 70));
        update();
    }

    const PlatformTheme::SnackBar &style() const { return m_style; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1 px border on pixel centres, so antialiasing does not
        // clip it at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, m_style.cornerRadius, m_style.cornerRadius);
        painter.fillPath(path, m_style.background);
        painter.setPen(QPen(m_style.border, 1));
        painter.drawPath(path);
    }

private:
    QLabel *m_label;
    QGraphicsDropShadowEffect *m_shadow;
    PlatformTheme::SnackBar m_style;
};

SnackBarHost::SnackBarHost(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("snack-bar-host"));
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &SnackBarHost::hideCurrentSnackBar);
    if (parent) {
        // The host starts over the parent's whole rect. eventFilter keeps it in step with the
        // parent's later resizes.
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    // Nothing to show yet: out of the way of clicks.
    hide();
}

SnackBarHost::~SnackBarHost() = default;

void SnackBarHost::showSnackBar(const QString &text, std::chrono::milliseconds duration)
{
    m_queue.push_back({text, duration});
    // A new bar appears only when none is up; otherwise the message waits its turn in the queue.
    if (!m_bar)
        showNext();
}

void SnackBarHost::hideCurrentSnackBar()
{
    if (!m_bar)
        return;
    // Stopping the timer on an early hide leaves no stale timeout; showNext restarts it for the
    // next bar.
    m_timer->stop();
    // The text is read before the delete so the signal can still carry it.
    const QString text = m_bar->text();
    delete m_bar;
    m_bar = nullptr;
    emit snackBarHidden(text);
    // Moves straight on to the next message, or hides the host when none waits.
    showNext();
}

void SnackBarHost::clearSnackBars()
{
    // The queue is emptied first, so the showNext inside hideCurrentSnackBar finds nothing and
    // hides the host.
    m_queue.clear();
    hideCurrentSnackBar();
}

QString SnackBarHost::currentText() const
{
    return m_bar ? m_bar->text() : QString();
}

QRect SnackBarHost::barGeometry() const
{
    return m_bar ? m_bar->geometry() : QRect();
}

void SnackBarHost::showNext()
{
    if (m_queue.empty()) {
        // The mask goes before the hide, so the host shown for the next message is not left with
        // the old bar's clickable area.
        clearMask();
        hide();
        return;
    }
    const Pending next = m_queue.front();
    m_queue.pop_front();
    m_bar = new Bar(next.text, this);
    // The host is shown again before the bar is sized against it.
    show();
    layoutBar();
    m_bar->show();
    m_timer->start(next.duration);
    emit snackBarShown(next.text);
}

void SnackBarHost::layoutBar()
{
    if (QWidget *host = parentWidget())
        setGeometry(host->rect());
    if (!m_bar)
        return;
    const QMargins insets = snackBarInsetPadding();
    const int available = width() - insets.left() - insets.right();
    const int barWidth = std::max(0, std::min(available, maximumBarWidth));
    // The label wraps, so the height comes from heightForWidth. When that is not positive (no
    // height-for-width), the size hint's height is used.
    const int barHeight = m_bar->heightForWidth(barWidth) > 0 ? m_bar->heightForWidth(barWidth)
                                                              : m_bar->sizeHint().height();
    // The bar is centred within the insets. With insets of 24 on each side, a 1200-wide host gives
    // available 1152, barWidth 560 and x = 24 + 296 = 320; a 400-wide host gives barWidth 352 and
    // x = 24.
    const int x = insets.left() + (available - barWidth) / 2;
    const int y = height() - insets.bottom() - barHeight;
    // y is clamped to the top inset, so a bar taller than the host is pinned at the top instead of
    // starting above it.
    m_bar->setGeometry(x, std::max(insets.top(), y), barWidth, barHeight);
    // Only the bar (and its shadow's reach) takes clicks.
    setMask(QRegion(m_bar->geometry().adjusted(-12, -12, 12, 12)));
}

bool SnackBarHost::eventFilter(QObject *watched, QEvent *event)
{
    // Only the parent's resizes relayout, and every event is passed on unchanged.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        layoutBar();
    return QWidget::eventFilter(watched, event);
}

void SnackBarHost::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A restyle happens only while a bar exists; a newer bar styles itself in its constructor.
    if (m_bar && (event->type() == QEvent::PaletteChange ||
                  event->type() == QEvent::ApplicationPaletteChange))
        m_bar->restyle();
}

} // namespace quorrel::core
