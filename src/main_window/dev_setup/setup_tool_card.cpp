/*
 * Builds one tool card of the developer set-up view: a rounded frame with the tool's picture, name
 * and settings gear above a strip whose widget depends on the strip kind. SetupToolCard::build
 * deletes and rebuilds the whole content widget from the current ToolCardModel, both at
 * construction and on each setModel, and counts every build. buildStrip picks the widget: a queue
 * strip from the actions' factory or a painted fallback, a spinner strip while verifying, a pill
 * when installed, or a ToolActionStrip for the other kinds. Strip colors come from the model's
 * color roles resolved against the app palette, either at paint time or again on a theme change.
 */
#include "main_window/dev_setup/setup_tool_card.h"

#include "core/ui/app_colors.h"
#include "core/ui/clamped_text.h"
#include "core/ui/progress_spinner.h"
#include "core/ui/theme_change.h"
#include "main_window/dev_setup/dev_setup_ids.h"
#include "main_window/dev_setup/tool_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quorrel::main_window {

namespace {

// The icon's side in pixels inside strips and pills; the pill's sizeHint also counts it.
constexpr int kStripIcon = 14;
constexpr int kStripRadius = 8;

// Painting and measuring both use this font (11 px bold), so a pill's sizeHint matches what its
// paintEvent draws.
QFont stripFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    return font;
}

// The icon and the label, centred in the rectangle and cut to its width.
void paintIconAndLabel(QPainter &painter, const QRect &area, const ToolStripModel &strip,
                       const QColor &color, const QFont &font, qreal ratio)
{
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int gap = 6;
    // room is the width left for the text after the icon and gap, clamped at zero. For example, a
    // 100 px area leaves 100 - 14 - 6 = 80 px, and longer labels are elided to fit.
    const int room = std::max(0, area.width() - kStripIcon - gap);
    const QString label = metrics.elidedText(strip.label, Qt::ElideRight, room);
    const int width = kStripIcon + gap + metrics.horizontalAdvance(label);
    // This centres the icon-and-label group. For a 100 px area and a 50 px label, width = 70 and
    // left = area.left() + 15. A group wider than the area clamps the offset to 0.
    const int left = area.left() + std::max(0, (area.width() - width) / 2);
    const int iconTop = area.top() + (area.height() - kStripIcon) / 2;
    painter.drawPixmap(left, iconTop, core::appIconPixmap(strip.icon, color, kStripIcon, ratio));
    painter.setPen(color);
    painter.drawText(QRect(left + kStripIcon + gap, area.top(), room, area.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, label);
}

// The strip of a tool being re-checked: dots turning beside "Checking…".
class PendingStrip final : public QWidget
{
public:
    // The spinner and the label get their colors once in applyColors, while the background is
    // resolved on each paint.
    PendingStrip(const ToolStripModel &strip, QWidget *parent)
        : QWidget(parent)
        , m_strip(strip)
    {
        setObjectName(strip.objectName);
        setFixedHeight(SetupToolCard::stripHeight);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 10, 0);
        row->setSpacing(6);
        row->addStretch(1);
        m_spinner = new core::ProgressSpinner(14, this);
        row->addWidget(m_spinner);
        m_label = new QLabel(strip.label, this);
        m_label->setFont(stripFont(font()));
        row->addWidget(m_label);
        row->addStretch(1);
        setAccessibleName(strip.label);
        applyColors();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_strip.background.resolve(core::AppColors::of(this)));
        painter.drawRoundedRect(rect(), kStripRadius, kStripRadius);
    }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        // A theme change re-resolves the foreground, because the spinner and the label keep the
        // fixed color set in applyColors.
        if (core::isThemeChange(event))
            applyColors();
    }

private:
    void applyColors()
    {
        const QColor color = m_strip.foreground.resolve(core::AppColors::of(this));
        m_spinner->setColor(color);
        QPalette palette = m_label->palette();
        palette.setColor(QPalette::WindowText, color);
        m_label->setPalette(palette);
    }

    ToolStripModel m_strip;
    core::ProgressSpinner *m_spinner;
    QLabel *m_label;
};

// The plain queue strip until the install queue brings its own.
class PlainQueueStrip final : public QWidget
{
public:
    PlainQueueStrip(const ToolCardModel &card, QWidget *parent)
        : QWidget(parent)
        , m_strip(card.strip)
    {
        // This strip is named from the tool's executable through the ids helpers. The other strips
        // take strip.objectName.
        setObjectName(dev_setup_ids::toolQueue(card.status.executable));
        setFixedHeight(SetupToolCard::stripHeight);
        setAccessibleName(m_strip.label);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const core::AppColorPalette &colors = core::AppColors::of(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_strip.background.resolve(colors));
        painter.drawRoundedRect(rect(), kStripRadius, kStripRadius);
        painter.setFont(stripFont(font()));
        painter.setPen(m_strip.foreground.resolve(colors));
        // The text sits in a rect inset by 10 px on each side and is elided to width() - 20 to
        // match that inset.
        painter.drawText(
            rect().adjusted(10, 0, -10, 0), Qt::AlignCenter,
            QFontMetrics(painter.font()).elidedText(m_strip.label, Qt::ElideRight, width() - 20));
    }

private:
    ToolStripModel m_strip;
};

} // namespace

