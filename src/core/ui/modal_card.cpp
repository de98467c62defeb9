/*
 * Builds the shared frame of modal cards: a vertical layout whose first row is a header with a
 * stretching bold title and a top-aligned close button, with subclass content and the button rows
 * appended below it. The card is parented to its overlay and keeps a guarded pointer to it, so
 * dismissOverlay() does nothing once the overlay has been deleted. applyColors() styles the header
 * and hands the palette to the subclass, and it runs again on theme-change events; painting draws
 * the dialog surface from the shared platform theme for the widget's brightness.
 */
#include "modal_card.h"

#include "app_icons.h"
#include "modal_overlay.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/app_colors.h"
#include "core/ui/platform_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorrel::core {

ModalCard::ModalCard(const QString &objectName, const QString &title, ModalOverlay *overlay)
    : QFrame(overlay)
    , m_overlay(overlay)
{
    setObjectName(objectName);
    const AppLocalizations &l10n = AppLocalizations::current();

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(24, 20, 24, 24);
    m_layout->setSpacing(16);

    m_header = new QHBoxLayout;
    m_title = new QLabel(title, this);
    m_title->setObjectName(u"title"_s);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(20);
    titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);
    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(u"close"_s);
    m_closeButton->setToolTip(l10n.platform_action_close());
    m_closeButton->setAccessibleName(l10n.platform_action_close());
    m_closeButton->setAutoRaise(true);
    m_closeButton->setIconSize(QSize(20, 20));
    // Goes through the virtual closeRequested() instead of dismissing directly, so a subclass can
    // intercept the header close button.
    connect(m_closeButton, &QToolButton::clicked, this, [this] { closeRequested(); });
    m_header->addWidget(m_title, 1);
    // Title stretch 1 against button stretch 0 pushes the button to the right edge; AlignTop keeps
    // it level with the top of the title when the header is taller than the button.
    m_header->addWidget(m_closeButton, 0, Qt::AlignTop);
    m_layout->addLayout(m_header);
}

QPushButton *ModalCard::addCloseRow(const QString &objectName)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(AppLocalizations::current().platform_action_close(), this);
    close->setObjectName(objectName);
    close->setProperty("variant", QStringLiteral("filled"));
    close->setAccessibleName(close->text());
    close->setDefault(true);
    // Dismisses directly rather than through closeRequested(), so a subclass override of that does
    // not apply to this row's button.
    connect(close, &QPushButton::clicked, this, [this] { dismissOverlay(); });
    buttons->addWidget(close);
    m_layout->addLayout(buttons);
    return close;
}

ModalCard::AnswerRow ModalCard::addAnswerRow(QAnyStringView cancelObjectName,
                                             const QString &confirmText,
                                             QAnyStringView confirmObjectName)
{
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto *cancel = new QPushButton(AppLocalizations::current().platform_action_cancel(), this);
    cancel->setObjectName(cancelObjectName.toString());
    cancel->setProperty("variant", QStringLiteral("text"));
    auto *confirm = new QPushButton(confirmText, this);
    confirm->setObjectName(confirmObjectName.toString());
    confirm->setProperty("variant", QStringLiteral("filled"));
    // Both buttons take their visible text as accessible name; Cancel is added first, so it sits
    // left of the confirm button after the stretch.
    for (QPushButton *button : {cancel, confirm}) {
        button->setAccessibleName(button->text());
        buttons->addWidget(button);
    }
    m_layout->addLayout(buttons);
    return {cancel, confirm};
}

void ModalCard::dismissOverlay()
{
    if (m_overlay)
        m_overlay->dismiss();
}

void ModalCard::applyColors()
{
    // Any change event that arrives while colours are being set is ignored by changeEvent(), so
    // this method never runs inside itself.
    m_applyingColors = true;
    const AppColorPalette &colors = AppColors::of(this);
    m_title->setStyleSheet(u"color: %1;"_s.arg(colors.textPrimary.name()));
    m_closeButton->setIcon(appIcon(AppIcon::close, colors.textSecondary));
    applyContentColors(colors);
    m_applyingColors = false;
}

void ModalCard::paintEvent(QPaintEvent *)
{
    // Brightness is looked up on every paint, so a theme switch changes the surface with no cached
    // state in the card.
    const PlatformTheme::Dialog &dialog = sharedPlatformTheme(AppColors::brightnessOf(this)).dialog;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Inset by half a pixel so the 1 px antialiased border falls on whole pixels and is not
    // clipped at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), dialog.cornerRadius,
                        dialog.cornerRadius);
    painter.fillPath(path, dialog.background);
    painter.setPen(QPen(dialog.border, 1));
    painter.drawPath(path);
}

void ModalCard::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (isThemeChange(event) && !m_applyingColors)
        applyColors();
}

} // namespace quorrel::core
