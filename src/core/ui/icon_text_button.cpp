/*
 * A push button that lays out its own children: an icon label, a spinner in the same place and a
 * text label. setBusy swaps the icon for the spinner and disables the button; the resulting
 * EnabledChange makes applyColors switch every part to the muted colour. Colours are also applied
 * again on a theme or parent change, and sizeHint repeats the layout's margins and spacing so the
 * width fits the label exactly.
 */
#include "icon_text_button.h"

#include "app_colors.h"
#include "progress_spinner.h"
#include "theme_change.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace quorrel::core {

namespace {

constexpr int kIconSize = 16;
constexpr int kHeight = 36;

} // namespace

IconTextButton::IconTextButton(AppIcon icon, const QString &label, Variant variant, QWidget *parent)
    : QPushButton(parent)
    , m_icon(icon)
    , m_variant(variant)
{
    // Only filled buttons get the "variant" property; outlined ones carry none.
    if (variant == Variant::filled)
        setProperty("variant", QStringLiteral("filled"));
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setFixedSize(kIconSize, kIconSize);
    m_spinner = new ProgressSpinner(kIconSize, this);
    m_spinner->hide();
    m_label = new QLabel(label, this);
    QFont font = m_label->font();
    font.setWeight(QFont::DemiBold);
    m_label->setFont(font);
    // The children let mouse events through, so presses and hovers reach the button itself.
    for (QWidget *part : {static_cast<QWidget *>(m_iconLabel), static_cast<QWidget *>(m_spinner),
                          static_cast<QWidget *>(m_label)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_iconLabel, 0, Qt::AlignVCenter);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    applyColors();
}

IconTextButton::~IconTextButton() = default;

QString IconTextButton::label() const
{
    return m_label->text();
}

void IconTextButton::setBusy(bool busy)
{
    m_busy = busy;
    m_iconLabel->setVisible(!busy);
    m_spinner->setVisible(busy);
    setEnabled(!busy);
}

QSize IconTextButton::sizeHint() const
{
    // Left margin 16 + icon 16 + spacing 8 + label + right margin 16; a 60 px label gives 116. The
    // spinner has the icon's size and is shown only in its place, so it adds nothing.
    return QSize(16 + kIconSize + 8 + m_label->sizeHint().width() + 16, kHeight);
}

QSize IconTextButton::minimumSizeHint() const
{
    // The minimum equals the hint, so a layout never squeezes the label.
    return sizeHint();
}

void IconTextButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    if (isThemeChange(event) || event->type() == QEvent::EnabledChange ||
        event->type() == QEvent::ParentChange)
        applyColors();
}

void IconTextButton::applyColors()
{
    const AppColorPalette &colors = AppColors::of(this);
    QColor foreground = m_variant == Variant::filled ? colors.onPrimary : colors.textPrimary;
    // Disabled, and therefore busy, overrides the variant's colour.
    if (!isEnabled())
        foreground = colors.textMuted;
    m_iconLabel->setPixmap(appIconPixmap(m_icon, foreground, kIconSize, devicePixelRatioF()));
    m_spinner->setColor(foreground);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, foreground);
    m_label->setPalette(palette);
}

} // namespace quorrel::core