ToolActionStrip::ToolActionStrip(const ToolStripModel &strip, QWidget *parent)
    : QAbstractButton(parent)
    , m_strip(strip)
    , m_ink(new QVariantAnimation(this))
{
    setObjectName(strip.objectName);
    setFixedHeight(SetupToolCard::stripHeight);
    setText(strip.label);
    setAccessibleName(strip.label);
    // A non-tappable strip is disabled, has an arrow cursor and takes no focus, so it shows its
    // label but never emits clicked.
    setEnabled(strip.tappable);
    setCursor(strip.tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(strip.tappable ? Qt::StrongFocus : Qt::NoFocus);
    // The ink fades from 1 to 0 over 200 ms. Each step stores the level and repaints, so a press
    // flashes a highlight that then fades.
    m_ink->setDuration(200);
    m_ink->setStartValue(1.0);
    m_ink->setEndValue(0.0);
    connect(m_ink, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_inkLevel = value.toReal();
        update();
    });
    // Stopping before starting restarts the fade from full ink on every press, even one made
    // mid-fade.
    connect(this, &QAbstractButton::pressed, m_ink, [this] {
        m_ink->stop();
        m_ink->start();
    });
}

ToolActionStrip::~ToolActionStrip() = default;

QSize ToolActionStrip::sizeHint() const
{
    return {120, SetupToolCard::stripHeight};
}

void ToolActionStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const core::AppColorPalette &colors = core::AppColors::of(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_strip.background.resolve(colors));
    painter.drawRoundedRect(rect(), kStripRadius, kStripRadius);
    const QColor foreground = m_strip.foreground.resolve(colors);
    // The overlay is painted while the fade runs or while the strip is held down. Held down, the
    // alpha stays at 0.16. Otherwise it is 0.16 times the level, so halfway through the fade (0.5)
    // it is 0.08.
    if (m_inkLevel > 0 || (isDown() && m_strip.tappable)) {
        QColor ink = foreground;
        ink.setAlphaF(float(0.16 * std::max<qreal>(m_inkLevel, isDown() ? 1.0 : 0.0)));
        painter.setBrush(ink);
        painter.drawRoundedRect(rect(), kStripRadius, kStripRadius);
    }
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colors.focus, 1.5));
        // The ring is inset by 1 px so the 1.5 px pen stays inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kStripRadius, kStripRadius);
    }
    paintIconAndLabel(painter, rect().adjusted(10, 0, -10, 0), m_strip, foreground,
                      stripFont(font()), devicePixelRatioF());
}

ToolStatusPill::ToolStatusPill(const ToolStripModel &strip, QWidget *parent)
    : QWidget(parent)
    , m_strip(strip)
{
    setObjectName(strip.objectName);
    setAccessibleName(strip.label);
    setFixedHeight(SetupToolCard::stripHeight);
    // The Maximum horizontal policy keeps the pill no wider than its sizeHint; the stretch in the
    // installed row then pushes it to the right.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize ToolStatusPill::sizeHint() const
{
    const QFontMetrics metrics(stripFont(font()));
    // The width is the icon (14), the gap (6), the label's advance and 24 for the 12 px insets
    // used in paintEvent. For example, a 40 px label gives a width of 84.
    return {kStripIcon + 6 + metrics.horizontalAdvance(m_strip.label) + 24,
            SetupToolCard::stripHeight};
}

void ToolStatusPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const core::AppColorPalette &colors = core::AppColors::of(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_strip.background.resolve(colors));
    // A radius of half the height gives the pill fully round ends.
    const qreal radius = height() / 2.0;
    painter.drawRoundedRect(rect(), radius, radius);
    paintIconAndLabel(painter, rect().adjusted(12, 0, -12, 0), m_strip,
                      m_strip.foreground.resolve(colors), stripFont(font()), devicePixelRatioF());
}

