/*
 * Implements the organisation switcher. The entry function refreshes the session's organisations,
 * opens a modal card over the caller's window and waits until the overlay closes. The card builds
 * one entry widget per organisation once and filters them in place as the search text changes.
 * When an entry is picked, the card writes its id into a choice slot owned by the entry function
 * and dismisses the overlay. Each entry paints its own rounded background, and the highlight is
 * animated between the unselected and selected colours.
 */
#include "organization_switcher_dialog.h"

#include "account/auth_session_service.h"
#include "core/ui/app_icons.h"
#include "core/ui/modal_card.h"
#include "core/ui/modal_overlay.h"
#include "organization_logo.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/local_client_messages.h"
#include "core/ui/app_colors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace quorrel::account {

namespace {

constexpr int kMaximumWidth = 560;
// Above this height the list scrolls instead of making the card taller.
constexpr int kMaximumListHeight = 360;
constexpr int kEntrySpacing = 8;
constexpr int kLogoSize = 40;
// Length of the fade between the unselected and selected highlight.
constexpr int kHighlightMilliseconds = 160;

// Linear blend of each channel, alpha included: amount 0 gives from, 1 gives to. For example, a
// red channel going from 0.2 to 1.0 at amount 0.25 gives 0.4.
QColor mixed(const QColor &from, const QColor &to, qreal amount)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * amount,
                            from.greenF() + (to.greenF() - from.greenF()) * amount,
                            from.blueF() + (to.blueF() - from.blueF()) * amount,
                            from.alphaF() + (to.alphaF() - from.alphaF()) * amount);
}

// The query keeps an organisation when its name, slug or role contains it, ignoring case.
bool matches(const UserOrganization &organization, const QString &query)
{
    // applyFilter passes the query already trimmed and lowercased, so only the organisation's
    // fields are lowercased here. An empty query keeps every organisation.
    if (query.isEmpty())
        return true;
    return organization.name.toLower().contains(query) ||
           organization.slug.toLower().contains(query) ||
           organization.role.toLower().contains(query);
}

// One organisation of the list; a click or Enter picks it.
class OrganizationEntry final : public QWidget
{
public:
    // The entry calls pick on a click, Enter or Space, but never changes its own selection; the
    // card dismisses the dialog instead.
    OrganizationEntry(const AuthSessionService &session, const UserOrganization &organization,
                      bool selected, core::HttpClient &http, std::function<void()> pick,
                      QWidget *parent)
        : QWidget(parent)
        , m_pick(std::move(pick))
    {
        setObjectName(u"organization-entry"_s);
        setProperty("organizationId", organization.id);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(organization.name);

        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 10, 12, 10);
        layout->setSpacing(12);
        // Each entry owns its logo, which starts fetching as soon as it is built.
        layout->addWidget(new OrganizationLogo(session, organization, kLogoSize, http, this));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_name = new QLabel(organization.name, this);
        m_name->setObjectName(u"organization-name"_s);
        QFont nameFont = m_name->font();
        nameFont.setWeight(QFont::Bold);
        m_name->setFont(nameFont);
        m_line = new QLabel(core::LocalClientMessages::organizationProjectLine(
                                l10n, organization.role, int(organization.projectCount)),
                            this);
        m_line->setObjectName(u"organization-line"_s);
        texts->addWidget(m_name);
        texts->addWidget(m_line);
        layout->addLayout(texts, 1);
        m_check = new QLabel(this);
        m_check->setObjectName(u"check-mark"_s);
        m_check->setFixedSize(22, 22);
        layout->addWidget(m_check);

