/*
 * Builds three placeholder widgets: EmptyState, a left-aligned title over a rich-text body;
 * CenteredEmptyState, a width-capped column that centeredRow centres, holding a painted badge, a
 * title, an optional body and a FlowLayout of optional reload and action buttons; and
 * PanelSurface, a margin-free wrapper around one child. Both empty states recolour their labels in
 * applyColors at construction, on a theme or parent change, and once more on the next event-loop
 * turn. CenteredEmptyState keeps its whole content struct, so the button lambdas read the current
 * reloading flag and callbacks from it; setReloading updates both the flag and the button's busy
 * look.
 */
#include "empty_state.h"

#include "app_colors.h"
#include "flow_layout.h"
#include "icon_text_button.h"
#include "text_style.h"
#include "theme_change.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace quorrel::core {

namespace {

constexpr int kBadgeSize = 96;
constexpr int kBadgeIconSize = 44;

// A body with the looser line height of running text.
QString bodyMarkup(const QString &text, Qt::Alignment alignment)
{
    // Only the AlignHCenter bit is tested, so AlignRight or any other value yields "left". The
    // text is HTML-escaped, so characters such as < or & in a body show literally instead of
    // becoming markup.
    const QString align =
        alignment & Qt::AlignHCenter ? QStringLiteral("center") : QStringLiteral("left");
    return QStringLiteral("<p style=\"line-height:145%; margin:0;\" align=\"%1\">%2</p>")
        .arg(align, text.toHtmlEscaped());
}

} // namespace

QHBoxLayout *centeredRow(QWidget *column)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The column takes the width up to its maximum; the stretches share what is left.
    row->addStretch(1);
    // With weights 1000:1:1 the column takes almost all spare width until its maximum width stops
    // it; what remains then goes to the two equal stretches, which centres the column.
    row->addWidget(column, 1000);
    row->addStretch(1);
    return row;
}

EmptyState::EmptyState(const QString &title, const QString &body, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("empty-state"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_title = makeTextLabel(title, 20, QFont::ExtraBold, this);
    m_title->setObjectName(QStringLiteral("empty-state-title"));
    // The label is created empty and then given rich text, while the accessible name below gets
    // the raw body, so assistive tools read the plain sentence rather than the markup.
    m_body = makeTextLabel(QString(), 0, QFont::Normal, this);
    m_body->setObjectName(QStringLiteral("empty-state-body"));
    m_body->setTextFormat(Qt::RichText);
    m_body->setText(bodyMarkup(body, Qt::AlignLeft));
    m_body->setAccessibleName(body);
    layout->addWidget(m_title);
    layout->addWidget(m_body);
    applyColors();
}

EmptyState::~EmptyState() = default;

void EmptyState::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The palette is looked up from this widget, so it is read again when the widget moves to
    // another parent as well as when the theme changes.
    if (isThemeChange(event) || event->type() == QEvent::ParentChange) {
        applyColors();
        // A theme's style sheet polishes the labels again afterwards and gives them back their
        // old palette.
        QTimer::singleShot(0, this, [this] { applyColors(); });
    }
}

void EmptyState::applyColors()
{
    const AppColorPalette &colors = AppColors::of(this);
    setTextColor(m_title, colors.textPrimary);
    setTextColor(m_body, colors.textSecondary);
}

// The round tinted badge behind the icon.
class CenteredEmptyState::Badge final : public QWidget
{
public:
    Badge(AppIcon icon, QWidget *parent)
        : QWidget(parent)
        , m_icon(icon)
    {
        // The badge is a fixed 96 by 96 circle; paintEvent draws the 44 px icon at offset (96 -
        // 44) / 2 = 26 on both axes, which centres it.
        setFixedSize(kBadgeSize, kBadgeSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Colours are read on every paint, so applyColors only has to call update() for the badge
        // to follow a theme change.
        const AppColorPalette &colors = AppColors::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.primarySoft);
        painter.drawEllipse(rect());
        const QPixmap pixmap =
            appIconPixmap(m_icon, colors.primary, kBadgeIconSize, devicePixelRatioF());
        const int offset = (kBadgeSize - kBadgeIconSize) / 2;
        painter.drawPixmap(offset, offset, pixmap);
    }

private:
    AppIcon m_icon;
};