SetupToolCard::SetupToolCard(ToolCardModel model, SetupToolCardActions actions, QWidget *parent)
    : QFrame(parent)
    , m_model(std::move(model))
    , m_actions(std::move(actions))
{
    // Only the height is fixed here; the width is left to whoever places the card.
    setFixedHeight(cardHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
}

SetupToolCard::~SetupToolCard() = default;

void SetupToolCard::setModel(ToolCardModel model)
{
    m_model = std::move(model);
    build();
}

void SetupToolCard::build()
{
    // The count goes up on the first build and on every setModel.
    ++m_buildCount;
    // Deleting the old content also deletes its child widgets, including the ones m_picture and
    // m_name point to. Both are replaced below before applyColors reads them.
    if (m_content)
        delete m_content;
    setObjectName(m_model.objectName);
    setAccessibleName(m_model.status.name);

    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    m_picture = new AssetOrIcon(m_model.assetPath, m_model.icon, 32,
                                m_model.iconTint.resolve(core::AppColors::of(this)), m_content);
    top->addWidget(m_picture, 0, Qt::AlignTop);
    m_name = new core::ClampedText(2, m_content);
    m_name->setObjectName(dev_setup_ids::toolName(m_model.status.executable));
    QFont nameFont = m_name->font();
    nameFont.setPixelSize(14);
    nameFont.setWeight(QFont::Bold);
    m_name->setFont(nameFont);
    m_name->setText(m_model.status.name);
    // The Ignored horizontal policy lets the name shrink into the space between the picture and
    // the gear instead of widening the row. ClampedText(2) limits the name to two lines.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(m_name, 1, Qt::AlignTop);

    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    auto *settings = new QToolButton(m_content);
    settings->setObjectName(dev_setup_ids::toolSettings(m_model.status.executable));
    settings->setAutoRaise(true);
    settings->setToolTip(l10n.local_action_tool_settings_tooltip());
    settings->setAccessibleName(settings->toolTip());
    settings->setIconSize(QSize(18, 18));
    settings->setFixedSize(28, 28);
    settings->setCursor(Qt::PointingHandCursor);
    // The lambda reads m_model when the click happens, so after a setModel it passes the current
    // status. An empty showSettings action ignores the click.
    connect(settings, &QToolButton::clicked, this, [this] {
        if (m_actions.showSettings)
            m_actions.showSettings(m_model.status);
    });
    top->addWidget(settings, 0, Qt::AlignTop);
    column->addLayout(top);
    column->addStretch(1);
    column->addWidget(buildStrip());

    // The cast relies on layout() being the QVBoxLayout created in the constructor.
    static_cast<QVBoxLayout *>(layout())->addWidget(m_content);
    // The gear's icon is set only in applyColors, so every build has to call it.
    applyColors();
}

QWidget *SetupToolCard::buildStrip()
{
    const ToolStripModel &strip = m_model.strip;
    switch (strip.kind) {
    case ToolStripKind::queue:
        if (m_actions.queueStrip) {
            // A factory that returns nullptr falls back to the plain painted strip.
            if (QWidget *custom = m_actions.queueStrip(m_model, m_content))
                return custom;
        }
        return new PlainQueueStrip(m_model, m_content);
    case ToolStripKind::verifying:
        return new PendingStrip(strip, m_content);
    case ToolStripKind::installed: {
        auto *row = new QWidget(m_content);
        row->setFixedHeight(stripHeight);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch(1);
        layout->addWidget(new ToolStatusPill(strip, row));
        return row;
    }
    // These kinds leave the switch and share the action strip below. Only a tappable strip
    // connects clicked to the install action.
    case ToolStripKind::update:
    case ToolStripKind::attention:
    case ToolStripKind::unavailable:
    case ToolStripKind::install:
    case ToolStripKind::locked:
        break;
    }
    auto *button = new ToolActionStrip(strip, m_content);
    if (strip.tappable) {
        connect(button, &QAbstractButton::clicked, this, [this] {
            if (m_actions.install)
                m_actions.install(m_model.status);
        });
    }
    return button;
}

void SetupToolCard::applyColors()
{
    const core::AppColorPalette &colors = core::AppColors::of(this);
    if (m_picture)
        m_picture->setColor(m_model.iconTint.resolve(colors));
    if (m_name)
        m_name->setColor(colors.textPrimary);
    // The gear is looked up by its object name inside the current content rather than stored in a
    // member. It is found after any rebuild because the name comes from the same executable.
    if (auto *settings =
            findChild<QToolButton *>(dev_setup_ids::toolSettings(m_model.status.executable)))
        settings->setIcon(core::appIcon(core::AppIcon::gear, colors.textSecondary, 18));
}

void SetupToolCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const core::AppColorPalette &colors = core::AppColors::of(this);
    painter.setPen(QPen(colors.border, 1));
    painter.setBrush(colors.card);
    // The half-pixel inset keeps the 1 px border on the pixel grid; the corners use a 12 px
    // radius.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void SetupToolCard::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // A theme change re-tints the picture, the name and the gear without rebuilding the card or
    // counting a build.
    if (core::isThemeChange(event))
        applyColors();
}

} // namespace quorrel::main_window
