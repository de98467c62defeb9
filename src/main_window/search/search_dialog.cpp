/*
 * Shows a modal search over a fixed list of targets and returns the target the user clicks, or
 * nothing. showSearchDialog opens a ModalOverlay holding a SearchDialogCard, awaits its closing
 * and hands back the answer the card wrote through a shared optional. The card builds one row per
 * target up front. Each edit of the field recomputes a per-target visibility list, which the
 * result list turns into row positions by hand. The list reports its content height so the scroll
 * area can grow to a fixed cap, and a no-results label replaces the scroll area when nothing
 * matches.
 */
#include "main_window/search/search_dialog.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/app_colors.h"
#include "core/ui/app_icons.h"
#include "core/ui/clamped_text.h"
#include "core/ui/modal_card.h"
#include "core/ui/modal_overlay.h"

#include <QAbstractButton>
#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

// Row names follow the target's index in the list given to the dialog; index 3 gives
// local-search-result-3.
QString search_ids::result(int index)
{
    return u"local-search-result-%1"_s.arg(index);
}

namespace {

// Passed to the overlay as the card's width limit.
constexpr int kMaximumWidth = 560;
// The scroll area grows with the list only up to this height, then scrolls.
constexpr int kListHeight = 320;
// Side of every row's leading picture, whether it comes from the factory or is the icon square.
constexpr int kLeadingSize = 36;
// Gap between shown rows only; hidden rows take neither height nor gap.
constexpr int kRowSpacing = 8;

// Documentation targets take the info icon whatever their section; settings, and any section not
// listed, fall through to the gear.
core::AppIcon sectionIcon(const SearchTarget &target)
{
    if (target.isDocs)
        return core::AppIcon::info;
    switch (target.section) {
    case DesktopSection::projects:
        return core::AppIcon::folders;
    case DesktopSection::remoteDevelopment:
        return core::AppIcon::terminal;
    case DesktopSection::devSetup:
        return core::AppIcon::build;
    case DesktopSection::settings:
        break;
    }
    return core::AppIcon::gear;
}

// The rounded square with an icon in front of a section's or the documentation's row.
class SearchIconSquare final : public QWidget
{
public:
    SearchIconSquare(core::AppIcon icon, QWidget *parent)
        : QWidget(parent)
        , m_icon(icon)
    {
        setFixedSize(kLeadingSize, kLeadingSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const core::AppColorPalette &colors = core::AppColors::of(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.primarySoft);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        const QPixmap pixmap = core::appIconPixmap(m_icon, colors.primary, 18, devicePixelRatioF());
        // The 18 px icon is centred by hand; in the 36 px square it lands at 9, 9.
        painter.drawPixmap(QPoint((width() - 18) / 2, (height() - 18) / 2), pixmap);
    }

private:
    core::AppIcon m_icon;
};

// One entry: its picture, the title in bold and the subtitle in at most two lines.
class SearchResultRow final : public QAbstractButton
{
public:
    SearchResultRow(const SearchTarget &target, const SearchLeadingFactory &leading,
                    QWidget *parent)
        : QAbstractButton(parent)
    {
        // The visible text lives in child labels, so title and subtitle are also set as the
        // button's accessible name and description.
        setText(target.title);
        setAccessibleName(target.title);
        setAccessibleDescription(target.subtitle);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 8, 10, 8);
        row->setSpacing(12);
        // The factory may return null, in which case the section's icon square is used; either
        // picture is forced to the same fixed size.
        QWidget *picture = leading ? leading(target, this) : nullptr;
        if (!picture)
            picture = new SearchIconSquare(sectionIcon(target), this);
        picture->setFixedSize(kLeadingSize, kLeadingSize);
        // Children let mouse events through so a press anywhere on the row reaches the button and
        // triggers clicked.
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(picture, 0, Qt::AlignVCenter);
        auto *column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        m_title = new QLabel(target.title, this);
        m_title->setObjectName(u"title"_s);
        // Plain text keeps a title containing markup characters from being rendered as rich text.
        m_title->setTextFormat(Qt::PlainText);
        QFont bold = m_title->font();
        bold.setWeight(QFont::Bold);
        m_title->setFont(bold);
        m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_subtitle = new core::ClampedText(2, this);
        m_subtitle->setObjectName(u"subtitle"_s);
        m_subtitle->setText(target.subtitle);
        QFont small = m_subtitle->font();
        small.setPixelSize(12);
        m_subtitle->setFont(small);
        m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(m_title);
        column->addWidget(m_subtitle);
        row->addLayout(column, 1);
    }