        m_highlight = new QVariantAnimation(this);
        m_highlight->setDuration(kHighlightMilliseconds);
        m_highlight->setEasingCurve(QEasingCurve::OutCubic);
        // Each animation step stores the blend amount that paintEvent reads, so the background and
        // border fade together.
        connect(m_highlight, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_amount = value.toReal();
            update();
        });
        // Set without animation at construction, so a preselected entry starts fully highlighted
        // instead of fading in.
        setSelected(selected, false);
    }

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected, bool animated = true)
    {
        m_selected = selected;
        setProperty("selected", selected);
        m_check->setVisible(selected);
        // Stopping first lets the new fade start from the amount reached so far, so a reversed
        // change fades back from midway instead of jumping.
        m_highlight->stop();
        const qreal target = selected ? 1.0 : 0.0;
        if (animated) {
            m_highlight->setStartValue(m_amount);
            m_highlight->setEndValue(target);
            m_highlight->start();
        } else {
            m_amount = target;
        }
        // Refreshes the label colours and the check pixmap for the current theme.
        applyColors();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const core::AppColorPalette &colors = core::AppColors::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        const QColor background = mixed(colors.surface, colors.primarySoft, m_amount);
        // Hover lightens only unselected entries, by 4% towards the text colour.
        painter.fillPath(path, underMouse() && !m_selected
                                   ? mixed(background, colors.textPrimary, 0.04)
                                   : background);
        QColor border = mixed(colors.border, colors.primary, m_amount);
        // Focus replaces the blended border colour. The wider 1.5 stroke is used once the
        // highlight passes halfway or while the entry has focus.
        if (hasFocus())
            border = colors.focus;
        painter.setPen(QPen(border, m_amount > 0.5 || hasFocus() ? 1.5 : 1.0));
        painter.drawPath(path);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Picks only when the release lands inside the entry, so pressing and dragging off the
        // entry picks nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_pick();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
            event->key() == Qt::Key_Space) {
            m_pick();
            return;
        }
        // Other keys, such as Tab, go to the base class so focus moves as usual.
        QWidget::keyPressEvent(event);
    }
    // Hover and focus change how the entry is painted.
    bool event(QEvent *event) override
    {
        // The base class handles the event first, then the entry repaints for the hover or focus
        // change.
        const bool handled = QWidget::event(event);
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            update();
            break;
        default:
            break;
        }
        return handled;
    }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        // Stylesheet colours and the check pixmap are fixed values, so a theme change must set
        // them again.
        if (core::isThemeChange(event))
            applyColors();
    }

private:
    void applyColors()
    {
        const core::AppColorPalette &colors = core::AppColors::of(this);
        m_name->setStyleSheet(u"color: %1;"_s.arg(colors.textPrimary.name()));
        m_line->setStyleSheet(u"color: %1;"_s.arg(colors.textSecondary.name()));
        m_check->setPixmap(
            core::appIconPixmap(core::AppIcon::check, colors.primary, 22, devicePixelRatioF()));
    }

    std::function<void()> m_pick;
    QLabel *m_name = nullptr;
    QLabel *m_line = nullptr;
    QLabel *m_check = nullptr;
    QVariantAnimation *m_highlight = nullptr;
    bool m_selected = false;
    qreal m_amount = 0;
};

// The dialog's card: title, search field and the filtered list.
class OrganizationSwitcherCard final : public core::ModalCard
{
public:
    // The organisations and the selected id are copied once here, so later changes in the session
    // do not reach an open dialog.
    OrganizationSwitcherCard(AuthSessionService &session, core::HttpClient &http,
                             core::ModalOverlay *overlay, std::optional<QString> &choice)
        : core::ModalCard(u"organization-switcher-dialog"_s,
                          core::AppLocalizations::current().local_org_switch_title(), overlay)
        , m_session(session)
        , m_http(http)
        , m_choice(choice)
        , m_organizations(session.organizations())
        , m_selectedId(session.selectedOrganizationId())
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        QVBoxLayout *layout = cardLayout();

        m_search = new QLineEdit(this);
        m_search->setObjectName(u"search"_s);
        m_search->setPlaceholderText(l10n.local_search_hint());
        m_search->setClearButtonEnabled(true);
        // An icon-less action reserves the leading slot; applyContentColors gives it the search
        // icon in the theme's colour.
        m_searchIcon = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
        connect(m_search, &QLineEdit::textChanged, this, [this] { applyFilter(); });
        layout->addWidget(m_search);
        // Focus given to the card goes to the search field, so typing filters at once.
        setFocusProxy(m_search);

        m_list = new QScrollArea(this);
        m_list->setObjectName(u"organization-list"_s);
        m_list->setWidgetResizable(true);
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->viewport()->setAutoFillBackground(false);
        layout->addWidget(m_list);

        m_noResults = new QLabel(l10n.local_search_no_results(), this);
        m_noResults->setObjectName(u"no-results"_s);
        m_noResults->setAlignment(Qt::AlignCenter);
        m_noResults->setMinimumHeight(72);
        layout->addWidget(m_noResults);

