/*
 * Builds and updates the developer set-up view from a DevSetupModel. DevSetupView reads its inputs
 * through optional source callbacks and builds the model. It then lays out a header row
 * (last-checked text, project filter, recheck, optional hint) above a body of ToolCategorySection
 * widgets, each a flow of SetupToolCard widgets. On refresh it compares the new model with the
 * current one. The header is rebuilt only when its fields changed. The body is patched card by
 * card while every section keeps the same tools in the same order, and is rebuilt otherwise.
 */
#include "main_window/dev_setup/dev_setup_view.h"

#include "core/ui/accessible_heading.h"
#include "core/ui/app_colors.h"
#include "core/ui/clamped_text.h"
#include "core/ui/flow_layout.h"
#include "core/ui/icon_text_button.h"
#include "core/ui/theme_change.h"
#include "main_window/dev_setup/dev_setup_ids.h"
#include "main_window/main_scaffold_controller.h"
#include "main_window/projects/project_icon.h"

#include "account/auth_session_service.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace quorrel::main_window {

namespace {

// Compares every header field, so any change to them rebuilds the header and none keeps it.
bool sameHeader(const DevSetupModel &a, const DevSetupModel &b)
{
    return a.lastCheckedText == b.lastCheckedText && a.filterProjects == b.filterProjects &&
           a.filterProject == b.filterProject && a.filterHint == b.filterHint &&
           a.recheckEnabled == b.recheckEnabled;
}

// True when two sections hold the same tools in the same order, whatever each card's state. Only
// then can the section's cards be patched in place.
bool sameTools(const ToolSectionModel &a, const ToolSectionModel &b)
{
    if (a.title != b.title || a.objectName != b.objectName || a.cards.size() != b.cards.size())
        return false;
    for (qsizetype i = 0; i < a.cards.size(); ++i) {
        if (a.cards.at(i).status.executable != b.cards.at(i).status.executable)
            return false;
    }
    return true;
}

} // namespace

// Each lambda captures the controller by pointer and reads it at call time, so the controller has
// to outlive whatever uses these sources. The extras are moved across unchanged.
DevSetupViewSources devSetupViewSources(MainScaffoldController &controller,
                                        DevSetupViewExtras extras)
{
    MainScaffoldController *state = &controller;
    DevSetupViewSources sources;
    sources.snapshot = [state] { return state->holder().snapshot(); };
    sources.projectFilter = [state] { return state->devSetupProjectFilter(); };
    sources.setProjectFilter = [state](std::optional<QString> id) {
        state->setDevSetupProjectFilter(std::move(id));
    };
    sources.activeTask = [state](const QString &key) {
        return state->installQueue().activeTaskFor(key);
    };
    sources.toolCheckRequired = [state] { return state->holder().toolCheckRequired(); };
    sources.requestToolCheck = [state] { state->holder().requestToolCheck(); };
    sources.projectIconUrl = [state](const QString &projectId) {
        return projectIconUrlForProject(projectId, state->session());
    };
    sources.verifyingExecutables = std::move(extras.verifyingExecutables);
    sources.lastSavedAt = std::move(extras.lastSavedAt);
    sources.requestInstall = std::move(extras.requestInstall);
    sources.showToolSettings = std::move(extras.showToolSettings);
    sources.queueStrip = std::move(extras.queueStrip);
    sources.projectIconTile = std::move(extras.projectIconTile);
    return sources;
}

// A title over a grid of cards. Both the grid and the section ignore horizontal size hints. Card
// widths are set later by applyWidth when a resize arrives.
ToolCategorySection::ToolCategorySection(const ToolSectionModel &section,
                                         const SetupToolCardActions &actions, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_title = new QLabel(section.title, this);
    m_title->setObjectName(section.objectName);
    m_title->setAccessibleName(section.title);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    m_title->setFont(titleFont);
    core::markAsAccessibleHeading(m_title);
    column->addWidget(m_title);

    // The cards' fixed widths must not hold the section wider than its parent gives.
    auto *grid = new QWidget(this);
    grid->setObjectName(dev_setup_ids::sectionCards(section.objectName));
    grid->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_flow = new core::FlowLayout(grid, spacing, spacing);
    m_flow->setContentsMargins(0, 0, 0, 0);
    // With no size constraint, the flow does not impose its minimum size on the grid.
    m_flow->setSizeConstraint(QLayout::SetNoConstraint);
    for (const ToolCardModel &card : section.cards) {
        auto *widget = new SetupToolCard(card, actions, grid);
        m_flow->addWidget(widget);
        m_cards.append(widget);
    }
    column->addWidget(grid);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    applyColors();
}

