/*
 * Draws one toast as a rounded card with the message above the title, a close button in the
 * top-right corner and a life bar along the bottom, and counts the toast's life down. The life is
 * the milliseconds banked in m_elapsedBefore plus the span since m_runningSince. showEvent starts
 * it once, enterEvent pauses it, leaveEvent resumes it, and lifeEnded pins it at the full
 * duration. The close button, a left click released inside the card and the end of life each call
 * dismiss on the controller. Colours are reapplied on construction, on show, and on palette and
 * parent changes.
 */
#include "platform_toast_card.h"

#include "app_colors.h"
#include "clamped_text.h"
#include "frame_callbacks.h"

#include "core/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/platform/clock.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace quorrel::core {

namespace {

using namespace std::chrono_literals;

// The layout margins reserve room for the close button on the right and for the life bar at the
// bottom, and lifeBarRect() reads the same padding, so changing one of these moves the text, the
// bar and the button together.
constexpr int paddingLeft = 14;
constexpr int paddingTop = 12;
constexpr int paddingRight = 14;
constexpr int closeButtonSize = 20;
constexpr int closeButtonInset = 6;
constexpr int lifeBarHeight = 3;
constexpr int lifeBarGap = 10;
constexpr int paddingBottom = 12;
constexpr qreal cornerRadius = 12;
// Often enough for the bar to move smoothly, seldom enough to cost nothing.
constexpr std::chrono::milliseconds lifeBarFrame{16};

// Inverted against the app's brightness: a light app gets darkCard with lightCard text, and a dark
// app gets lightCard with darkText.
const QColor darkCard(0x12, 0x15, 0x1A);
const QColor lightCard(0xF2, 0xF1, 0xED);
const QColor darkText(0x15, 0x18, 0x1D);

// Replaces the alpha rather than scaling it, so withAlpha(text, 0.14) is text at 14 % opacity
// whatever alpha text had.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// Called twice per card, once for the accessible name and once for the tooltip.
QString closeLabel()
{
    try {
        return AppLocalizations::current().platform_action_close();
    } catch (const StateError &) {
        // Only before the UI chose its language, which a shown toast never is.
        KxLogger::dropped(QStringLiteral("[Toast] no language chosen yet"));
        // Falls back to the English strings, and to an empty label if even those are missing.
        const AppLocalizations *fallback = AppLocalizations::forLanguage(u"en");
        return fallback ? fallback->platform_action_close() : QString();
    }
}

// A round button with a cross, in the card's text colour.
class ToastCloseButton final : public QAbstractButton
{
public:
    explicit ToastCloseButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        // Hover lets enter and leave repaint the button, so the halo follows the mouse; tab focus
        // makes it reachable by keyboard.
        setFixedSize(closeButtonSize, closeButtonSize);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
    }

    void setGlyphColor(const QColor &color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the antialiased edge inside the widget.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (underMouse() || isDown() || hasFocus()) {
            painter.setPen(Qt::NoPen);
            // The halo shows on hover, press or focus: 24 % of the glyph colour while pressed, 14
            // % otherwise.
            painter.setBrush(withAlpha(m_color, isDown() ? 0.24 : 0.14));
            painter.drawEllipse(area);
        }
        QPen pen(withAlpha(m_color, 0.85), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // On the 20 px button the area runs from 0.5 to 19.5, so the cross spans 7 to 13, a 6 px
        // square.
        const QRectF cross = area.adjusted(6.5, 6.5, -6.5, -6.5);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }

private:
    // White only until applyColors() sets the card's text colour.
    QColor m_color = Qt::white;
};

} // namespace

