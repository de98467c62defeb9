/*
 * Shows a project's details in a modal overlay and hands back the action the user picked, if any.
 * showProjectDetailsDialog creates the overlay with a ProjectDetailsCard, waits for it to close,
 * and returns the optional that the card fills when an action button is clicked. The card puts the
 * icon tile, name and slug in its header and builds a scrolling body of description, path and the
 * state's button groups. It rebuilds all of this whenever the state reports a new project, and it
 * keeps lists of its labels and buttons so palette changes can recolour them.
 */
#include "main_window/projects/project_details_dialog.h"

#include "main_window/projects/project_icon.h"
#include "main_window/projects/project_opening_ids.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/app_assets.h"
#include "core/ui/app_color_palette.h"
#include "core/ui/app_colors.h"
#include "core/ui/app_icons.h"
#include "core/ui/flow_layout.h"
#include "core/ui/modal_card.h"
#include "core/ui/modal_overlay.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace ids = project_opening_ids;

namespace {

// The width goes to the overlay; the height caps both setMaximumHeight and heightForWidth, and
// past it the body scrolls.
constexpr int kMaximumWidth = 640;
constexpr int kMaximumHeight = 720;
constexpr int kIconTileSize = 46;
// Logical side of a button icon; buttonIcon multiplies it by the device pixel ratio, so at ratio
// 1.5 the asset is decoded at 24×24.
constexpr int kButtonIconSize = 16;

// The asset's picture when it can be read, else the line icon in the colour.
QIcon buttonIcon(const ProjectDetailsButton &button, const QColor &color, qreal ratio)
{
    // With no asset, with a path that does not resolve to a file, or when decoding fails, the code
    // falls through to the line icon tinted in the given colour.
    if (button.imageAsset) {
        const QString file = core::resolveAppAsset(*button.imageAsset);
        if (!file.isEmpty() && QFileInfo(file).isFile()) {
            QImageReader reader(file);
            reader.setScaledSize(QSize(kButtonIconSize, kButtonIconSize) * ratio);
            QImage image = reader.read();
            if (!image.isNull()) {
                // Marks the 24×24 image as high-DPI, so it draws at 16 logical pixels instead of
                // 24.
                image.setDevicePixelRatio(ratio);
                return QIcon(QPixmap::fromImage(image));
            }
        }
    }
    return QIcon(core::appIconPixmap(button.icon, color, kButtonIconSize, ratio));
}

// A rounded tile with the picture and the label; dimmed and inert without an action.
class ProjectActionButton final : public QPushButton
{
public:
    ProjectActionButton(ProjectDetailsButton button, QWidget *parent)
        : QPushButton(button.label, parent)
        , m_button(std::move(button))
    {
        // The automation id becomes the object name, so the button can be found with findChild.
        setObjectName(m_button.automationId);
        setAccessibleName(m_button.label);
        setIconSize(QSize(kButtonIconSize, kButtonIconSize));
        setCursor(m_button.action ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // A button without an action is disabled and drawn at 45% opacity; buildGroup connects no
        // click handler to it either.
        if (!m_button.action) {
            setEnabled(false);
            auto *dim = new QGraphicsOpacityEffect(this);
            dim->setOpacity(0.45);
            setGraphicsEffect(dim);
        }
    }

    const ProjectDetailsButton &button() const { return m_button; }

    // Runs on each palette change. The icon is regenerated because the line icon is tinted with
    // the text colour, and the :disabled rule keeps the secondary colour instead of the style's
    // own disabled text colour.
    void applyColors(const core::AppColorPalette &colors)
    {
        const QColor text = m_button.action ? colors.textPrimary : colors.textSecondary;
        setIcon(buttonIcon(m_button, text, devicePixelRatioF()));
        setStyleSheet(u"QPushButton { background-color: %1; color: %2; border: 1px solid %3;"
                      " border-radius: 10px; padding: 8px 12px; text-align: left; }"
                      " QPushButton:hover { border-color: %4; }"
                      " QPushButton:disabled { color: %2; }"_s.arg(colors.panel.name(), text.name(),
                                                                   colors.border.name(),
                                                                   colors.borderStrong.name()));
    }

private:
    ProjectDetailsButton m_button;
};

class ProjectDetailsCard final : public core::ModalCard
{
public:
    // result refers to the optional owned by showProjectDetailsDialog; finish writes the chosen
    // action into it before dismissing the overlay.
    ProjectDetailsCard(std::shared_ptr<ProjectDetailsState> state, core::ImageLoader *images,
                       core::ModalOverlay *overlay, std::optional<ProjectDetailsAction> &result)
        : core::ModalCard(ids::detailsDialog, state->project().name, overlay)
        , m_state(std::move(state))
        , m_images(images)
        , m_result(result)
    {
        setMaximumHeight(kMaximumHeight);
        closeButton()->setObjectName(ids::detailsClose);

        // Header: tile, name over slug, close.
        m_tileSlot = new QHBoxLayout;
        m_tileSlot->setContentsMargins(0, 0, 0, 0);
        // The tile slot goes in front of the title. The base title label is taken out of the
        // header and put back inside a column with the slug, and that column takes the header's
        // stretch.
        headerLayout()->insertLayout(0, m_tileSlot);
        headerLayout()->removeWidget(titleLabel());
        auto *names = new QVBoxLayout;
        names->setSpacing(2);
        titleLabel()->setWordWrap(true);
        titleLabel()->setTextFormat(Qt::PlainText);
        names->addWidget(titleLabel());
        m_slug = new QLabel(this);
        m_slug->setObjectName(u"project-details-slug"_s);
        m_slug->setTextFormat(Qt::PlainText);
        names->addWidget(m_slug);
        headerLayout()->insertLayout(1, names, 1);

        m_scroll = new QScrollArea(this);
        m_scroll->setObjectName(u"project-details-body"_s);
        m_scroll->setWidgetResizable(true);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // With the Ignored vertical policy the scroll area's own size hint does not set the card's
        // height; heightForWidth measures the body directly, and the scroll area gets whatever
        // space is left.
        m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
        cardLayout()->addWidget(m_scroll, 1);

        // The card is built once now and again on each projectChanged; with this as the context
        // object, the connection ends when the card does.
        rebuild();
        connect(m_state.get(), &ProjectDetailsState::projectChanged, this, [this] { rebuild(); });
    }

