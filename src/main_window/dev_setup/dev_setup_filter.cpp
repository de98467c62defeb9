/*
 * Provides the project filter of the developer set-up view: a face button showing the filtered
 * project or a generic label, an optional clear button, and a modal dialog listing projects as
 * chips under a search field. A click on the face runs choose(), which awaits
 * showDevSetupProjectFilterDialog. The dialog card rebuilds its chip list on each keystroke
 * through matchFilterProjects, and writes the picked result into a shared optional before
 * dismissing the overlay. The picked project id is then passed to the change callback supplied by
 * the view. Project pictures come from an optional tile factory and fall back to a placeholder.
 */
#include "main_window/dev_setup/dev_setup_filter.h"

#include "core/async/detached_task.h"
#include "core/l10n/app_localizations.h"
#include "core/ui/app_colors.h"
#include "core/ui/app_icons.h"
#include "core/ui/modal_card.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/theme_change.h"
#include "main_window/dev_setup/dev_setup_ids.h"
#include "main_window/projects/project_icon.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <memory>

namespace quorrel::main_window {

namespace {

using workspace::WorkspaceProject;

constexpr int kDialogWidth = 480;
// Upper bound on the chip list's height; a shorter list shrinks the scroll area to fit (see
// rebuildList).
constexpr int kListHeight = 360;
constexpr int kChipTile = 22;
constexpr int kButtonTile = 18;

// Uses the caller's tile factory when it is set and returns a widget; a null factory or a null
// result falls back to the placeholder.
QWidget *makeTile(const ProjectIconTileFactory &tile, const WorkspaceProject *project,
                  const std::optional<QString> &url, int size, QWidget *parent)
{
    if (tile) {
        if (QWidget *made = tile(project, url, size, parent))
            return made;
    }
    return projectIconPlaceholder(project, url, size, parent);
}

// A project with no entry in the map gets nullopt.
std::optional<QString> urlOf(const ProjectIconUrls &urls, const QString &projectId)
{
    const auto found = urls.constFind(projectId);
    return found == urls.constEnd() ? std::nullopt : *found;
}

// The button's face: outlined, or filled while a project is filtered.
class FilterFace final : public QPushButton
{
public:
    FilterFace(bool filtered, QWidget *parent)
        : QPushButton(parent)
        , m_filtered(filtered)
    {}

    // The row inside it decides the size, not a text of the button's own.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const core::AppColorPalette &colors = core::AppColors::of(this);
        // Filtered: a soft primary fill with a primary outline. Otherwise: a transparent fill with
        // the ordinary border colour.
        const QColor fill = m_filtered ? colors.primarySoft : QColor(Qt::transparent);
        painter.setPen(QPen(m_filtered ? colors.primary : colors.border, 1));
        painter.setBrush(fill);
        // Inset by half a pixel, so the 1 px pen falls on whole pixels instead of being clipped at
        // the widget edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(box, 6, 6);
        // A second rounded rectangle lays a translucent text-coloured wash over the face: 10%
        // alpha while pressed, 5% on hover or focus. A 1.5 px focus ring is drawn only when the
        // button has focus.
        if (underMouse() || isDown() || hasFocus()) {
            QColor hover = colors.textPrimary;
            hover.setAlphaF(isDown() ? 0.10f : 0.05f);
            painter.setPen(hasFocus() ? QPen(colors.focus, 1.5) : Qt::NoPen);
            painter.setBrush(hover);
            painter.drawRoundedRect(box, 6, 6);
        }
    }

private:
    bool m_filtered;
};

// The content of the filter dialog. A search field sits over a scrollable list whose first chip
// stands for all projects. Clicking any chip stores the answer and closes the overlay.
class FilterDialogCard final : public core::ModalCard
{
public:
    FilterDialogCard(QList<WorkspaceProject> projects, ProjectIconUrls urls,
                     std::optional<QString> filteredId, ProjectIconTileFactory tile,
                     core::ModalOverlay *overlay,
                     std::optional<DevSetupProjectFilterResult> &answer)
        : core::ModalCard(QString::fromLatin1(dev_setup_ids::filterDialog),
                          core::AppLocalizations::current().local_dev_setup_project_filter_title(),
                          overlay)
        , m_projects(std::move(projects))
        , m_urls(std::move(urls))
        , m_filteredId(std::move(filteredId))
        , m_tile(std::move(tile))
        , m_answer(answer)
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        QFont titleFont = titleLabel()->font();
        titleFont.setPixelSize(20);
        titleFont.setWeight(QFont::Bold);
        titleLabel()->setFont(titleFont);