PlatformToastCard::PlatformToastCard(PlatformToastPtr toast, PlatformToastController &controller,
                                     Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_toast(std::move(toast))
    , m_controller(&controller)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("platform-toast-card"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Height-for-width makes parent layouts ask heightForWidth() for the height at the width they
    // hand out.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);

    m_message = new ClampedText(2, this);
    m_message->setObjectName(QStringLiteral("platform-toast-message"));
    QFont messageFont = font();
    // The message is 92 % of the base font and the title 108 % and bold.
    messageFont.setPointSizeF(messageFont.pointSizeF() * 0.92);
    m_message->setFont(messageFont);
    m_message->setText(m_toast->message());

    m_title = new ClampedText(2, this);
    m_title->setObjectName(QStringLiteral("platform-toast-title"));
    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.08);
    titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);
    m_title->setText(m_toast->title());

    // Stored as QAbstractButton; applyColors() casts it back, which holds because only a
    // ToastCloseButton is ever assigned here.
    auto *close = new ToastCloseButton(this);
    m_close = close;
    m_close->setObjectName(QStringLiteral("platform-toast-close"));
    m_close->setAccessibleName(closeLabel());
    m_close->setToolTip(closeLabel());
    // Dismisses without the second argument that a click on the card body passes. m_controller is
    // a QPointer, so once the controller is gone the click does nothing.
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (m_controller)
            m_controller->dismiss(m_toast->id());
    });

    auto *column = new QVBoxLayout(this);
    // Right margin 14 + 20 − 6 = 28 keeps the text clear of the close button; bottom margin 12 + 3
    // + 10 = 25 leaves room for the bar and its gap.
    column->setContentsMargins(paddingLeft, paddingTop,
                               paddingRight + closeButtonSize - closeButtonInset,
                               paddingBottom + lifeBarHeight + lifeBarGap);
    column->setSpacing(4);
    column->addWidget(m_message);
    column->addWidget(m_title);

    setAccessibleName(m_toast->message() + QLatin1Char(' ') + m_toast->title());
    // Runs after the children exist, so its guard passes and the labels get their colours before
    // the first show.
    applyColors();
}

PlatformToastCard::~PlatformToastCard() = default;

std::chrono::milliseconds PlatformToastCard::elapsedLife() const
{
    std::chrono::milliseconds elapsed = m_elapsedBefore;
    if (m_runningSince)
        elapsed += std::chrono::milliseconds(m_runningSince->msecsTo(m_clock.now()));
    return elapsed;
}

std::chrono::milliseconds PlatformToastCard::remainingLife() const
{
    // The clamp keeps the result in range: if the clock jumps back it stays at the full duration,
    // and once elapsed passes the duration it stays at zero.
    return std::clamp(PlatformToast::duration - elapsedLife(), 0ms, PlatformToast::duration);
}

double PlatformToastCard::lifeFraction() const
{
    // 1000 ms left of a 4000 ms duration gives 0.25.
    return double(remainingLife().count()) / double(PlatformToast::duration.count());
}

QColor PlatformToastCard::cardColor() const
{
    return AppColors::brightnessOf(this) == Brightness::Light ? darkCard : lightCard;
}

QColor PlatformToastCard::textColor() const
{
    return AppColors::brightnessOf(this) == Brightness::Light ? lightCard : darkText;
}

QSize PlatformToastCard::sizeHint() const
{
    const QMargins margins = layout()->contentsMargins();
    // Example: the wider of the two text hints plus 14 + 28 of margins, then clamped to 220..320.
    const int natural = std::max(m_message->sizeHint().width(), m_title->sizeHint().width()) +
                        margins.left() + margins.right();
    const int width = std::clamp(natural, minimumWidth, maximumWidth);
    return {width, heightForWidth(width)};
}

int PlatformToastCard::heightForWidth(int width) const
{
    // The layout's total height includes its margins, so the bar and padding are counted.
    return layout()->totalHeightForWidth(width);
}

void PlatformToastCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyColors();
    // Life starts on the first show only; if the mouse already entered, it waits for the leave.
    if (!m_lifeStarted) {
        m_lifeStarted = true;
        if (!m_hovered)
            resumeLife();
    }
}