    void applyColors(const core::AppColorPalette &colors)
    {
        QPalette palette = m_title->palette();
        palette.setColor(QPalette::WindowText, colors.textPrimary);
        m_title->setPalette(palette);
        m_subtitle->setColor(colors.textSecondary);
        update();
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const core::AppColorPalette &colors = core::AppColors::of(this);
        // The half-pixel inset keeps the 1 px border inside the widget rather than clipped at its
        // edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A focused row gets the focus colour and a thicker stroke, so keyboard navigation is
        // visible.
        painter.setPen(QPen(hasFocus() ? colors.focus : colors.border, hasFocus() ? 1.5 : 1));
        painter.setBrush(colors.surfaceMuted);
        painter.drawRoundedRect(box, 10, 10);
        // Hover and press add a translucent layer of the text colour over the fill: 10% pressed,
        // 5% hovered.
        if (isDown() || underMouse()) {
            QColor ink = colors.textPrimary;
            ink.setAlphaF(isDown() ? 0.10f : 0.05f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink);
            painter.drawRoundedRect(box, 10, 10);
        }
    }
    // Repaints on enter and leave so the hover tint follows the pointer.
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    QLabel *m_title;
    core::ClampedText *m_subtitle;
};

// The rows one under the other, placed by hand: a layout over a few hundred rows that wrap
// their subtitles costs more than a frame on every keystroke. Heights are measured once per width.
class SearchResultList final : public QWidget
{
public:
    explicit SearchResultList(QWidget *parent = nullptr)
        : QWidget(parent)
    {}

    // Receives the new content height whenever arrange changes it; the card uses it to size the
    // scroll area.
    std::function<void(int)> onHeightChanged;

    // New rows start shown; m_rows, m_shown and m_heights are matched by index, so rows must be
    // added in target order.
    void addRow(SearchResultRow *row)
    {
        row->setParent(this);
        m_rows.append(row);
        m_shown.append(true);
    }
    const QList<SearchResultRow *> &rows() const { return m_rows; }

    // Needs one entry per row in the same order, because arrange reads it by row index.
    void setShown(QList<bool> shown)
    {
        m_shown = std::move(shown);
        arrange();
    }
    int contentHeight() const { return m_height; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Only a width change forces a new arrangement; the height change arrange itself makes
        // with setFixedHeight does not re-enter it.
        if (event->size().width() != m_measuredWidth)
            arrange();
    }

private:
    void arrange()
    {
        const int rowWidth = width();
        // Heights are cached per width: filtering at an unchanged width only moves rows, while a
        // new width measures every row, hidden ones included.
        if (rowWidth != m_measuredWidth) {
            m_measuredWidth = rowWidth;
            m_heights.clear();
            for (SearchResultRow *row : std::as_const(m_rows)) {
                QLayout *layout = row->layout();
                // Rows whose layout depends on width, such as a wrapping subtitle, are measured at
                // the exact row width; others use their size hint.
                m_heights.append(layout->hasHeightForWidth() ? layout->totalHeightForWidth(rowWidth)
                                                             : row->sizeHint().height());
            }
        }
        int top = 0;
        for (qsizetype index = 0; index < m_rows.size(); ++index) {
            SearchResultRow *row = m_rows.at(index);
            const bool shown = m_shown.at(index);
            if (shown) {
                row->setGeometry(0, top, rowWidth, m_heights.at(index));
                top += m_heights.at(index) + kRowSpacing;
            }
            // Visibility is touched only when it differs, sparing needless show and hide events on
            // every keystroke.
            if (row->isVisibleTo(this) != shown)
                row->setVisible(shown);
        }
        // The trailing gap is dropped: three shown rows of 50 px leave top at 174 and a height of
        // 166; no shown rows give 0.
        const int height = top > 0 ? top - kRowSpacing : 0;
        // Also re-fixes the height when the minimum no longer matches the cached value.
        if (height != m_height || minimumHeight() != height) {
            m_height = height;
            // The widget keeps at least 1 px even when empty, while the callback receives the true
            // height, possibly 0.
            setFixedHeight(std::max(height, 1));
            if (onHeightChanged)
                onHeightChanged(height);
        }
    }

    QList<SearchResultRow *> m_rows;
    QList<bool> m_shown;
    QList<int> m_heights;
    int m_measuredWidth = -1;
    int m_height = -1;
};

// Enter in the field chooses nothing: the overlay must not see it either.
class SearchField final : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Accepting the event stops it here, so neither the line edit's own handling nor any
        // parent sees Return or keypad Enter.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

// Writes the chosen target into an optional it holds by reference, then dismisses the overlay;
// that optional must outlive the card.
class SearchDialogCard final : public core::ModalCard
{
public:
    SearchDialogCard(QList<SearchTarget> targets, const SearchLeadingFactory &leading,
                     core::ModalOverlay *overlay, std::optional<SearchTarget> &answer)
        : core::ModalCard(QString::fromLatin1(search_ids::dialog),
                          core::AppLocalizations::current().local_search_title(), overlay)
        , m_targets(std::move(targets))
        , m_answer(answer)
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        QFont titleFont = titleLabel()->font();
        titleFont.setPixelSize(22);
        titleFont.setWeight(QFont::Bold);
        titleLabel()->setFont(titleFont);