        m_search = new QLineEdit(this);
        m_search->setObjectName(QString::fromLatin1(dev_setup_ids::filterSearch));
        m_search->setPlaceholderText(l10n.local_dev_setup_project_filter_search_hint());
        m_search->setAccessibleName(m_search->placeholderText());
        // The leading action only carries the search icon; the icon itself is set in
        // applyContentColors, so it follows the theme.
        m_searchIcon = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
        m_search->setClearButtonEnabled(false);
        cardLayout()->addWidget(m_search);

        m_scroll = new QScrollArea(this);
        m_scroll->setWidgetResizable(true);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setMaximumHeight(kListHeight);
        cardLayout()->addWidget(m_scroll);

        // Every edit rebuilds the whole list, replacing all chips and the no-results label.
        connect(m_search, &QLineEdit::textChanged, this, [this] { rebuildList(); });
        rebuildList();
        applyColors();
        // Focus given to the card passes on to the search field, so typing can begin at once.
        setFocusProxy(m_search);
    }

protected:
    void applyContentColors(const core::AppColorPalette &colors) override
    {
        m_searchIcon->setIcon(core::appIcon(core::AppIcon::search, colors.textSecondary, 18));
        // m_noResults exists only while the query matches nothing; otherwise it is null and
        // skipped here.
        if (m_noResults) {
            QPalette palette = m_noResults->palette();
            palette.setColor(QPalette::WindowText, colors.textSecondary);
            m_noResults->setPalette(palette);
        }
    }

private:
    void rebuildList()
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        // Created without a parent; setWidget below takes ownership of it.
        auto *list = new QWidget;
        list->setObjectName(QStringLiteral("local-dev-setup-project-filter-list"));
        auto *column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        // The all-projects chip is shown whatever the query is, and it is selected when no project
        // is filtered.
        auto *all = new DevSetupProjectChip(l10n.local_dev_setup_project_filter_all(), nullptr,
                                            std::nullopt, !m_filteredId, m_tile, list);
        all->setObjectName(QString::fromLatin1(dev_setup_ids::filterChipAll));
        connect(all, &QAbstractButton::clicked, this,
                [this] { finish(DevSetupProjectFilterResult::allProjects); });
        column->addWidget(all);
        const QList<WorkspaceProject> matching = matchFilterProjects(m_projects, m_search->text());
        // Reset before deciding, because setWidget deletes the old list together with the old
        // label.
        m_noResults = nullptr;
        if (matching.isEmpty()) {
            m_noResults = new QLabel(l10n.local_search_no_results(), list);
            m_noResults->setObjectName(QString::fromLatin1(dev_setup_ids::filterNoResults));
            column->addWidget(m_noResults);
        }
        for (const WorkspaceProject &project : matching) {
            auto *chip = new DevSetupProjectChip(project.name, &project, urlOf(m_urls, project.id),
                                                 m_filteredId == project.id, m_tile, list);
            chip->setObjectName(dev_setup_ids::filterChip(project.id));
            // The id is copied so the lambda does not depend on the local matching list, which is
            // gone after this method returns.
            const QString id = project.id;
            connect(chip, &QAbstractButton::clicked, this,
                    [this, id] { finish(DevSetupProjectFilterResult{id}); });
            column->addWidget(chip);
        }
        column->addStretch(1);
        m_scroll->setWidget(list); // deletes the previous list
        // The scroll area takes the list's own height, capped at kListHeight. For example, a list
        // wanting 200 px gets 200 px, while one wanting 500 px gets 360 px and scrolls.
        const int wanted = list->sizeHint().height();
        m_scroll->setFixedHeight(std::min(kListHeight, wanted));
        // A freshly created label has no theme colour yet; applyColors reaches it through
        // applyContentColors.
        if (m_noResults)
            applyColors();
    }

    // The result is stored before dismissing, because the awaiting coroutine reads the shared
    // answer once the overlay reports closed.
    void finish(DevSetupProjectFilterResult result)
    {
        m_answer = std::move(result);
        dismissOverlay();
    }

    QList<WorkspaceProject> m_projects;
    ProjectIconUrls m_urls;
    std::optional<QString> m_filteredId;
    ProjectIconTileFactory m_tile;
    std::optional<DevSetupProjectFilterResult> &m_answer;
    QLineEdit *m_search = nullptr;
    QAction *m_searchIcon = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_noResults = nullptr;
};

} // namespace

