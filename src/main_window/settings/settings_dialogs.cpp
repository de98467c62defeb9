/*
 * Shows the settings' two modal dialogs: one picks the default launch tool and one warns that
 * nothing listens on the RDP port. Each public function builds a ModalOverlay around a card, opens
 * it and waits until the overlay has closed. In the tool dialog each tool is a checkable tile. The
 * card keeps the current choice and checks only the matching tile. Save writes the choice into an
 * optional that is shared with the caller, and Cancel leaves it empty. The port dialog only shows
 * text and returns nothing.
 */
#include "main_window/settings/settings_dialogs.h"

#include "main_window/dev_setup/tool_icons.h"
#include "main_window/settings/settings_ids.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/app_colors.h"
#include "core/ui/app_icons.h"
#include "core/ui/modal_card.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/text_style.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace ids = settings_ids;

namespace {

// Fixed overlay widths, in pixels, handed to ModalOverlay.
constexpr int kDefaultToolDialogWidth = 460;
constexpr int kPortClosedDialogWidth = 420;

// One launch tool to choose: its icon, its label and a pill that says whether it is the choice.
class DefaultToolOptionTile final : public QAbstractButton
{
public:
    DefaultToolOptionTile(const workspace::ProjectLaunchToolOption &tool, QWidget *parent)
        : QAbstractButton(parent)
        , m_executable(tool.executable)
    {
        // The object name is the tile prefix followed by the executable, so each tile can be found
        // by its tool.
        setObjectName(QString(ids::defaultToolTilePrefix) + tool.executable);
        setCheckable(true);
        setText(tool.label);
        setAccessibleName(tool.label);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(52);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);
        const core::AppColorPalette &colors = core::AppColors::of(parent);
        row->addWidget(
            new AssetOrIcon(tool.iconAsset, core::AppIcon::code, 24, colors.primary, this));
        m_label = core::makeTextLabel(tool.label, 14, QFont::DemiBold, this);
        m_label->setWordWrap(false);
        row->addWidget(m_label, 1);
        m_pillIcon = new QLabel(this);
        m_pillIcon->setObjectName(u"pill-icon"_s);
        m_pillText = new QLabel(this);
        m_pillText->setObjectName(u"pill"_s);
        row->addWidget(m_pillIcon);
        row->addWidget(m_pillText);
        // Child labels let clicks pass through, so a press anywhere on the row reaches the button
        // itself.
        for (QWidget *child : findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Every change of the checked state refreshes the pill; the direct call sets it up before
        // the first toggle.
        connect(this, &QAbstractButton::toggled, this, [this] { applyChoice(); });
        applyChoice();
    }

    const QString &executable() const { return m_executable; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const core::AppColorPalette &colors = core::AppColors::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // The checked tile gets the soft primary fill and a thicker primary border, and the others
        // get the surface fill and the plain border.
        painter.fillPath(shape, isChecked() ? colors.primarySoft : colors.surface);
        painter.setPen(QPen(isChecked() ? colors.primary : colors.border, isChecked() ? 1.5 : 1));
        painter.drawPath(shape);
    }
    void changeEvent(QEvent *event) override
    {
        QAbstractButton::changeEvent(event);
        // A palette change reapplies the pill, because its pixmap and text colours were taken from
        // the old palette.
        if (event->type() == QEvent::PaletteChange)
            applyChoice();
    }

private:
    void applyChoice()
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        const core::AppColorPalette &colors = core::AppColors::of(this);
        // Checked shows the check icon and the active text in primary, and unchecked shows the
        // block icon and the select text in the secondary text colour.
        const QColor pillColor = isChecked() ? colors.primary : colors.textSecondary;
        m_pillText->setText(isChecked() ? l10n.platform_member_status_active()
                                        : l10n.local_settings_select_default_tool());
        m_pillIcon->setPixmap(
            core::appIconPixmap(isChecked() ? core::AppIcon::checkCircle : core::AppIcon::block,
                                pillColor, 16, devicePixelRatioF()));
        core::setTextColor(m_pillText, pillColor);
        core::setTextColor(m_label, colors.textPrimary);
        update();
    }

    QString m_executable;
    QLabel *m_label;
    QLabel *m_pillIcon;
    QLabel *m_pillText;
};

class DefaultToolCard final : public core::ModalCard
{
public:
    DefaultToolCard(const QList<workspace::ProjectLaunchToolOption> &tools, const QString &current,
                    core::ModalOverlay *overlay, std::optional<QString> &answer)
        : core::ModalCard(
              ids::defaultToolDialog,
              core::AppLocalizations::current().local_settings_default_tool_dialog_title(), overlay)
        , m_answer(answer)
        , m_choice(current)
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        // With no close button the card can only end through Cancel, Save or however the overlay
        // dismisses itself.
        closeButton()->hide();
        m_body = new QLabel(l10n.local_settings_default_tool_dialog_body(), this);
        m_body->setObjectName(u"body"_s);
        m_body->setWordWrap(true);
        m_body->setTextFormat(Qt::PlainText);
        cardLayout()->addWidget(m_body);