CenteredEmptyState::CenteredEmptyState(CenteredEmptyStateContent content, QWidget *parent)
    : QWidget(parent)
    , m_content(std::move(content))
{
    setObjectName(QStringLiteral("centered-empty-state"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    auto *column = new QWidget(this);
    column->setMaximumWidth(maximumWidth);
    // Expanding lets the column grow under centeredRow, while the 420 px maximum keeps long text
    // in a narrow block.
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_badge = new Badge(m_content.icon, column);
    layout->addWidget(m_badge, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    m_title = makeTextLabel(m_content.title, 22, QFont::ExtraBold, column);
    m_title->setObjectName(QStringLiteral("centered-empty-state-title"));
    m_title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_title);
    layout->addSpacing(8);
    m_body = makeTextLabel(m_content.body, 15, QFont::Normal, column);
    m_body->setObjectName(QStringLiteral("centered-empty-state-body"));
    m_body->setAlignment(Qt::AlignHCenter);
    // An empty body is hidden, but the 8 px spacing above it stays in the layout.
    m_body->setVisible(!m_content.body.isEmpty());
    layout->addWidget(m_body);

    // A button is created only when it has both a label and a callback; otherwise its pointer
    // stays null.
    const bool hasReload = !m_content.reloadLabel.isEmpty() && m_content.reload;
    const bool hasAction = !m_content.actionLabel.isEmpty() && m_content.action;
    if (hasReload || hasAction) {
        layout->addSpacing(20);
        auto *buttons = new QWidget(column);
        // A 12 px gap both ways and centred rows: two buttons that no longer fit side by side wrap
        // onto two centred rows.
        auto *flow = new FlowLayout(buttons, 12, 12, true);
        if (hasReload) {
            m_reloadButton = new IconTextButton(AppIcon::refresh, m_content.reloadLabel,
                                                IconTextButton::Variant::outlined, buttons);
            m_reloadButton->setObjectName(QStringLiteral("centered-empty-state-reload"));
            connect(m_reloadButton, &QPushButton::clicked, this, [this] {
                // The flag is read from m_content at click time, so a click arriving while
                // reloading is ignored in addition to the button being disabled by setBusy.
                if (!m_content.reloading && m_content.reload)
                    m_content.reload();
            });
            flow->addWidget(m_reloadButton);
        }
        if (hasAction) {
            m_actionButton = new IconTextButton(AppIcon::add, m_content.actionLabel,
                                                IconTextButton::Variant::filled, buttons);
            m_actionButton->setObjectName(QStringLiteral("centered-empty-state-action"));
            connect(m_actionButton, &QPushButton::clicked, this, [this] {
                if (m_content.action)
                    m_content.action();
            });
            flow->addWidget(m_actionButton);
        }
        layout->addWidget(buttons);
    }
    outer->addLayout(centeredRow(column));
    outer->addStretch(1);
    // Called after the buttons exist, so content created with reloading already set starts with a
    // busy reload button.
    setReloading(m_content.reloading);
    applyColors();
}

CenteredEmptyState::~CenteredEmptyState() = default;

void CenteredEmptyState::setReloading(bool reloading)
{
    m_content.reloading = reloading;
    // Without a reload button only the flag is stored.
    if (m_reloadButton)
        m_reloadButton->setBusy(reloading);
}

void CenteredEmptyState::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (isThemeChange(event) || event->type() == QEvent::ParentChange) {
        applyColors();
        // A theme's style sheet polishes the labels again afterwards and gives them back their
        // old palette.
        QTimer::singleShot(0, this, [this] { applyColors(); });
    }
}

void CenteredEmptyState::applyColors()
{
    const AppColorPalette &colors = AppColors::of(this);
    setTextColor(m_title, colors.textPrimary);
    setTextColor(m_body, colors.textSecondary);
    // The badge paints its own colours, so it only needs a repaint.
    m_badge->update();
}

PanelSurface::PanelSurface(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
{
    setObjectName(QStringLiteral("panel-surface"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A null child leaves the layout empty, and child() then returns null.
    if (child)
        layout->addWidget(child);
}

PanelSurface::~PanelSurface() = default;

} // namespace quorrel::core