// A value-initialised result; it is what the all-projects chip hands to finish().
const DevSetupProjectFilterResult DevSetupProjectFilterResult::allProjects{};

// The icon URL is ignored here; the placeholder depends only on the project and the size.
QWidget *projectIconPlaceholder(const WorkspaceProject *project, const std::optional<QString> &,
                                int size, QWidget *parent)
{
    return buildProjectIconPlaceholder(project, size, parent);
}

// Trims and lower-cases the query, then keeps, in their original order, the projects whose
// lower-cased name or slug contains it. A blank query returns the list unchanged. For example, "
// API " becomes "api" and matches a project named "Public Api" or one slugged "api-gateway".
QList<WorkspaceProject> matchFilterProjects(const QList<WorkspaceProject> &projects,
                                            const QString &query)
{
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty())
        return projects;
    QList<WorkspaceProject> found;
    for (const WorkspaceProject &project : projects) {
        if (project.name.toLower().contains(needle) || project.slug.toLower().contains(needle))
            found.append(project);
    }
    return found;
}

QCoro::Task<std::optional<DevSetupProjectFilterResult>>
showDevSetupProjectFilterDialog(QWidget *context, QList<WorkspaceProject> projects,
                                ProjectIconUrls iconUrls, std::optional<QString> filteredId,
                                ProjectIconTileFactory tile)
{
    // A context that is already gone means no dialog is shown and the result is nullopt.
    QPointer<QWidget> caller(context);
    if (!caller)
        co_return std::nullopt;
    // Outlives the card: the overlay deletes it only after finished() has been sent.
    auto answer = std::make_shared<std::optional<DevSetupProjectFilterResult>>();
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kDialogWidth);
    overlay->setContent(new FilterDialogCard(std::move(projects), std::move(iconUrls),
                                             std::move(filteredId), std::move(tile), overlay,
                                             *answer));
    overlay->open();
    co_await core::ModalOverlay::closed(overlay);
    co_return *answer;
}

// A chip with a size hint of 200×38. The project tile sits 10 px from the left and is vertically
// centred, and the label is painted after it. The tile ignores the mouse, so clicks on it reach
// the chip.
DevSetupProjectChip::DevSetupProjectChip(const QString &label, const WorkspaceProject *project,
                                         const std::optional<QString> &iconUrl, bool selected,
                                         const ProjectIconTileFactory &tile, QWidget *parent)
    : QAbstractButton(parent)
    , m_label(label)
    , m_selected(selected)
{
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QWidget *tileWidget = makeTile(tile, project, iconUrl, kChipTile, this);
    tileWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
    // With the 38 px hint and a 22 px tile, the tile sits (38 − 22) / 2 = 8 px from the top.
    tileWidget->move(10, (sizeHint().height() - kChipTile) / 2);
    // The ink level fades from 1 to 0 over 200 ms after each press; stop-then-start restarts the
    // fade when the chip is pressed again mid-fade.
    auto *ink = new QVariantAnimation(this);
    ink->setDuration(200);
    ink->setStartValue(1.0);
    ink->setEndValue(0.0);
    connect(ink, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_inkLevel = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::pressed, ink, [ink] {
        ink->stop();
        ink->start();
    });
}

DevSetupProjectChip::~DevSetupProjectChip() = default;

// Selected chips use bold and others demi-bold. paintEvent and displayedLabel share this font, so
// the elision measures exactly what is drawn.
QFont DevSetupProjectChip::labelFont() const
{
    QFont font = this->font();
    font.setPixelSize(12);
    font.setWeight(m_selected ? QFont::Bold : QFont::DemiBold);
    return font;
}

