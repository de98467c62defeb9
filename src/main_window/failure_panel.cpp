/*
 * Builds the panel shown when the workspace fails to load: a column capped at maximumWidth,
 * centred vertically by stretches and horizontally by centeredRow. The column holds the empty
 * state, an optional selectable box with the error text, and reload and login buttons. Only the
 * error box is coloured here, through a style sheet built from the palette. That sheet is rebuilt
 * at construction and on theme or parent changes.
 */
#include "main_window/failure_panel.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/app_colors.h"
#include "core/ui/empty_state.h"
#include "core/ui/icon_text_button.h"
#include "core/ui/theme_change.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quorrel::main_window {

FailurePanel::FailurePanel(const QString &errorText, std::function<void()> reload,
                           std::function<void()> goToLogin, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("workspace-failure-panel"));
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    // Matching stretches above and below the column centre it vertically.
    outer->addStretch(1);
    auto *column = new QWidget(this);
    column->setMaximumWidth(maximumWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(new core::EmptyState(l10n.local_workspace_load_failed_title(),
                                           l10n.local_workspace_load_failed_body(), column));

    // With no error text no box is made and m_errorBox stays null, which applyColors checks.
    if (!errorText.isEmpty()) {
        m_errorBox = new QWidget(column);
        m_errorBox->setObjectName(QStringLiteral("workspace-failure-box"));
        m_errorBox->setAttribute(Qt::WA_StyledBackground);
        auto *boxLayout = new QVBoxLayout(m_errorBox);
        boxLayout->setContentsMargins(12, 10, 12, 10);
        auto *text = new QLabel(errorText, m_errorBox);
        text->setObjectName(QStringLiteral("workspace-failure-text"));
        // Plain text shows characters such as < exactly as written; selection lets the user copy
        // the message.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QFont font = text->font();
        font.setPixelSize(12);
        text->setFont(font);
        boxLayout->addWidget(text);
        layout->addWidget(m_errorBox);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *reloadButton =
        new core::IconTextButton(core::AppIcon::refresh, l10n.local_action_reload(),
                                 core::IconTextButton::Variant::outlined, column);
    reloadButton->setObjectName(QStringLiteral("workspace-failure-reload"));
    // Empty callbacks are allowed; the buttons then do nothing.
    connect(reloadButton, &QPushButton::clicked, this, [reload] {
        if (reload)
            reload();
    });
    auto *loginButton =
        new core::IconTextButton(core::AppIcon::logOut, l10n.local_action_go_to_login(),
                                 core::IconTextButton::Variant::filled, column);
    loginButton->setObjectName(QStringLiteral("workspace-failure-login"));
    connect(loginButton, &QPushButton::clicked, this, [goToLogin] {
        if (goToLogin)
            goToLogin();
    });
    buttons->addWidget(reloadButton);
    buttons->addWidget(loginButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    outer->addLayout(core::centeredRow(column));
    outer->addStretch(1);
    // Colours are set once here; changeEvent keeps them current afterwards.
    applyColors();
}

FailurePanel::~FailurePanel() = default;

void FailurePanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Re-applied on a theme change and on reparenting, since the palette is looked up from the
    // widget itself.
    if (core::isThemeChange(event) || event->type() == QEvent::ParentChange)
        applyColors();
}

void FailurePanel::applyColors()
{
    // Nothing to colour when there was no error text.
    if (!m_errorBox)
        return;
    const core::AppColorPalette &colors = core::AppColors::of(this);
    // The id selector confines the background and border to the box, not its label; the label rule
    // sets the text colour on a transparent background.
    m_errorBox->setStyleSheet(
        QStringLiteral("QWidget#workspace-failure-box { background-color: %1; border: 1px solid %2;"
                       " border-radius: 8px; } QLabel { color: %3; background: transparent; }")
            .arg(colors.surfaceMuted.name(), colors.border.name(), colors.textSecondary.name()));
}

} // namespace quorrel::main_window