        m_field = new SearchField(this);
        m_field->setObjectName(QString::fromLatin1(search_ids::field));
        m_field->setPlaceholderText(l10n.local_search_hint());
        m_field->setAccessibleName(m_field->placeholderText());
        // An empty action reserves the leading slot in the field; its icon is set with the palette
        // in applyContentColors.
        m_searchIcon = m_field->addAction(QIcon(), QLineEdit::LeadingPosition);
        cardLayout()->addWidget(m_field);

        m_scroll = new QScrollArea(this);
        m_scroll->setObjectName(QString::fromLatin1(search_ids::results));
        // A resizable widget makes the list follow the viewport width, which drives its per-width
        // measuring; the horizontal bar stays off.
        m_scroll->setWidgetResizable(true);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list = new SearchResultList;
        m_list->setObjectName(u"local-search-result-list"_s);
        for (int index = 0; index < m_targets.size(); ++index) {
            auto *row = new SearchResultRow(m_targets.at(index), leading, m_list);
            row->setObjectName(search_ids::result(index));
            // The captured index addresses m_targets, which is not changed after construction.
            connect(row, &QAbstractButton::clicked, this, [this, index] { choose(index); });
            m_list->addRow(row);
        }
        // Installed before the first applyFilter so the first arrange already sizes the scroll
        // area: a 166 px list gives 166, a 900 px list gives 320 and scrolls.
        m_list->onHeightChanged = [this](int height) {
            m_scroll->setFixedHeight(std::clamp(height, 1, kListHeight));
        };
        m_scroll->setWidget(m_list);
        cardLayout()->addWidget(m_scroll);

        m_noResults = new QLabel(l10n.local_search_no_results(), this);
        m_noResults->setObjectName(QString::fromLatin1(search_ids::noResults));
        m_noResults->setAlignment(Qt::AlignCenter);
        m_noResults->setMinimumHeight(56);
        m_noResults->setAttribute(Qt::WA_StyledBackground);
        cardLayout()->addWidget(m_noResults);

        connect(m_field, &QLineEdit::textChanged, this, [this] { applyFilter(); });
        // Runs once now so row visibility, list height and the no-results label are set before any
        // typing.
        applyFilter();
        applyColors();
        // Focus given to the card goes to the field, so typing can start at once.
        setFocusProxy(m_field);
    }

protected:
    // Rows are recoloured by hand from the palette; the no-results label takes its colour, fill
    // and border from a style sheet.
    void applyContentColors(const core::AppColorPalette &colors) override
    {
        m_searchIcon->setIcon(core::appIcon(core::AppIcon::search, colors.textSecondary, 18));
        m_noResults->setStyleSheet(
            u"QLabel { color: %1; background-color: %2; border: 1px solid %3; "
            "border-radius: 10px; }"_s.arg(colors.textSecondary.name(), colors.surfaceMuted.name(),
                                           colors.border.name()));
        for (SearchResultRow *row : m_list->rows())
            row->applyColors(colors);
    }

private:
    // Each target is tested against the query from searchQuery; any records whether one matched,
    // which picks the scroll area or the no-results label.
    void applyFilter()
    {
        const QString query = searchQuery(m_field->text());
        QList<bool> shown;
        shown.reserve(m_targets.size());
        bool any = false;
        for (const SearchTarget &target : std::as_const(m_targets)) {
            shown.append(searchTargetMatches(target, query));
            any = any || shown.back();
        }
        m_list->setShown(std::move(shown));
        m_scroll->setVisible(any);
        m_noResults->setVisible(!any);
    }

    void choose(int index)
    {
        // The target is copied into the answer before dismissing, so the value outlives the card.
        m_answer = m_targets.at(index);
        dismissOverlay();
    }

    QList<SearchTarget> m_targets;
    std::optional<SearchTarget> &m_answer;
    SearchField *m_field = nullptr;
    QAction *m_searchIcon = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_noResults = nullptr;
    SearchResultList *m_list = nullptr;
};

} // namespace

QCoro::Task<std::optional<SearchTarget>>
showSearchDialog(QWidget *context, QList<SearchTarget> targets, SearchLeadingFactory leading)
{
    // A null context ends at once with no answer and no overlay.
    QPointer<QWidget> caller(context);
    if (!caller)
        co_return std::nullopt;
    // Outlives the card: the overlay deletes it only after finished() has been sent.
    auto answer = std::make_shared<std::optional<SearchTarget>>();
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kMaximumWidth);
    overlay->setContent(new SearchDialogCard(std::move(targets), leading, overlay, *answer));
    overlay->open();
    // Suspends until the overlay closes, whether by a chosen row or any other dismissal; only a
    // choice fills the answer, so other closes yield nullopt.
    co_await core::ModalOverlay::closed(overlay);
    co_return std::as_const(*answer);
}

} // namespace quorrel::main_window
