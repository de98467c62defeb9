/*
 * Draws a circular track and a turning, breathing arc over it. A ShownPhaseLoop feeds a phase from
 * 0 to 1. Its callback stores the phase in m_phase and schedules a repaint. paintEvent turns that
 * phase into the arc's start angle and its length. The colour is the one from setColor while it is
 * valid, otherwise the palette's primary.
 */
#include "progress_spinner.h"

#include "app_colors.h"
#include "phase_loop.h"

#include <QPainter>

#include <cmath>

namespace quorrel::core {

ProgressSpinner::ProgressSpinner(int diameter, QWidget *parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_loop(new ShownPhaseLoop(this, 1400, [this](qreal phase) {
        m_phase = phase;
        update();
    }))
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

ProgressSpinner::~ProgressSpinner() = default;

void ProgressSpinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

bool ProgressSpinner::isSpinning() const
{
    return m_loop->animation() != nullptr;
}

QSize ProgressSpinner::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void ProgressSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // setColor with an invalid QColor falls back to the palette's primary on the next paint.
    const QColor color = m_color.isValid() ? m_color : AppColors::of(this).primary;
    // The stroke is a ninth of the diameter, but never under 2: at the default 24 it is 2.67. The
    // box is inset by half the stroke, so the pen's outer edge stays inside the widget.
    const qreal stroke = std::max(2.0, m_diameter / 9.0);
    const QRectF box = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);

    QColor track = color;
    track.setAlphaF(0.18);
    painter.setPen(QPen(track, stroke));
    painter.drawEllipse(box);

    // The arc turns once and a half per cycle and grows from a quarter to three quarters.
    const qreal turn = m_phase * 540.0;
    // The cosine term runs 0 → 1 → 0 over a cycle. At phase 0.5, cos(π) = -1, so the length is 90
    // + 180 = 270 degrees and the turn is 270 degrees.
    const qreal length = 90.0 + 180.0 * (0.5 - 0.5 * std::cos(m_phase * 2.0 * M_PI));
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt angles are in sixteenths of a degree, counted counter-clockwise from three o'clock.
    // Starting at 90 - turn with a negative span draws clockwise from twelve o'clock, then from
    // further round as the turn grows.
    painter.drawArc(box, qRound((90.0 - turn) * 16.0), qRound(-length * 16.0));
}

} // namespace quorrel::core