    // As high as the header and the whole body need, up to the limit; the body scrolls beyond.
    bool hasHeightForWidth() const override { return true; }
    // For example, at width 640 with 24 px side margins the body is measured at 592. If it needs
    // 900 and the rest of the layout needs 120, the result is min(720, 1020) = 720, and the body
    // scrolls.
    int heightForWidth(int width) const override
    {
        QWidget *body = m_scroll->widget();
        // Until a body and a layout exist, the base card's answer is used.
        if (!body || !layout())
            return core::ModalCard::heightForWidth(width);
        const QMargins margins = cardLayout()->contentsMargins();
        const int bodyWidth = std::max(0, width - margins.left() - margins.right());
        const int bodyHeight =
            body->hasHeightForWidth() ? body->heightForWidth(bodyWidth) : body->sizeHint().height();
        // The body's place counts nothing there: its height is ignored.
        const int rest = layout()->hasHeightForWidth() ? layout()->heightForWidth(width)
                                                       : layout()->sizeHint().height();
        return std::min(kMaximumHeight, rest + bodyHeight);
    }

protected:
    // Recolours everything rebuild recorded. The #body selector matches the object name that
    // rebuild gives the body, so only the viewport and that body turn transparent, not the widgets
    // nested inside it.
    void applyContentColors(const core::AppColorPalette &colors) override
    {
        m_slug->setStyleSheet(u"color: %1;"_s.arg(colors.textSecondary.name()));
        m_scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget#body"
                                " { background: transparent; }"_s);
        for (QLabel *label : std::as_const(m_secondaryLabels))
            label->setStyleSheet(u"color: %1;"_s.arg(colors.textSecondary.name()));
        for (QLabel *label : std::as_const(m_primaryLabels))
            label->setStyleSheet(u"color: %1;"_s.arg(colors.textPrimary.name()));
        for (ProjectActionButton *button : std::as_const(m_buttons))
            button->applyColors(colors);
    }

private:
    // Every label made here is recorded so applyContentColors can colour it.
    QLabel *secondaryLabel(const QString &text, QWidget *parent)
    {
        auto *label = new QLabel(text, parent);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        m_secondaryLabels.append(label);
        return label;
    }

