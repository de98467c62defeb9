/*
 * Shows a modal card that lists the tools a project lacks and reports which button ended it.
 * showMissingDevToolsDialog puts a MissingDevToolsCard into a ModalOverlay over the caller, opens
 * it and awaits the overlay's close. The card holds a reference to an optional owned by the
 * coroutine, and its finish() writes the choice there before dismissing. The coroutine therefore
 * returns whatever was written, or nullopt when the overlay closed without finish() running. Each
 * row repaints its frame and icon from the palette the card hands to applyContentColors.
 */
#include "main_window/dev_setup/missing_dev_tools_dialog.h"

#include "main_window/dev_setup/dev_setup_dialog_ids.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/local_client_messages.h"
#include "core/l10n/tool_status_facts.h"
#include "core/ui/app_colors.h"
#include "core/ui/app_icons.h"
#include "core/ui/icon_text_button.h"
#include "core/ui/modal_card.h"
#include "core/ui/modal_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace ids = dev_setup_dialog_ids;
using Result = MissingDevToolsDialogResult;

// Each case returns the enum name and enumerator joined by a dot. The trailing return is reached
// only for a value outside the three enumerators, and gives an empty string.
QString missingDevToolsDialogResultText(MissingDevToolsDialogResult result)
{
    switch (result) {
    case Result::openDevSetup:
        return u"MissingDevToolsDialogResult.openDevSetup"_s;
    case Result::proceedAnyway:
        return u"MissingDevToolsDialogResult.proceedAnyway"_s;
    case Result::dismissed:
        return u"MissingDevToolsDialogResult.dismissed"_s;
    }
    return {};
}

namespace {

// The width in pixels handed to the overlay as the card's maximum.
constexpr int kMaximumWidth = 480;

// A framed row: a warning icon beside the tool's name and what it needs.
class MissingDevToolRow final : public QWidget
{
public:
    MissingDevToolRow(const QString &name, const QString &text, QWidget *parent)
        : QWidget(parent)
    {
        // Without WA_StyledBackground, a plain QWidget subclass would not paint the stylesheet
        // background and border that applyColors sets.
        setAttribute(Qt::WA_StyledBackground);
        setAccessibleName(name);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 10, 12, 10);
        layout->setSpacing(10);
        m_icon = new QLabel(this);
        m_icon->setFixedSize(18, 18);
        layout->addWidget(m_icon, 0, Qt::AlignTop);
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        m_name = new QLabel(name, this);
        m_name->setObjectName(u"name"_s);
        m_name->setTextFormat(Qt::PlainText);
        m_name->setWordWrap(true);
        QFont bold = m_name->font();
        bold.setWeight(QFont::Bold);
        m_name->setFont(bold);
        m_text = new QLabel(text, this);
        m_text->setObjectName(u"text"_s);
        m_text->setTextFormat(Qt::PlainText);
        m_text->setWordWrap(true);
        QFont small = m_text->font();
        small.setPixelSize(12);
        m_text->setFont(small);
        column->addWidget(m_name);
        column->addWidget(m_text);
        layout->addLayout(column, 1);
    }

    void applyColors(const core::AppColorPalette &colors)
    {
        // The first rule selects the row by its objectName, so the frame takes effect only once
        // the card has named the row. The QLabel rule keeps the frame's background and border from
        // cascading onto the labels.
        setStyleSheet(u"QWidget#%1 { background-color: %2; border: 1px solid "
                      "%3; border-radius: 8px; } QLabel { background: transparent; border: none; }"
                      " QLabel#name { color: %4; } QLabel#text { color: %5; }"_s.arg(
                          objectName(), colors.panel.name(), colors.border.name(),
                          colors.textPrimary.name(), colors.textSecondary.name()));
        // The warning pixmap is rendered again on every color pass, at the current device pixel
        // ratio, so it follows theme changes.
        m_icon->setPixmap(
            core::appIconPixmap(core::AppIcon::warning, colors.warning, 18, devicePixelRatioF()));
    }

private:
    QLabel *m_icon;
    QLabel *m_name;
    QLabel *m_text;
};

class MissingDevToolsCard final : public core::ModalCard
{
public:
    // The card stores a reference to result, so that optional must outlive the card;
    // showMissingDevToolsDialog keeps it in a shared_ptr.
    MissingDevToolsCard(const QList<workspace::DeveloperToolStatus> &tools,
                        const MissingDevToolsDialogOptions &options, core::ModalOverlay *overlay,
                        std::optional<Result> &result)
        : core::ModalCard(ids::missingToolsDialog,
                          core::AppLocalizations::current().local_missing_tools_title(), overlay)
        , m_result(result)
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        const QString project = options.projectName.value_or(QString());
        // The project is named only for a clone with a non-empty name. projectName alone, without
        // forClone, changes nothing.
        const bool namesProject = options.forClone && !project.isEmpty();
        m_lead = new QLabel(namesProject ? l10n.local_missing_tools_clone_body(project)
                                         : l10n.local_missing_tools_body(),
                            this);
        m_lead->setObjectName(ids::missingToolsLead);
        m_lead->setWordWrap(true);
        m_lead->setTextFormat(Qt::PlainText);
        cardLayout()->addWidget(m_lead);