        // Order matters: applyFilter measures the entries' container, so the entries must exist
        // first, and the colours are set before the first filter pass.
        buildEntries();
        applyColors();
        applyFilter();
    }

private:
    // One entry per organisation for the dialog's life, so each logo is fetched once and a
    // filter shows it at once instead of a placeholder.
    void buildEntries()
    {
        auto *container = new QWidget;
        container->setObjectName(u"organization-entries"_s);
        container->setAutoFillBackground(false);
        m_entriesLayout = new QVBoxLayout(container);
        m_entriesLayout->setContentsMargins(0, 0, 0, 0);
        m_entriesLayout->setSpacing(kEntrySpacing);
        for (const UserOrganization &organization : std::as_const(m_organizations)) {
            const QString id = organization.id;
            auto *entry = new OrganizationEntry(
                m_session, organization, m_selectedId == organization.id, m_http,
                [this, id] { pick(id); }, container);
            m_entriesLayout->addWidget(entry);
            m_entries.append({organization, entry});
        }
        // The trailing stretch keeps the visible entries packed at the top.
        m_entriesLayout->addStretch(1);
        m_list->setWidget(container);
    }

    void applyFilter()
    {
        const QString query = m_search->text().trimmed().toLower();
        int shown = 0;
        for (const auto &[organization, entry] : std::as_const(m_entries)) {
            const bool keep = matches(organization, query);
            entry->setVisible(keep);
            shown += keep ? 1 : 0;
        }
        // With no match the list hides and the no-results label takes its place.
        m_list->setVisible(shown > 0);
        m_noResults->setVisible(shown == 0);
        if (shown > 0) {
            // Invalidating makes the container's size hint count only the visible entries. The
            // list then takes that height up to 360. For example, three 60-pixel entries with two
            // 8-pixel gaps give 196.
            m_entriesLayout->invalidate();
            const int height = m_list->widget()->sizeHint().height();
            m_list->setFixedHeight(std::min(height, kMaximumListHeight));
        }
        // The card's size follows the list height, so its layout is asked to recompute.
        updateGeometry();
    }

    void pick(const QString &id)
    {
        // The id is written before dismissing, so it is already in the slot when the overlay
        // reports that it has closed.
        m_choice = id;
        dismissOverlay();
    }

    void applyContentColors(const core::AppColorPalette &colors) override
    {
        m_noResults->setStyleSheet(
            u"QLabel#no-results { color: %1; background-color: %2; border: 1px solid %3; "
            "border-radius: 12px; }"_s.arg(colors.textSecondary.name(), colors.surfaceMuted.name(),
                                           colors.border.name()));
        m_searchIcon->setIcon(core::appIcon(core::AppIcon::search, colors.textSecondary, 18));
    }

    AuthSessionService &m_session;
    core::HttpClient &m_http;
    std::optional<QString> &m_choice;
    const QList<UserOrganization> m_organizations;
    const std::optional<QString> m_selectedId;

    // Keeps each organisation next to its widget, so filtering needs no lookup by id.
    QList<std::pair<UserOrganization, OrganizationEntry *>> m_entries;
    QVBoxLayout *m_entriesLayout = nullptr;
    QLineEdit *m_search = nullptr;
    QAction *m_searchIcon = nullptr;
    QScrollArea *m_list = nullptr;
    QLabel *m_noResults = nullptr;
};

} // namespace

QCoro::Task<std::optional<QString>> showOrganizationSwitcherDialog(QWidget *context,
                                                                   AuthSessionService &session,
                                                                   core::HttpClient &http)
{
    QPointer<QWidget> caller(context);
    // A throwing refresh leaves before anything opens. While it runs, the caller can be closed or
    // hidden, so the guard and visibility are checked afterwards.
    co_await session.refreshOrganizations();
    if (!caller || !caller->isVisible() || session.organizations().isEmpty())
        co_return std::nullopt;

    // Outlives the card: the overlay deletes it only after finished() has been sent.
    auto choice = std::make_shared<std::optional<QString>>();
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kMaximumWidth);
    overlay->setContent(new OrganizationSwitcherCard(session, http, overlay, *choice));
    overlay->open();
    // Waits until the overlay closes, however it was closed. Without a pick the slot stays empty
    // and the function gives nullopt.
    co_await core::ModalOverlay::closed(overlay);
    co_return *choice;
}

} // namespace quorrel::account