    // setWidget on the scroll area deletes the previous body together with its labels and buttons,
    // which is why the tracking lists are cleared before new widgets are added.
    void rebuild()
    {
        const workspace::WorkspaceProject &project = m_state->project();
        titleLabel()->setText(project.name);
        m_slug->setText(project.slug);
        // Deletes the old tile widget and its layout item; takeAt returns null once the slot is
        // empty, which ends the loop.
        while (QLayoutItem *item = m_tileSlot->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // The tile shows the initials placeholder until the icon at links().iconUrl loads, and
        // keeps showing it when there is no address.
        QWidget *tile =
            buildProjectIconTile(&project, m_state->links().iconUrl, kIconTileSize, m_images, this);
        tile->setFixedSize(kIconTileSize, kIconTileSize);
        m_tileSlot->addWidget(tile);

        m_secondaryLabels.clear();
        m_primaryLabels.clear();
        m_buttons.clear();
        auto *body = new QWidget;
        body->setObjectName(u"body"_s);
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 8, 0);
        column->setSpacing(14);

        // A blank or whitespace-only description adds no label at all.
        const QString description = project.description.trimmed();
        if (!description.isEmpty()) {
            QLabel *text = secondaryLabel(description, body);
            text->setObjectName(ids::detailsDescription);
            column->addWidget(text);
        }

        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        auto *pathBlock = new QVBoxLayout;
        pathBlock->setSpacing(4);
        pathBlock->addWidget(secondaryLabel(l10n.local_project_path_label(), body));
        // The path is selectable, monospaced and wrapped; unlike the secondary labels, it takes
        // the primary text colour.
        auto *path = new QLabel(project.workspaceRoot, body);
        path->setObjectName(ids::detailsPath);
        path->setTextFormat(Qt::PlainText);
        path->setWordWrap(true);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        path->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        m_primaryLabels.append(path);
        pathBlock->addWidget(path);
        column->addLayout(pathBlock);

        // One titled box per group, in the state's order. The stretch keeps them at the top when
        // the body is shorter than the view.
        for (const ProjectDetailsGroup &group : m_state->groups())
            column->addWidget(buildGroup(group, body));
        column->addStretch(1);

        m_scroll->setWidget(body);
        // Colours the new widgets at once, then asks the overlay to measure again through
        // heightForWidth.
        applyColors();
        updateGeometry();
    }

    QWidget *buildGroup(const ProjectDetailsGroup &group, QWidget *parent)
    {
        auto *box = new QWidget(parent);
        box->setObjectName(group.automationId);
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        // The title is shown upper-cased, but its accessible name keeps the original text.
        QLabel *title = secondaryLabel(group.title.toUpper(), box);
        QFont font = title->font();
        font.setPixelSize(11);
        font.setWeight(QFont::Bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        title->setFont(font);
        title->setAccessibleName(group.title);
        layout->addWidget(title);
        auto *buttons = new QWidget(box);
        auto *flow = new core::FlowLayout(buttons, 8, 8);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const ProjectDetailsButton &entry : group.buttons) {
            auto *button = new ProjectActionButton(entry, buttons);
            if (entry.action) {
                // The action is copied into the lambda so the click handler does not refer back
                // into the state's group list.
                const ProjectDetailsAction chosen = *entry.action;
                connect(button, &QPushButton::clicked, this, [this, chosen] { finish(chosen); });
            }
            flow->addWidget(button);
            m_buttons.append(button);
        }
        layout->addWidget(buttons);
        return box;
    }

    // The result is written before dismissing, so it is already set when the awaited close resumes
    // the caller.
    void finish(const ProjectDetailsAction &chosen)
    {
        m_result = chosen;
        dismissOverlay();
    }

    std::shared_ptr<ProjectDetailsState> m_state;
    core::ImageLoader *m_images;
    // This optional lives in a shared_ptr held by the awaiting coroutine, so it outlives the card.
    std::optional<ProjectDetailsAction> &m_result;
    QHBoxLayout *m_tileSlot;
    QLabel *m_slug;
    QScrollArea *m_scroll;
    // These lists do not own anything; the widgets belong to the current body and are cleared from
    // the lists on every rebuild.
    QList<QLabel *> m_secondaryLabels;
    QList<QLabel *> m_primaryLabels;
    QList<ProjectActionButton *> m_buttons;
};

} // namespace

QCoro::Task<std::optional<ProjectDetailsAction>>
showProjectDetailsDialog(QWidget *context, std::shared_ptr<ProjectDetailsState> state,
                         core::ImageLoader *images)
{
    // The QPointer makes a deleted context read as null instead of dangling; with no context or no
    // state the call returns none at once.
    QPointer<QWidget> caller(context);
    if (!caller || !state)
        co_return std::nullopt;
    // Outlives the card: the overlay deletes it only after finished() has been sent.
    auto result = std::make_shared<std::optional<ProjectDetailsAction>>();
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kMaximumWidth);
    // The card is handed to the overlay, which takes charge of deleting it.
    overlay->setContent(new ProjectDetailsCard(state, images, overlay, *result));
    overlay->open();
    // Suspends until the overlay closes by any path; the result stays empty unless an action
    // button called finish.
    co_await core::ModalOverlay::closed(overlay);
    co_return *result;
}

} // namespace quorrel::main_window