QString DevSetupProjectChip::displayedLabel() const
{
    // Room left after the 10 px margin, the 22 px tile, the 8 px gap and the 10 px right margin: a
    // 200 px chip leaves 150 px. The value is clamped at zero for very narrow chips.
    const int room = std::max(0, width() - (10 + kChipTile + 8) - 10);
    return QFontMetrics(labelFont()).elidedText(m_label, Qt::ElideRight, room);
}

// Only the height matters in practice; the Expanding horizontal policy lets layouts stretch the
// width.
QSize DevSetupProjectChip::sizeHint() const
{
    return {200, 38};
}

void DevSetupProjectChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const core::AppColorPalette &colors = core::AppColors::of(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(m_selected ? colors.primary : colors.border, 1));
    painter.setBrush(m_selected ? colors.primarySoft : colors.surfaceMuted);
    painter.drawRoundedRect(box, 10, 10);
    // The wash shows while the ink fades, or on press, hover or focus. Its alpha is 10% when
    // pressed; otherwise it is 12% scaled by the ink level, but never under 4%. For example, an
    // ink level of 0.5 gives 6%.
    if (m_inkLevel > 0 || isDown() || underMouse() || hasFocus()) {
        QColor ink = colors.textPrimary;
        ink.setAlphaF(float(isDown() ? 0.10 : std::max<qreal>(0.04, 0.12 * m_inkLevel)));
        painter.setPen(hasFocus() ? QPen(colors.focus, 1.5) : Qt::NoPen);
        painter.setBrush(ink);
        painter.drawRoundedRect(box, 10, 10);
    }
    painter.setFont(labelFont());
    painter.setPen(m_selected ? colors.textPrimary : colors.textSecondary);
    // The label starts at 10 + 22 + 8 = 40 px and keeps a 10 px right margin, matching
    // displayedLabel.
    const int left = 10 + kChipTile + 8;
    painter.drawText(QRect(left, 0, width() - left - 10, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, displayedLabel());
}

// Builds the face from the filtered project's tile, or a filter icon when none is filtered, then
// the elided name or generic label, then a chevron. A clear button follows only while a project is
// filtered; it calls change with nullopt.
DevSetupProjectFilterButton::DevSetupProjectFilterButton(
    QList<WorkspaceProject> projects, ProjectIconUrls iconUrls,
    std::optional<WorkspaceProject> filtered, std::function<void(std::optional<QString>)> change,
    ProjectIconTileFactory tile, QWidget *parent)
    : QWidget(parent)
    , m_projects(std::move(projects))
    , m_iconUrls(std::move(iconUrls))
    , m_filtered(std::move(filtered))
    , m_change(std::move(change))
    , m_tile(std::move(tile))
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    m_button = new FilterFace(m_filtered.has_value(), this);
    m_button->setObjectName(QString::fromLatin1(dev_setup_ids::filterButton));
    m_button->setMaximumWidth(maximumButtonWidth);
    m_button->setCursor(Qt::PointingHandCursor);
    auto *content = new QHBoxLayout(m_button);
    content->setContentsMargins(10, 6, 8, 6);
    content->setSpacing(0);
    if (m_filtered) {
        QWidget *leading = makeTile(m_tile, &*m_filtered, urlOf(m_iconUrls, m_filtered->id),
                                    kButtonTile, m_button);
        leading->setAttribute(Qt::WA_TransparentForMouseEvents);
        content->addWidget(leading);
    } else {
        // m_leading exists only in the unfiltered case; applyColors fills in its icon and skips it
        // when it is null.
        m_leading = new QLabel(m_button);
        m_leading->setFixedSize(kButtonTile, kButtonTile);
        content->addWidget(m_leading);
    }
    content->addSpacing(8);
    m_fullLabel = m_filtered ? m_filtered->name : l10n.local_dev_setup_project_filter_button();
    m_label = new QLabel(m_button);
    m_label->setObjectName(QString::fromLatin1(dev_setup_ids::filterButtonLabel));
    QFont labelFont = m_label->font();
    labelFont.setWeight(m_filtered ? QFont::Bold : QFont::DemiBold);
    m_label->setFont(labelFont);
    // Elided once here, with the label's own font and maximumLabelWidth, so displayedLabel returns
    // the text exactly as shown.
    m_label->setText(
        QFontMetrics(labelFont).elidedText(m_fullLabel, Qt::ElideRight, maximumLabelWidth));
    m_label->setMaximumWidth(maximumLabelWidth);
    content->addWidget(m_label);
    content->addSpacing(4);
    m_expand = new QLabel(m_button);
    m_expand->setFixedSize(18, 18);
    content->addWidget(m_expand);
    // The labels ignore the mouse, so clicks on them reach the face button; the loop skips
    // m_leading when it is null.
    for (QLabel *label : {m_leading, m_label, m_expand}) {
        if (label)
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_button->setAccessibleName(m_fullLabel);
    m_button->setMinimumHeight(34);
    // choose() is a coroutine and is detached, so the click handler returns immediately.
    connect(m_button, &QPushButton::clicked, this, [this] { core::detach(choose()); });
    row->addWidget(m_button);

    if (m_filtered) {
        auto *clear = new QToolButton(this);
        clear->setObjectName(QString::fromLatin1(dev_setup_ids::filterClear));
        clear->setAutoRaise(true);
        clear->setToolTip(l10n.local_dev_setup_project_filter_clear());
        clear->setAccessibleName(clear->toolTip());
        clear->setIconSize(QSize(18, 18));
        clear->setFixedSize(28, 28);
        clear->setCursor(Qt::PointingHandCursor);
        connect(clear, &QToolButton::clicked, this, [this] {
            if (m_change)
                m_change(std::nullopt);
        });
        row->addWidget(clear);
    }
    applyColors();
}