ToolCategorySection::~ToolCategorySection() = default;

// Returns false and changes nothing when the card count or any card's executable differs.
// Otherwise each card whose model differs gets its new one, and equal cards are left untouched.
bool ToolCategorySection::patch(const ToolSectionModel &section)
{
    if (section.cards.size() != m_cards.size())
        return false;
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        if (m_cards.at(i)->model().status.executable != section.cards.at(i).status.executable)
            return false;
    }
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        if (!(m_cards.at(i)->model() == section.cards.at(i)))
            m_cards.at(i)->setModel(section.cards.at(i));
    }
    return true;
}

void ToolCategorySection::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth(event->size().width());
}

// Turns the planned width into whole pixels, never below 1. The epsilon keeps a value a hair under
// a whole number from dropping a pixel. An unchanged width returns early; otherwise every card
// gets the new width and the flow is laid out again.
void ToolCategorySection::applyWidth(int width)
{
    const double exact = DevSetupToolGridMetrics::forWidth(width).cardWidth;
    // Whole pixels that still fit the row the metrics planned.
    const int cardWidth = std::max(1, int(std::floor(exact + 1e-6)));
    if (cardWidth == m_cardWidth)
        return;
    m_cardWidth = cardWidth;
    for (SetupToolCard *card : m_cards)
        card->setFixedWidth(cardWidth);
    m_flow->invalidate();
    updateGeometry();
}

void ToolCategorySection::applyColors()
{
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, core::AppColors::of(this).textPrimary);
    m_title->setPalette(palette);
}

void ToolCategorySection::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (!core::isThemeChange(event))
        return;
    applyColors();
    // The application's new style sheet polishes the labels again after this event and brings
    // back the palette they had; once it is through, they take the new colours.
    QTimer::singleShot(0, this, [this] { applyColors(); });
}

// The model is built first because the header and body both read it. The header goes in at index 0
// and the body at index 1; the stretch added last keeps them at the top.
DevSetupView::DevSetupView(DevSetupViewSources sources, QWidget *parent)
    : QWidget(parent)
    , m_sources(std::move(sources))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QString::fromLatin1(dev_setup_ids::view));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);
    m_model = buildDevSetupModel(readInputs(), core::AppLocalizations::current());
    buildHeader();
    buildSections();
    m_layout->addStretch(1);
}

DevSetupView::~DevSetupView() = default;

// Each source is optional. A missing one, or a snapshot source returning none, leaves that input
// at its default: an empty snapshot, no filter, no active tasks.
DevSetupModelInputs DevSetupView::readInputs() const
{
    DevSetupModelInputs inputs;
    if (m_sources.snapshot) {
        if (std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot = m_sources.snapshot())
            inputs.snapshot = std::move(*snapshot);
    }
    if (m_sources.projectFilter)
        inputs.projectFilter = m_sources.projectFilter();
    if (m_sources.verifyingExecutables)
        inputs.verifyingExecutables = m_sources.verifyingExecutables();
    inputs.activeTask = m_sources.activeTask;
    if (m_sources.lastSavedAt)
        inputs.lastSavedAt = m_sources.lastSavedAt();
    if (m_sources.toolCheckRequired)
        inputs.toolCheckRequired = m_sources.toolCheckRequired();
    return inputs;
}

// Returns early when nothing changed. Sections count as the same when their counts match and each
// pair passes sameTools. In that case each live section is patched, which relies on m_sections
// matching the old model's sections one to one. Any change to which tools are shown rebuilds the
// whole body.
void DevSetupView::refresh()
{
    DevSetupModel next = buildDevSetupModel(readInputs(), core::AppLocalizations::current());
    if (next == m_model)
        return;
    const bool headerSame = sameHeader(next, m_model);
    bool sectionsSame = next.sections.size() == m_model.sections.size();
    for (qsizetype i = 0; sectionsSame && i < next.sections.size(); ++i)
        sectionsSame = sameTools(next.sections.at(i), m_model.sections.at(i));
    m_model = std::move(next);
    if (!headerSame)
        buildHeader();
    if (sectionsSame) {
        for (qsizetype i = 0; i < m_sections.size(); ++i)
            m_sections.at(i)->patch(m_model.sections.at(i));
    } else {
        buildSections();
    }
}

// Counts card builds over the view's life. Cards already discarded are kept in m_retiredBuilds by
// buildSections, so rebuilding loses none of their counts.
int DevSetupView::cardBuildCount() const
{
    int count = m_retiredBuilds;
    for (const ToolCategorySection *section : m_sections) {
        for (const SetupToolCard *card : section->cards())
            count += card->buildCount();
    }
    return count;
}

