/*
 * Builds shimmering loading placeholders. ShimmerBox paints a flat rounded block. ShimmerScope
 * puts a child in its layout and installs a graphics effect on itself. A ShownPhaseLoop drives the
 * effect's value, so a gradient band sweeps across whatever the child paints.
 * SettingsActionRowLoadingSkeleton arranges boxes into the shape of one settings row inside a
 * scope, and gives them a new base colour when its palette or parent changes.
 */
#include "shimmer.h"

#include "app_colors.h"
#include "phase_loop.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quorrel::core {

ShimmerBox::ShimmerBox(const QColor &color, int width, int height, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedSize(width, height);
}

void ShimmerBox::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ShimmerBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

// Draws the scope's content, then the gradient over it with source-atop.
class ShimmerScope::Effect final : public QGraphicsEffect
{
public:
    using QGraphicsEffect::QGraphicsEffect;

    void setValue(qreal value)
    {
        m_value = value;
        update();
    }

protected:
    // Renders the scope's content to an image, tints that image in place, then draws it at the
    // source offset. A null source pixmap draws nothing at all.
    void draw(QPainter *painter) override
    {
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset);
        if (source.isNull())
            return;
        // The conversion gives the image a premultiplied alpha channel for the source-atop fill
        // below to blend against.
        QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const qreal ratio = image.devicePixelRatio();
        const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
        {
            QPainter tint(&image);
            // Translating by -offset lines up the logical-coordinate bounds with the image, whose
            // origin sits at offset.
            tint.translate(-offset);
            // x in alignment units: -1 is the left edge, 1 the right edge of the content.
            const auto toPixels = [&](qreal alignment) {
                return bounds.left() + (alignment + 1.0) / 2.0 * bounds.width();
            };
            // The gradient spans two alignment units, from 2v-2 to 2v, so its middle stop sits at
            // alignment 2v-1. It moves from the left edge at v=0 to the right edge at v=1. For
            // content 200 wide at left 0 and v=0.5, the gradient runs from 0 to 200 with the
            // bright stop at 100. Beyond the stops the default pad spread keeps surfaceMuted.
            QLinearGradient gradient(toPixels(2.0 * m_value - 2.0), 0, toPixels(2.0 * m_value), 0);
            const AppColorPalette &colors = AppColors::current();
            gradient.setColorAt(0.25, colors.surfaceMuted);
            gradient.setColorAt(0.5, colors.border);
            gradient.setColorAt(0.75, colors.surfaceMuted);
            tint.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            // The fill covers the whole image in logical units (pixel size divided by the device
            // pixel ratio), starting at offset, which maps to the image origin after the
            // translate.
            tint.fillRect(QRectF(offset, QSizeF(image.size()) / ratio), gradient);
        }
        painter->drawImage(offset, image);
    }

private:
    qreal m_value = 0;
};

ShimmerScope::ShimmerScope(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_effect(new Effect(this))
    , m_loop(new ShownPhaseLoop(this, cycleMilliseconds,
                                [this](qreal phase) { m_effect->setValue(phase); }))
{
    auto *layout = new QVBoxLayout(this);
    // With zero margins the child fills the scope, so the effect's source bounds are the child's
    // own area.
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
    // The widget takes ownership of the effect. The loop's callback only sets its value, which
    // repaints through update().
    setGraphicsEffect(m_effect);
}

ShimmerScope::~ShimmerScope() = default;

QVariantAnimation *ShimmerScope::animation() const
{
    return m_loop->animation();
}

SettingsActionRowLoadingSkeleton::SettingsActionRowLoadingSkeleton(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settings-action-row-skeleton"));
    const QColor base = shimmerBaseColor(this);
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(16, 12, 16, 12);
    rowLayout->setSpacing(16);
    // The leading and trailing boxes are 24 px squares, and the two text bars are 180×14 and
    // 120×12.
    rowLayout->addWidget(new ShimmerBox(base, 24, 24), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(new ShimmerBox(base, 180, 14));
    texts->addWidget(new ShimmerBox(base, 120, 12));
    rowLayout->addLayout(texts);
    // The stretch pushes the trailing box to the far right of the row.
    rowLayout->addStretch(1);
    rowLayout->addWidget(new ShimmerBox(base, 24, 24), 0, Qt::AlignVCenter);

    // The row becomes the scope's child inside the scope's layout. The scope, parented here, is
    // what the shimmer runs on.
    m_scope = new ShimmerScope(row, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scope);
}

void SettingsActionRowLoadingSkeleton::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The base colour is computed from this widget, so a new parent is handled like a palette
    // change.
    if (event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ParentChange)
        recolour();
}

void SettingsActionRowLoadingSkeleton::recolour()
{
    const QColor base = shimmerBaseColor(this);
    // findChildren searches recursively, so it reaches the boxes nested inside the scope's row.
    for (ShimmerBox *box : findChildren<ShimmerBox *>())
        box->setColor(base);
}

} // namespace quorrel::core