void PlatformToastCard::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    pauseLife();
}

void PlatformToastCard::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    // Clearing the press here means a press that leaves the card and is released later never
    // dismisses.
    m_pressed = false;
    if (m_lifeStarted)
        resumeLife();
}

void PlatformToastCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PlatformToastCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // exchange clears the flag on every left release; dismissal needs both a press on the card and
    // a release inside it.
    if (!std::exchange(m_pressed, false) || !rect().contains(event->position().toPoint()))
        return;
    if (m_controller)
        m_controller->dismiss(m_toast->id(), true);
}

void PlatformToastCard::resumeLife()
{
    // Guarded so a second resume never restarts the timers and a finished life never runs again.
    if (m_lifeOver || m_runningSince)
        return;
    m_runningSince = m_clock.now();
    // Assigning the unique_ptrs destroys the timers of any earlier run; the end timer waits only
    // for what is left, and the frame timer repaints just the bar every 16 ms.
    m_endTimer = m_clock.schedule(remainingLife(), [this] { lifeEnded(); });
    m_frameTimer = m_clock.schedule(
        lifeBarFrame, [this] { update(lifeBarRect()); }, Clock::Repeat::Periodic);
}

void PlatformToastCard::pauseLife()
{
    if (!m_runningSince)
        return;
    // Banked before m_runningSince is cleared, because elapsedLife() reads it.
    m_elapsedBefore = elapsedLife();
    m_runningSince.reset();
    // Stopped, not destroyed: this may run inside one of their own callbacks.
    m_endTimer->stop();
    m_frameTimer->stop();
}

void PlatformToastCard::lifeEnded()
{
    pauseLife();
    // Pinning elapsed at the duration makes lifeFraction() zero, so the bar paints empty, and
    // m_lifeOver stops a later leave from resuming.
    m_elapsedBefore = PlatformToast::duration;
    m_lifeOver = true;
    update();
    const QString id = m_toast->id();
    afterNextFrame(this, [this, id] {
        if (m_controller)
            m_controller->dismiss(id);
    });
}

QRect PlatformToastCard::lifeBarRect() const
{
    // Example: a 300 px wide card gives a 272 px bar, 15 px above the bottom edge.
    return {paddingLeft, height() - paddingBottom - lifeBarHeight,
            width() - paddingLeft - paddingRight, lifeBarHeight};
}

void PlatformToastCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text = textColor();
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withAlpha(text, 0.14), 1));
    painter.setBrush(cardColor());
    painter.drawRoundedRect(area, cornerRadius, cornerRadius);

    const QRectF track = lifeBarRect();
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(text, 0.16));
    painter.drawRoundedRect(track, radius, radius);
    // Example: a 272 px track at 0.5 fills 136 px; at zero nothing is drawn over the track.
    const qreal filled = track.width() * lifeFraction();
    if (filled > 0) {
        painter.setBrush(withAlpha(text, 0.72));
        painter.drawRoundedRect(QRectF(track.left(), track.top(), filled, track.height()), radius,
                                radius);
    }
}

void PlatformToastCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Moved on every resize because the card's width decides where the right edge is.
    m_close->move(width() - closeButtonInset - closeButtonSize, closeButtonInset);
}

void PlatformToastCard::changeEvent(QEvent *event)
{
    // Both change the widget's palette or surroundings, so the label and glyph colours are
    // recomputed.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyColors();
    QWidget::changeEvent(event);
}

void PlatformToastCard::applyColors()
{
    // Returns while the children don't exist yet.
    if (!m_message)
        return;
    const QColor text = textColor();
    // The message is drawn at 78 % of the text colour and the title at full strength.
    m_message->setColor(withAlpha(text, 0.78));
    m_title->setColor(text);
    static_cast<ToastCloseButton *>(m_close)->setGlyphColor(text);
    update();
}

} // namespace quorrel::core