        auto *tiles = new QVBoxLayout;
        tiles->setSpacing(10);
        for (const workspace::ProjectLaunchToolOption &tool : tools) {
            auto *tile = new DefaultToolOptionTile(tool, this);
            // Only the tile for the current default starts checked; when that tool is not in the
            // list no tile is checked, but the choice still holds the current id.
            tile->setChecked(tool.executable == current);
            // A checkable button toggles itself before clicked is emitted, so clicking the checked
            // tile unchecks it, and choose() then checks it again.
            connect(tile, &QAbstractButton::clicked, this,
                    [this, executable = tool.executable] { choose(executable); });
            m_tiles.append(tile);
            tiles->addWidget(tile);
        }
        cardLayout()->addLayout(tiles);

        const AnswerRow answers =
            addAnswerRow(ids::defaultToolCancel, l10n.platform_action_save(), ids::defaultToolSave);
        answers.confirm->setDefault(true);
        // Cancel closes without writing, so the caller gets none.
        connect(answers.cancel, &QPushButton::clicked, this, [this] { dismissOverlay(); });
        connect(answers.confirm, &QPushButton::clicked, this, [this] {
            // Save writes the choice even when it equals the current default; the caller decides
            // whether anything changed.
            m_answer = m_choice;
            dismissOverlay();
        });
        applyColors();
    }

protected:
    void applyContentColors(const core::AppColorPalette &colors) override
    {
        core::setTextColor(m_body, colors.textSecondary);
    }

private:
    // The tiles are kept exclusive by hand: each tile is checked exactly when its executable is
    // the chosen one.
    void choose(const QString &executable)
    {
        m_choice = executable;
        for (DefaultToolOptionTile *tile : std::as_const(m_tiles))
            tile->setChecked(tile->executable() == executable);
    }

    std::optional<QString> &m_answer;
    QString m_choice;
    QLabel *m_body;
    QList<DefaultToolOptionTile *> m_tiles;
};

class RdpPortClosedCard final : public core::ModalCard
{
public:
    RdpPortClosedCard(int port, core::ModalOverlay *overlay)
        : core::ModalCard(ids::rdpPortClosedDialog,
                          core::AppLocalizations::current().local_rdp_port_closed_title(), overlay)
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        closeButton()->setToolTip(l10n.platform_action_close());
        closeButton()->setAccessibleName(l10n.platform_action_close());
        auto *row = new QHBoxLayout;
        row->setSpacing(14);
        m_tile = new QLabel(this);
        m_tile->setFixedSize(56, 56);
        m_tile->setAlignment(Qt::AlignCenter);
        row->addWidget(m_tile, 0, Qt::AlignTop);
        m_text = new QLabel(l10n.local_rdp_port_closed_warning(port), this);
        m_text->setObjectName(ids::rdpPortClosedText);
        m_text->setWordWrap(true);
        m_text->setTextFormat(Qt::PlainText);
        row->addWidget(m_text, 1);
        cardLayout()->addLayout(row);
        applyColors();
    }

protected:
    void applyContentColors(const core::AppColorPalette &colors) override
    {
        // The desktop crossed out: nothing answers on the port.
        m_tile->setPixmap(
            core::appIconPixmap(core::AppIcon::block, colors.warning, 30, devicePixelRatioF()));
        // The tile's ground is the warning colour at 14% opacity, and the colour name keeps the
        // alpha (HexArgb) so the stylesheet sees the transparency.
        QColor ground = colors.warning;
        ground.setAlphaF(0.14);
        m_tile->setStyleSheet(
            u"background-color: %1; border-radius: 12px;"_s.arg(ground.name(QColor::HexArgb)));
        core::setTextColor(m_text, colors.textSecondary);
    }

private:
    QLabel *m_tile;
    QLabel *m_text;
};

} // namespace

QCoro::Task<std::optional<QString>>
showDefaultToolDialog(QWidget *context, QList<workspace::ProjectLaunchToolOption> tools,
                      QString current)
{
    // A caller that is gone, or an empty tool list, gives none without opening anything.
    QPointer<QWidget> caller(context);
    if (!caller || tools.isEmpty())
        co_return std::optional<QString>();
    // Outlives the card: the overlay deletes it only after finished() has been sent.
    auto answer = std::make_shared<std::optional<QString>>();
    // The card holds a reference into the shared answer, and the answer is read only after the
    // overlay's closed wait has returned.
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kDefaultToolDialogWidth);
    overlay->setContent(new DefaultToolCard(tools, current, overlay, *answer));
    overlay->open();
    co_await core::ModalOverlay::closed(overlay);
    // The answer is copied out of the shared optional; it stays none unless Save was pressed.
    co_return std::as_const(*answer);
}

QCoro::Task<> showRdpPortClosedDialog(QWidget *context, int port)
{
    QPointer<QWidget> caller(context);
    if (!caller)
        co_return;
    // Same open and wait as the tool dialog, but the card leaves its close button in place and
    // gives no answer.
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kPortClosedDialogWidth);
    overlay->setContent(new RdpPortClosedCard(port, overlay));
    overlay->open();
    co_await core::ModalOverlay::closed(overlay);
}

} // namespace quorrel::main_window
