/*
 * Paints an on/off switch: a pill-shaped track, a round thumb at one end, and an optional label to
 * its right, all in the shared platform theme for the widget's brightness. QAbstractButton
 * supplies the checked state, clicks and keyboard toggling. sizeHint makes room for the label, and
 * hitButton makes the whole area, label included, clickable.
 */
#include "switch_button.h"

#include "app_colors.h"
#include "platform_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace quorrel::core {

namespace {

// The space in pixels between the track and the label.
constexpr int kLabelGap = 10;
// The space between the thumb and the track's edge on every side.
constexpr int kThumbInset = 3;

} // namespace

SwitchButton::SwitchButton(const QString &label, QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

SwitchButton::~SwitchButton() = default;

QSize SwitchButton::sizeHint() const
{
    int width = trackWidth;
    int height = trackHeight;
    if (!text().isEmpty()) {
        const QFontMetrics metrics(font());
        width += kLabelGap + metrics.horizontalAdvance(text());
        height = std::max(height, metrics.height());
    }
    // The extra 2 leaves the one-pixel margin around the track, so its 1.5 px focus outline is not
    // cut off at the edges.
    return QSize(width + 2, height + 2);
}

bool SwitchButton::hitButton(const QPoint &position) const
{
    // The whole widget counts as the button, so clicking the label toggles too.
    return rect().contains(position);
}

void SwitchButton::paintEvent(QPaintEvent *)
{
    const PlatformTheme &theme = sharedPlatformTheme(AppColors::brightnessOf(this));
    const AppColorPalette &colors = *theme.colors;
    const bool on = isChecked();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // When disabled, the track, thumb and label are all drawn at half opacity.
    if (!isEnabled())
        painter.setOpacity(0.5);

    // The track sits one pixel in from the left and is centred vertically.
    const QRectF track(1, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    painter.setPen(hasFocus() ? QPen(colors.focus, 1.5) : Qt::NoPen);
    painter.setBrush(on ? theme.switches.trackOn : theme.switches.trackOff);
    painter.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);

    // The diameter is 20 - 6 = 14. Off, x is 1 + 3 = 4. On, x is track.right() (37) - 3 - 14 = 20.
    const qreal diameter = trackHeight - 2 * kThumbInset;
    const qreal x = on ? track.right() - kThumbInset - diameter : track.left() + kThumbInset;
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? theme.switches.thumbOn : theme.switches.thumbOff);
    painter.drawEllipse(QRectF(x, track.top() + kThumbInset, diameter, diameter));

    if (!text().isEmpty()) {
        painter.setPen(colors.textPrimary);
        // The label starts after the track, its margin and the gap: 36 + 1 + 10 = 47 px from the
        // left.
        const QRect textArea = rect().adjusted(trackWidth + 1 + kLabelGap, 0, 0, 0);
        painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

} // namespace quorrel::core