        auto *rows = new QVBoxLayout;
        rows->setSpacing(10);
        for (const workspace::DeveloperToolStatus &tool : tools) {
            const core::ToolStatusFacts facts = tool.toToolStatusFacts();
            // A tool whose install is enabled shows its install hint. Any other tool shows the
            // info text from the same facts.
            const QString text =
                tool.installEnabled
                    ? core::LocalClientMessages::localizedToolInstallHint(l10n, facts)
                    : core::LocalClientMessages::localizedToolInfoText(l10n, facts);
            auto *row = new MissingDevToolRow(tool.name, text, this);
            row->setObjectName(ids::missingToolsRow(tool.executable));
            rows->addWidget(row);
            m_rows.append(row);
        }
        const QString launchTool = options.launchToolLabel.value_or(QString());
        // The extra row depends on whether launchToolLabel is engaged, not on its text. An engaged
        // empty label still adds a row whose name is empty.
        if (options.launchToolLabel) {
            auto *row = new MissingDevToolRow(
                launchTool, l10n.local_missing_tools_launch_tool_hint(launchTool), this);
            row->setObjectName(ids::missingToolsLaunchToolRow);
            rows->addWidget(row);
            m_rows.append(row);
        }
        cardLayout()->addLayout(rows);

        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addStretch(1);
        // Without allowProceedAnyway, the button row holds only the open button, so the result is
        // openDevSetup, dismissed or none.
        if (options.allowProceedAnyway) {
            auto *proceed =
                new QPushButton(options.forClone ? l10n.local_missing_tools_clone_anyway()
                                                 : l10n.local_missing_tools_open_anyway(),
                                this);
            proceed->setObjectName(ids::missingToolsProceed);
            proceed->setProperty("variant", u"text"_s);
            proceed->setAccessibleName(proceed->text());
            connect(proceed, &QPushButton::clicked, this,
                    [this] { finish(Result::proceedAnyway); });
            buttons->addWidget(proceed);
        }
        auto *open =
            new core::IconTextButton(core::AppIcon::build,
                                     options.forClone ? l10n.local_missing_tools_install_action()
                                                      : l10n.local_missing_tools_open_dev_setup(),
                                     core::IconTextButton::Variant::filled, this);
        open->setObjectName(ids::missingToolsOpenDevSetup);
        open->setDefault(true);
        connect(open, &QPushButton::clicked, this, [this] { finish(Result::openDevSetup); });
        buttons->addWidget(open);
        cardLayout()->addLayout(buttons);
        applyColors();
    }

protected:
    // A close that goes through closeRequested records dismissed. Any close that bypasses it
    // leaves the result empty, and the coroutine returns nullopt.
    void closeRequested() override { finish(Result::dismissed); }

    void applyContentColors(const core::AppColorPalette &colors) override
    {
        m_lead->setStyleSheet(u"color: %1;"_s.arg(colors.textSecondary.name()));
        for (MissingDevToolRow *row : std::as_const(m_rows))
            row->applyColors(colors);
    }

private:
    // The value is written before the overlay is dismissed, so it is already in place when the
    // closed wait resumes the coroutine.
    void finish(Result value)
    {
        m_result = value;
        dismissOverlay();
    }

    QLabel *m_lead;
    QList<MissingDevToolRow *> m_rows;
    std::optional<Result> &m_result;
};

} // namespace

QCoro::Task<std::optional<MissingDevToolsDialogResult>>
showMissingDevToolsDialog(QWidget *context, QList<workspace::DeveloperToolStatus> missingTools,
                          MissingDevToolsDialogOptions options)
{
    // The QPointer turns a deleted context into null, so the function returns nullopt before
    // creating any widget.
    QPointer<QWidget> caller(context);
    if (!caller)
        co_return std::nullopt;
    // Outlives the card: the overlay deletes it only after finished() has been sent.
    auto result = std::make_shared<std::optional<Result>>();
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kMaximumWidth);
    // The card writes into *result; the shared_ptr lives in the coroutine frame across the
    // co_await below.
    overlay->setContent(new MissingDevToolsCard(missingTools, options, overlay, *result));
    overlay->open();
    // The coroutine suspends here until the overlay closes, then returns the value finish() wrote,
    // if any.
    co_await core::ModalOverlay::closed(overlay);
    co_return *result;
}

} // namespace quorrel::main_window