DevSetupProjectFilterButton::~DevSetupProjectFilterButton() = default;

QString DevSetupProjectFilterButton::displayedLabel() const
{
    return m_label->text();
}

// Only one dialog opens at a time: a click while m_choosing is set returns at once. Everything
// needed after the await is copied first, because the button may be deleted while the dialog is
// open.
QCoro::Task<> DevSetupProjectFilterButton::choose()
{
    if (m_choosing)
        co_return;
    m_choosing = true;
    QPointer<DevSetupProjectFilterButton> self(this);
    const std::optional<QString> filteredId =
        m_filtered ? std::optional<QString>(m_filtered->id) : std::nullopt;
    QList<WorkspaceProject> projects = m_projects;
    ProjectIconUrls urls = m_iconUrls;
    ProjectIconTileFactory tile = m_tile;
    // The change action may rebuild the view and so delete this button.
    const std::function<void(std::optional<QString>)> change = m_change;
    QCoro::Task<std::optional<DevSetupProjectFilterResult>> dialog =
        showDevSetupProjectFilterDialog(window(), std::move(projects), std::move(urls), filteredId,
                                        std::move(tile));
    const std::optional<DevSetupProjectFilterResult> result = co_await std::move(dialog);
    // Members are touched only if the button still exists after the dialog.
    if (self)
        self->m_choosing = false;
    // A dialog closed without a choice returns nullopt and leaves the filter unchanged; otherwise
    // the chosen result's projectId goes to the copied callback.
    if (result && change)
        change(result->projectId);
}

// The label text is primary when filtered and secondary otherwise, and the chevron takes the same
// colour. Pixmaps are rendered at the widget's device pixel ratio. The clear button is found by
// its object name because no member keeps it.
void DevSetupProjectFilterButton::applyColors()
{
    const core::AppColorPalette &colors = core::AppColors::of(this);
    const QColor text = m_filtered ? colors.textPrimary : colors.textSecondary;
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, text);
    m_label->setPalette(palette);
    if (m_leading)
        m_leading->setPixmap(core::appIconPixmap(core::AppIcon::filterList, colors.textSecondary,
                                                 kButtonTile, devicePixelRatioF()));
    m_expand->setPixmap(core::appIconPixmap(core::AppIcon::chevron, text, 18, devicePixelRatioF()));
    if (auto *clear = findChild<QToolButton *>(QString::fromLatin1(dev_setup_ids::filterClear)))
        clear->setIcon(core::appIcon(core::AppIcon::close, colors.textSecondary, 18));
}

// Pixmaps and palettes are baked with fixed colours, so they are redrawn whenever the theme
// changes.
void DevSetupProjectFilterButton::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (core::isThemeChange(event))
        applyColors();
}

} // namespace quorrel::main_window