SetupToolCardActions DevSetupView::cardActions() const
{
    return {m_sources.requestInstall, m_sources.showToolSettings, m_sources.queueStrip};
}

// Builds a fresh header and swaps it into the layout in place of the previous one, which is then
// deleted. The member label pointers already point at the new widgets when applyColors runs.
void DevSetupView::buildHeader()
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    QWidget *previous = m_header;
    m_header = new QWidget(this);
    auto *column = new QVBoxLayout(m_header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);

    // One line that ends in an ellipsis when the buttons leave too little room.
    m_lastChecked = new core::ClampedText(1, m_header);
    m_lastChecked->setText(m_model.lastCheckedText.value_or(QString()));
    m_lastChecked->setObjectName(QString::fromLatin1(dev_setup_ids::lastChecked));
    m_lastChecked->setAccessibleName(m_lastChecked->text());
    m_lastChecked->setVisible(m_model.lastCheckedText.has_value());
    m_lastChecked->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont small = m_lastChecked->font();
    small.setPixelSize(12);
    small.setWeight(QFont::DemiBold);
    m_lastChecked->setFont(small);
    row->addWidget(m_lastChecked, 1, Qt::AlignVCenter);

    if (!m_model.filterProjects.isEmpty()) {
        ProjectIconUrls urls;
        for (const workspace::WorkspaceProject &project : m_model.filterProjects)
            urls.insert(project.id, m_sources.projectIconUrl ? m_sources.projectIconUrl(project.id)
                                                             : std::nullopt);
        auto *filter = new DevSetupProjectFilterButton(
            m_model.filterProjects, std::move(urls), m_model.filterProject,
            m_sources.setProjectFilter, m_sources.projectIconTile, m_header);
        row->addWidget(filter);
        row->addSpacing(8);
    }

    auto *recheck =
        new core::IconTextButton(core::AppIcon::refresh, l10n.local_tool_check_refresh_action(),
                                 core::IconTextButton::Variant::outlined, m_header);
    recheck->setObjectName(QString::fromLatin1(dev_setup_ids::recheck));
    recheck->setEnabled(m_model.recheckEnabled);
    connect(recheck, &QPushButton::clicked, this, [this] {
        if (m_sources.requestToolCheck)
            m_sources.requestToolCheck();
    });
    row->addWidget(recheck);
    column->addLayout(row);

    // Reset here so that, when the new model has no hint, applyColors does not touch the label of
    // the header about to be deleted.
    m_hint = nullptr;
    if (m_model.filterHint) {
        m_hint = new QLabel(*m_model.filterHint, m_header);
        m_hint->setObjectName(QString::fromLatin1(dev_setup_ids::filterHint));
        m_hint->setWordWrap(true);
        QFont hintFont = m_hint->font();
        hintFont.setWeight(QFont::DemiBold);
        m_hint->setFont(hintFont);
        column->addWidget(m_hint);
    }

    if (previous) {
        m_layout->replaceWidget(previous, m_header);
        delete previous;
    } else {
        m_layout->insertWidget(0, m_header);
    }
    applyColors();
}

// Adds the live cards' build counts to the retired total before the old body and its cards are
// deleted. It then builds one section per model section, in order.
void DevSetupView::buildSections()
{
    QWidget *previous = m_body;
    for (const ToolCategorySection *section : m_sections) {
        for (const SetupToolCard *card : section->cards())
            m_retiredBuilds += card->buildCount();
    }
    m_sections.clear();
    m_body = new QWidget(this);
    m_body->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    const SetupToolCardActions actions = cardActions();
    for (const ToolSectionModel &section : m_model.sections) {
        auto *widget = new ToolCategorySection(section, actions, m_body);
        column->addWidget(widget);
        m_sections.append(widget);
    }
    if (previous) {
        m_layout->replaceWidget(previous, m_body);
        delete previous;
    } else {
        m_layout->insertWidget(1, m_body);
    }
}

void DevSetupView::applyColors()
{
    const core::AppColorPalette &colors = core::AppColors::of(this);
    if (m_lastChecked)
        m_lastChecked->setColor(colors.textSecondary);
    // The hint label exists only while a filter hint is shown.
    if (m_hint) {
        QPalette palette = m_hint->palette();
        palette.setColor(QPalette::WindowText, colors.textPrimary);
        m_hint->setPalette(palette);
    }
}

void DevSetupView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (!core::isThemeChange(event))
        return;
    applyColors();
    // The application's new style sheet polishes the labels again after this event and brings
    // back the palette they had; once it is through, they take the new colours.
    QTimer::singleShot(0, this, [this] { applyColors(); });
}

} // namespace quorrel::main_window
