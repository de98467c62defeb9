/*
 * Builds the widgets of the remote-development section from the section's view state: an empty
 * state when there are no projects, a disabled view with a start button and a network-access
 * selector, and an active view with a control card above a grid of project cards.
 * RemoteDevelopmentView::refresh reads RemoteDevelopmentSection::viewState() on every
 * viewStateChanged, ignores equal states and keeps any widget whose part of the state is
 * unchanged; the grid likewise reuses cards whose state is equal. Every user action goes back to
 * the section through a QPointer check and starts a detached task, so once the section is deleted
 * the actions do nothing. The widgets paint their own frames, recolour on theme changes, and size
 * the centred states from the window's height.
 */
#include "main_window/remote_development/remote_development_views.h"

#include "main_window/projects/project_icon.h"
#include "main_window/remote_development/remote_development_dialogs.h"

#include "core/async/detached_task.h"
#include "core/l10n/app_localizations.h"
#include "core/ui/accessible_heading.h"
#include "core/ui/app_colors.h"
#include "core/ui/clamped_text.h"
#include "core/ui/empty_state.h"
#include "core/ui/text_style.h"
#include "core/ui/theme_change.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace ids = remote_development_ids;
using remote::RemoteDevelopmentNetworkAccess;
using remote::RemoteDevelopmentTunnelConnectionState;

namespace {

// Sizes in device-independent pixels; kButtonIconSize also enters the button's width arithmetic in
// sizeHint and paintEvent.
constexpr int kButtonIconSize = 18;
constexpr int kDisabledBoxWidth = 520;
constexpr int kProjectIconSize = 46;
constexpr int kProjectButtonHeight = 48;

// Returns a copy of the colour with only its alpha replaced (0 to 1); used for the soft hover,
// pressed, selected and disabled fills.
QColor tint(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// Colours again on a theme change and whenever the widget moves under another theme root.
bool needsColors(const QEvent *event)
{
    return core::isThemeChange(event) || event->type() == QEvent::ParentChange;
}

// For widgets with labels: the colours once more from the event loop, since the theme's style
// sheet polishes the labels after the change and gives them back their old palette.
template <typename Apply> void recolorOn(const QEvent *event, QWidget *widget, Apply apply)
{
    if (!needsColors(event))
        return;
    apply();
    // This second call runs after the events already queued, including the style-sheet polish,
    // have been handled; because it is tied to the widget, it is dropped if the widget is deleted
    // before then.
    QTimer::singleShot(0, widget, apply);
}

// The frame of the section's cards.
void paintCardFrame(QWidget *card)
{
    const core::AppColorPalette &colors = core::AppColors::of(card);
    QPainter painter(card);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.border, 1));
    painter.setBrush(colors.card);
    // Inset by half a pixel so the 1 px antialiased pen falls on whole pixels and the border is
    // not clipped at the widget's edge.
    painter.drawRoundedRect(QRectF(card->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

enum class TileShape { circle, rounded };

// `icon` (drawn at `ratio`, `iconSide` px) centred on a filled tile of `side` px.
QPixmap iconTile(TileShape shape, int side, const QColor &fill, const QPixmap &icon, int iconSide,
                 qreal ratio)
{
    // The pixmap is allocated in device pixels (side 96 at ratio 2 gives 192 x 192) and tagged
    // with the ratio at the end, so layouts see `side` logical pixels.
    QPixmap tile(qRound(side * ratio), qRound(side * ratio));
    // A transparent start keeps the corners outside the circle or rounded rectangle see-through.
    tile.fill(Qt::transparent);
    {
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        const QRectF area(0, 0, tile.width(), tile.height());
        if (shape == TileShape::circle)
            painter.drawEllipse(area);
        else
            painter.drawRoundedRect(area, 12 * ratio, 12 * ratio);
        // The icon gets a centred square of iconSide x ratio device pixels: side 96, iconSide 44
        // and ratio 2 give an 88 px square at offset 52 in a 192 px tile. The source rectangle is
        // the whole icon, so an icon of any size is scaled to fit.
        const qreal scaled = iconSide * ratio;
        painter.drawPixmap(
            QRectF((tile.width() - scaled) / 2, (tile.height() - scaled) / 2, scaled, scaled), icon,
            QRectF(icon.rect()));
    }
    tile.setDevicePixelRatio(ratio);
    return tile;
}

// A label made by core::makeTextLabel that also carries an object name for lookup and an
// accessible name equal to its text.
QLabel *textLabel(const QString &text, int pixelSize, QFont::Weight weight, const QString &name,
                  QWidget *parent)
{
    QLabel *label = core::makeTextLabel(text, pixelSize, weight, parent);
    label->setObjectName(name);
    label->setAccessibleName(text);
    return label;
}

// An icon, a heading and a text in a column of at most `maximumWidth`, centred in `owner` both
// ways; the caller adds the rest below them.
struct CenteredColumn
{
    QWidget *box = nullptr;
    QVBoxLayout *layout = nullptr;
    QLabel *icon = nullptr;
    QLabel *title = nullptr;
    QLabel *body = nullptr;
};

CenteredColumn centeredColumn(QWidget *owner, int maximumWidth, int iconSide, const QString &title,
                              int titleSize, const QString &body)
{
    // Equal stretches above and below the column centre it vertically, and core::centeredRow
    // centres it horizontally. `owner` must not have a layout yet, since Qt refuses to install a
    // second one.
    auto *outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    CenteredColumn column;
    column.box = new QWidget(owner);
    // Callers pass the empty-state width for the no-projects view and kDisabledBoxWidth (520) for
    // the disabled view.
    column.box->setMaximumWidth(maximumWidth);
    column.layout = new QVBoxLayout(column.box);
    column.layout->setContentsMargins(0, 0, 0, 0);
    column.layout->setSpacing(12);
    column.icon = new QLabel(column.box);
    // A fixed square, so setting the pixmap later in applyColors never changes the layout.
    column.icon->setFixedSize(iconSide, iconSide);
    column.icon->setAlignment(Qt::AlignCenter);
    column.layout->addWidget(column.icon, 0, Qt::AlignHCenter);
    column.title = textLabel(title, titleSize, QFont::ExtraBold, u"title"_s, column.box);
    column.title->setAlignment(Qt::AlignHCenter);
    core::markAsAccessibleHeading(column.title);
    column.layout->addWidget(column.title);
    column.body = textLabel(body, 14, QFont::Normal, u"body"_s, column.box);
    column.body->setAlignment(Qt::AlignHCenter);
    column.layout->addWidget(column.body);
    outer->addLayout(core::centeredRow(column.box));
    outer->addStretch(1);
    return column;
}

// The title, hint and icon of one network-access option, shared by the option's constructor and
// its painting.
struct AccessOptionText
{
    QString title;
    QString hint;
    RemoteIcon icon;
};

AccessOptionText accessOptionText(RemoteDevelopmentNetworkAccess access)
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    switch (access) {
    case RemoteDevelopmentNetworkAccess::localhost:
        return {l10n.local_remote_development_network_localhost(),
                l10n.local_remote_development_network_localhost_hint(), RemoteIcon::laptop};
    case RemoteDevelopmentNetworkAccess::allInterfaces:
        return {l10n.local_remote_development_network_all_interfaces(),
                l10n.local_remote_development_network_all_interfaces_hint(),
                RemoteIcon::localNetwork};
    case RemoteDevelopmentNetworkAccess::cloud:
        // Cloud breaks out to the shared return below, so any value outside the three enumerators
        // also gets the cloud texts and icon.
        break;
    }
    return {l10n.local_remote_development_network_cloud(),
            l10n.local_remote_development_network_cloud_hint(), RemoteIcon::cloud};
}

// The no-projects state: a round badge with the devices icon, title, body and the action.
class NoProjectsState final : public QWidget
{
public:
    NoProjectsState(std::function<void()> createProject, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(ids::noProjects);
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        const CenteredColumn column = centeredColumn(
            this, core::CenteredEmptyState::maximumWidth, 96, l10n.local_empty_no_projects_title(),
            20, l10n.local_empty_remote_development_no_projects_body());
        // The labels are kept so applyColors can recolour them; their parent is column.box, which
        // owns them.
        m_badge = column.icon;
        m_title = column.title;
        m_body = column.body;
        auto *action = new RemoteActionButton(
            RemoteButtonIcon{core::AppIcon::add, std::nullopt}, l10n.local_empty_no_projects_cta(),
            RemoteActionButton::Tone::primary, RemoteActionButton::Fill::filled, column.box);
        action->setObjectName(u"remote-dev-create-project"_s);
        QObject::connect(action, &QPushButton::clicked, this,
                         [createProject = std::move(createProject)] {
                             if (createProject)
                                 createProject();
                         });
        column.layout->addSpacing(4);
        column.layout->addWidget(action, 0, Qt::AlignHCenter);
        applyColors();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        recolorOn(event, this, [this] { applyColors(); });
    }

private:
    void applyColors()
    {
        // Does nothing while the labels are not yet set, so a change event before the end of the
        // constructor cannot reach null pointers.
        if (!m_badge || !m_body)
            return;
        const core::AppColorPalette &colors = core::AppColors::of(this);
        core::setTextColor(m_title, colors.textPrimary);
        core::setTextColor(m_body, colors.textSecondary);
        // The badge is redrawn at the widget's current pixel ratio: a 96 px soft-primary circle
        // holding the 44 px devices icon in primary.
        const qreal ratio = devicePixelRatioF();
        m_badge->setPixmap(iconTile(
            TileShape::circle, 96, colors.primarySoft,
            remoteIconPixmap(RemoteIcon::otherDevices, colors.primary, 44, ratio), 44, ratio));
    }

    QLabel *m_badge = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_body = nullptr;
};

} // namespace

// Hands the height of the window a widget sits in to `apply` when the widget is shown and
// whenever that window is resized; it moves along when the widget lands in another window.
class WindowHeightWatch final : public QObject
{
public:
    // Parented to the widget, so it is deleted with it. It filters the widget's own events from
    // the start and the window's events only once follow() has found that window.
    WindowHeightWatch(QWidget *widget, std::function<void(int height)> apply)
        : QObject(widget)
        , m_widget(widget)
        , m_apply(std::move(apply))
    {
        widget->installEventFilter(this);
    }

    void follow()
    {
        // While the widget is still its own top-level window (not yet placed in a parent), there
        // is no window height to follow.
        QWidget *top = m_widget->window();
        if (top == m_widget)
            return;
        // On a new window the filter moves from the old one, held in a QPointer so a deleted
        // window is not touched, to the new one; an unchanged window keeps its filter.
        if (top != m_window) {
            if (m_window)
                m_window->removeEventFilter(this);
            m_window = top;
            top->installEventFilter(this);
        }
        m_apply(top->height());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Show of the widget covers its first appearance and a move into another window; Resize of
        // the watched window keeps the height current. The event always goes on to the base
        // filter, so no event is swallowed.
        if ((watched == m_widget && event->type() == QEvent::Show) ||
            (watched == m_window && event->type() == QEvent::Resize))
            follow();
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_widget;
    QPointer<QWidget> m_window;
    std::function<void(int height)> m_apply;
};

// Object names for the three access options; cloud and any other value share the last name.
QString networkAccessOptionId(RemoteDevelopmentNetworkAccess access)
{
    switch (access) {
    case RemoteDevelopmentNetworkAccess::localhost:
        return u"local-remote-dev-network-localhost"_s;
    case RemoteDevelopmentNetworkAccess::allInterfaces:
        return u"local-remote-dev-network-all-interfaces"_s;
    case RemoteDevelopmentNetworkAccess::cloud:
        break;
    }
    return u"local-remote-dev-network-cloud"_s;
}

QString remoteProjectCardId(const QString &projectId)
{
    return u"remote-project-"_s + projectId;
}

int remoteDevelopmentDisabledAreaHeight(int windowHeight)
{
    // A window lower than the area's least height gives its own: nothing to scroll for a
    // centred box.
    if (windowHeight < 420)
        return std::max(0, windowHeight);
    // Examples: a window 300 high gives 300 (the branch above), 500 gives 420 because 500 - 148 =
    // 352 is below the floor, and 800 gives 652.
    return std::max(420, windowHeight - 148);
}

int remoteDevelopmentEmptyStateHeight(int windowHeight)
{
    // Examples: 400 gives 280 (the floor), 600 gives 380, and 1000 gives 560 (the cap).
    return std::clamp(windowHeight - 220, 280, 560);
}

int remoteProjectGridColumns(int availableWidth)
{
    // Breakpoints at 640 and 1000 pixels of available width; anything narrower is one column.
    if (availableWidth >= 1000)
        return 3;
    if (availableWidth >= 640)
        return 2;
    return 1;
}

int remoteProjectCardWidth(int availableWidth)
{
    const int columns = remoteProjectGridColumns(availableWidth);
    // The width left after the gaps between columns, split evenly: at 1000 px, three columns with
    // gap g get (1000 - 2g) / 3 each. The integer division can leave the row up to columns - 1
    // pixels short, and a width smaller than the gaps is clamped to 0.
    return std::max(0, (availableWidth - (columns - 1) * RemoteProjectGrid::gap) / columns);
}

// --- RemoteActionButton ---------------------------------------------------------------------

RemoteActionButton::RemoteActionButton(RemoteButtonIcon icon, const QString &label, Tone tone,
                                       Fill fill, QWidget *parent)
    : QPushButton(label, parent)
    , m_icon(icon)
    , m_tone(tone)
    , m_fill(fill)
{
    // The accessible name is the label as given at construction; later setText calls do not update
    // it.
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(40);
    QFont font = this->font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    setFont(font);
    // Painted here; the theme's button rules would draw a second frame.
    setFlat(true);
    // With WA_Hover, entering and leaving the button repaint it, so the underMouse() shading in
    // paintEvent follows the pointer.
    setAttribute(Qt::WA_Hover);
}

QSize RemoteActionButton::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // Text width plus icon, an 8 px icon-to-text gap and 40 px of side padding; the height is at
    // least 40, or more when a caller raised the minimum height (44 on the start button).
    return QSize(textWidth + kButtonIconSize + 8 + 40, std::max(40, minimumHeight()));
}

QSize RemoteActionButton::minimumSizeHint() const
{
    // Leaves the text out, so a layout can shrink the button until paintEvent has to elide the
    // label.
    return QSize(kButtonIconSize + 40, std::max(40, minimumHeight()));
}

void RemoteActionButton::paintEvent(QPaintEvent *)
{
    const core::AppColorPalette &colors = core::AppColors::of(this);
    // Only the warning tone changes the colour; every other tone uses primary.
    const QColor toneColor = m_tone == Tone::warning ? colors.warning : colors.primary;
    QColor background = m_fill == Fill::filled ? toneColor : QColor(Qt::transparent);
    QColor border = m_fill == Fill::filled ? toneColor : colors.borderStrong;
    QColor foreground = m_fill == Fill::filled ? colors.onPrimary : colors.textPrimary;
    // Disabled wins over pressed, and pressed over hover. A pressed filled button darkens by 15 %
    // and a hovered one lightens by 8 %; an outlined button gets a 16 % or 8 % wash of its tone
    // instead.
    if (!isEnabled()) {
        // A disabled filled button keeps a trace of its tone ("Starting" stays primary).
        background = m_fill == Fill::filled ? tint(toneColor, 0.35) : QColor(Qt::transparent);
        border = m_fill == Fill::filled ? QColor(Qt::transparent) : colors.border;
        foreground = m_fill == Fill::filled ? tint(colors.onPrimary, 0.85) : colors.textMuted;
    } else if (isDown()) {
        background = m_fill == Fill::filled ? toneColor.darker(115) : tint(toneColor, 0.16);
    } else if (underMouse()) {
        background = m_fill == Fill::filled ? toneColor.lighter(108) : tint(toneColor, 0.08);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(border, 1));
    painter.setBrush(background);
    painter.drawRoundedRect(frame, 8, 8);
    // The focus ring sits 1 px inside the frame with radius 7, so it follows the frame's radius of
    // 8.
    if (hasFocus()) {
        painter.setPen(QPen(colors.focus, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), 7, 7);
    }
    // The icon is made in the foreground colour, so it matches the label in every state.
    const QPixmap icon = m_icon.pixmap(foreground, kButtonIconSize, devicePixelRatioF());
    // The label gets what is left after the icon, the 8 px gap and 24 px of padding: a 200 px
    // button leaves 150 px before the text is elided.
    const QString label =
        fontMetrics().elidedText(text(), Qt::ElideRight, width() - kButtonIconSize - 8 - 24);
    const int contentWidth = kButtonIconSize + 8 + fontMetrics().horizontalAdvance(label);
    // Icon and label are centred together as one block: x is half of the width left over after
    // icon, gap and label.
    const int x = (width() - contentWidth) / 2;
    painter.drawPixmap(QPoint(x, (height() - kButtonIconSize) / 2), icon);
    painter.setPen(foreground);
    painter.setFont(font());
    painter.drawText(QRect(x + kButtonIconSize + 8, 0, width(), height()),
                     Qt::AlignLeft | Qt::AlignVCenter, label);
}

// --- access selector ------------------------------------------------------------------------

RemoteDevelopmentNetworkAccessOption::RemoteDevelopmentNetworkAccessOption(
    RemoteDevelopmentNetworkAccess access, bool selected, std::function<void()> tap,
    QWidget *parent)
    : QWidget(parent)
    , m_access(access)
    , m_selected(selected)
    , m_tap(std::move(tap))
{
    setObjectName(networkAccessOptionId(access));
    // The selected state and whether the option acts as a button are exposed as dynamic
    // properties, which style sheets and lookups can match.
    setProperty("selected", selected);
    core::markAsAccessibleRadioOption(this);
    const AccessOptionText text = accessOptionText(access);
    m_title = text.title;
    m_hint = text.hint;
    setAccessibleName(m_title);
    setAccessibleDescription(m_hint);
    setProperty("button", isButton());
    // Only options that act as buttons take focus and show the hand cursor; the read-only selector
    // passes an empty tap.
    if (isButton()) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    setMinimumHeight(60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize RemoteDevelopmentNetworkAccessOption::sizeHint() const
{
    return QSize(320, 60);
}

void RemoteDevelopmentNetworkAccessOption::paintEvent(QPaintEvent *)
{
    const core::AppColorPalette &colors = core::AppColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A selected option gets a 1.5 px border; insetting by half the pen width keeps the whole
    // stroke inside the widget.
    const qreal borderWidth = m_selected ? 1.5 : 1.0;
    const qreal inset = borderWidth / 2;
    const QRectF frame = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(QPen(m_selected ? colors.primary : colors.border, borderWidth));
    painter.setBrush(m_selected ? tint(colors.primary, 0.08) : colors.card);
    painter.drawRoundedRect(frame, 10, 10);
    if (hasFocus()) {
        painter.setPen(QPen(colors.focus, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame.adjusted(2, 2, -2, -2), 8, 8);
    }

    const int iconSize = 22;
    const QColor iconColor = m_selected ? colors.primary : colors.textSecondary;
    const QPixmap icon =
        remoteIconPixmap(accessOptionText(m_access).icon, iconColor, iconSize, devicePixelRatioF());
    painter.drawPixmap(QPoint(14, (height() - iconSize) / 2), icon);

    const int radio = 18;
    // An 18 px radio mark 14 px from the right edge, centred vertically; its ring is drawn 1 px in
    // (16 px) and, when selected, a dot 5 px in (8 px).
    const QRectF mark(width() - 14 - radio, (height() - radio) / 2.0, radio, radio);
    painter.setPen(QPen(m_selected ? colors.primary : colors.borderStrong, 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(mark.adjusted(1, 1, -1, -1));
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.primary);
        painter.drawEllipse(mark.adjusted(5, 5, -5, -5));
    }

    const int textLeft = 14 + iconSize + 12;
    // The text column runs from 48 px (14 margin, 22 icon, 12 gap) to 10 px before the radio mark;
    // title and hint are both elided to it.
    const int textWidth = int(mark.left()) - 10 - textLeft;
    QFont titleFont = font();
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::DemiBold);
    QFont hintFont = font();
    hintFont.setPixelSize(12);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics hintMetrics(hintFont);
    const int block = titleMetrics.height() + 2 + hintMetrics.height();
    // Title, a 2 px gap and hint are centred vertically as one block.
    const int top = (height() - block) / 2;
    painter.setFont(titleFont);
    painter.setPen(colors.textPrimary);
    painter.drawText(QRect(textLeft, top, textWidth, titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(m_title, Qt::ElideRight, textWidth));
    painter.setFont(hintFont);
    painter.setPen(colors.textSecondary);
    painter.drawText(
        QRect(textLeft, top + titleMetrics.height() + 2, textWidth, hintMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        hintMetrics.elidedText(m_hint, Qt::ElideRight, textWidth));
}

void RemoteDevelopmentNetworkAccessOption::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left-button release inside the option counts, so pressing and dragging off it does
    // nothing.
    if (m_tap && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        // The selector may be rebuilt by the tap.
        const std::function<void()> tap = m_tap;
        tap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void RemoteDevelopmentNetworkAccessOption::keyPressEvent(QKeyEvent *event)
{
    // Space, Return and Enter act like a click; every other key, such as Tab, goes to the base
    // class.
    if (m_tap && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                  event->key() == Qt::Key_Enter)) {
        const std::function<void()> tap = m_tap;
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

RemoteDevelopmentNetworkAccessSelector::RemoteDevelopmentNetworkAccessSelector(
    RemoteDevelopmentNetworkAccess access, ChangeAction change, QWidget *parent)
    : QWidget(parent)
    , m_readOnly(!change)
{
    // The selector is read-only when no change action is given: it then shows only the current
    // access as selected, with a lock icon and a hint. Otherwise it shows all three modes in a
    // fixed order, each reporting its own mode through `change`; a tap does not itself move the
    // selection here.
    setObjectName(ids::accessSelector);
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
    m_label = textLabel(l10n.local_remote_development_network_access_label(), 13, QFont::DemiBold,
                        u"label"_s, this);
    header->addWidget(m_label);
    if (m_readOnly) {
        m_lock = new QLabel(this);
        m_lock->setObjectName(ids::accessLock);
        m_lock->setFixedSize(14, 14);
        header->addWidget(m_lock);
    }
    header->addStretch(1);
    layout->addLayout(header);
    if (m_readOnly) {
        auto *option = new RemoteDevelopmentNetworkAccessOption(access, true, {}, this);
        m_options.append(option);
        layout->addWidget(option);
        m_hint = textLabel(l10n.local_remote_development_network_access_locked_hint(), 12,
                           QFont::Normal, ids::accessLockedHint, this);
        layout->addWidget(m_hint);
    } else {
        for (const RemoteDevelopmentNetworkAccess mode :
             {RemoteDevelopmentNetworkAccess::localhost,
              RemoteDevelopmentNetworkAccess::allInterfaces,
              RemoteDevelopmentNetworkAccess::cloud}) {
            auto *option = new RemoteDevelopmentNetworkAccessOption(
                mode, mode == access, [change, mode] { change(mode); }, this);
            m_options.append(option);
            layout->addWidget(option);
        }
    }
    applyColors();
}

void RemoteDevelopmentNetworkAccessSelector::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    recolorOn(event, this, [this] { applyColors(); });
}

void RemoteDevelopmentNetworkAccessSelector::applyColors()
{
    // Does nothing until the label exists, so a change event before the end of the constructor is
    // harmless.
    if (!m_label)
        return;
    const core::AppColorPalette &colors = core::AppColors::of(this);
    core::setTextColor(m_label, colors.textSecondary);
    if (m_hint)
        core::setTextColor(m_hint, colors.textMuted);
    if (m_lock)
        m_lock->setPixmap(core::appIconPixmap(core::AppIcon::lock, colors.textSecondary, 14,
                                              devicePixelRatioF()));
}

// --- disabled view --------------------------------------------------------------------------

RemoteDevelopmentDisabledState::RemoteDevelopmentDisabledState(
    RemoteDevelopmentDisabledContent content, QWidget *parent)
    : QWidget(parent)
    , m_heightWatch(new WindowHeightWatch(this, [this](int height) {
        // The area is at least the height from remoteDevelopmentDisabledAreaHeight, which keeps
        // the centred box in the middle of the window.
        setMinimumHeight(remoteDevelopmentDisabledAreaHeight(height));
    }))
{
    setObjectName(ids::disabledState);
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    const CenteredColumn column =
        centeredColumn(this, kDisabledBoxWidth, 56, l10n.local_remote_development_disabled_title(),
                       22, l10n.local_remote_development_inactive_body());
    QWidget *box = column.box;
    QVBoxLayout *layout = column.layout;
    box->setObjectName(u"remote-dev-disabled-box"_s);
    m_icon = column.icon;
    m_title = column.title;
    m_body = column.body;
    // refresh turns showAccess off in workspace mode. The selector is editable only when there is
    // a start action and the access may change; otherwise the empty ChangeAction makes it
    // read-only, so while the section is busy it shows locked.
    if (content.showAccess) {
        RemoteDevelopmentNetworkAccessSelector::ChangeAction change;
        if (content.start && content.accessChangeable)
            change = content.changeAccess;
        m_selector = new RemoteDevelopmentNetworkAccessSelector(content.access, change, box);
        layout->addSpacing(8);
        layout->addWidget(m_selector);
    }
    m_start = new RemoteActionButton(
        RemoteButtonIcon{core::AppIcon::play, std::nullopt}, l10n.local_remote_development_start(),
        RemoteActionButton::Tone::primary, RemoteActionButton::Fill::filled, box);
    m_start->setObjectName(remote_development_dialog_ids::activate);
    m_start->setMinimumHeight(44);
    // The button is greyed out when no start action is given, which refresh does while the section
    // is busy; the handler checks again before calling.
    m_start->setEnabled(bool(content.start));
    connect(m_start, &QPushButton::clicked, this, [start = content.start] {
        if (start)
            start();
    });
    layout->addSpacing(8);
    layout->addWidget(m_start);
    applyColors();
}

void RemoteDevelopmentDisabledState::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    recolorOn(event, this, [this] { applyColors(); });
}

void RemoteDevelopmentDisabledState::applyColors()
{
    if (!m_icon || !m_body)
        return;
    const core::AppColorPalette &colors = core::AppColors::of(this);
    core::setTextColor(m_title, colors.textPrimary);
    core::setTextColor(m_body, colors.textSecondary);
    m_icon->setPixmap(
        remoteIconPixmap(RemoteIcon::otherDevices, colors.primary, 56, devicePixelRatioF()));
}

// --- active card ----------------------------------------------------------------------------

bool RemoteDevelopmentControlContent::connected() const
{
    // Connected when there is no tunnel state (refresh passes one only in cloud mode) or the
    // tunnel reports connected; in cloud mode while it is still connecting this is false.
    return !tunnelState || *tunnelState == RemoteDevelopmentTunnelConnectionState::connected;
}

RemoteDevelopmentControlCard::RemoteDevelopmentControlCard(RemoteDevelopmentControlContent content,
                                                           QWidget *parent)
    : QFrame(parent)
    , m_content(std::move(content))
{
    setObjectName(ids::controlCard);
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    // Title and subtitle are chosen once from connected(); while connecting, the subtitle shows a
    // fixed text instead of the server label. refresh builds a new card when these fields change.
    const bool connected = m_content.connected();
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(20, 18, 20, 18);
    m_outer->setSpacing(16);

    m_text = new QWidget(this);
    auto *textRow = new QHBoxLayout(m_text);
    textRow->setContentsMargins(0, 0, 0, 0);
    textRow->setSpacing(14);
    m_tile = new QLabel(m_text);
    m_tile->setObjectName(u"status-tile"_s);
    m_tile->setFixedSize(54, 54);
    m_tile->setAlignment(Qt::AlignCenter);
    textRow->addWidget(m_tile, 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    m_title = textLabel(connected ? l10n.local_remote_development_active_title()
                                  : l10n.local_remote_development_connecting_title(),
                        17, QFont::Bold, u"title"_s, m_text);
    core::markAsAccessibleHeading(m_title);
    m_subtitle = textLabel(connected ? m_content.serverLabel
                                     : l10n.local_remote_development_connecting_subtitle(),
                           13, QFont::Normal, u"subtitle"_s, m_text);
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    textRow->addLayout(column, 1);

    m_overview = new RemoteActionButton(RemoteButtonIcon{core::AppIcon::globe, std::nullopt},
                                        l10n.local_remote_development_open_overview(),
                                        RemoteActionButton::Tone::primary,
                                        RemoteActionButton::Fill::outlined, this);
    m_overview->setObjectName(ids::openOverview);
    // Enabled only when the overview is ready and a callback exists; refresh sets the callback
    // only when it is ready.
    m_overview->setEnabled(m_content.overviewReady && bool(m_content.openOverview));
    connect(m_overview, &QPushButton::clicked, this, [this] {
        if (const std::function<void()> open = m_content.openOverview)
            open();
    });
    m_disable = new RemoteActionButton(RemoteButtonIcon{std::nullopt, RemoteIcon::power},
                                       l10n.local_remote_development_deactivate(),
                                       RemoteActionButton::Tone::warning,
                                       RemoteActionButton::Fill::filled, this);
    m_disable->setObjectName(remote_development_dialog_ids::activate);
    // Disabling is locked while the section is busy with another operation.
    m_disable->setEnabled(!m_content.busy);
    connect(m_disable, &QPushButton::clicked, this, [this] {
        if (const std::function<void()> disable = m_content.disable)
            disable();
    });
    // The card starts stacked; the first resize switches it to one row once it is wide enough.
    placeButtons(false);
    applyColors();
}

QString RemoteDevelopmentControlCard::title() const
{
    return m_title->text();
}

QString RemoteDevelopmentControlCard::subtitle() const
{
    return m_subtitle->text();
}

QColor RemoteDevelopmentControlCard::statusColor() const
{
    const core::AppColorPalette &colors = core::AppColors::of(this);
    return m_content.connected() ? colors.success : colors.primary;
}

void RemoteDevelopmentControlCard::placeButtons(bool inRow)
{
    // m_placed forces the first call to build the layout even when inRow equals the current
    // m_buttonsInRow; later calls with the same arrangement return at once, so resizing does not
    // rebuild the layout.
    if (m_placed && inRow == m_buttonsInRow)
        return;
    m_placed = true;
    m_buttonsInRow = inRow;
    // Deleting the taken layout items removes only the layout structure; Qt layouts do not delete
    // the widgets in them, so m_text and both buttons survive and are added again below.
    while (m_outer->count() > 0)
        delete m_outer->takeAt(0);
    if (inRow) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(m_text, 1);
        m_overview->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_disable->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        row->addWidget(m_overview, 0, Qt::AlignVCenter);
        row->addWidget(m_disable, 0, Qt::AlignVCenter);
        m_outer->addLayout(row);
    } else {
        m_outer->addWidget(m_text);
        auto *stack = new QVBoxLayout;
        stack->setSpacing(10);
        m_overview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_disable->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        stack->addWidget(m_overview);
        stack->addWidget(m_disable);
        m_outer->addLayout(stack);
    }
}

void RemoteDevelopmentControlCard::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // Widths at or above rowFromWidth place the text and both buttons in one row; narrower cards
    // stack the buttons under the text.
    placeButtons(width() >= rowFromWidth);
}

void RemoteDevelopmentControlCard::paintEvent(QPaintEvent *)
{
    paintCardFrame(this);
}

void RemoteDevelopmentControlCard::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    recolorOn(event, this, [this] { applyColors(); });
}

void RemoteDevelopmentControlCard::applyColors()
{
    if (!m_tile || !m_subtitle)
        return;
    const core::AppColorPalette &colors = core::AppColors::of(this);
    core::setTextColor(m_title, colors.textPrimary);
    core::setTextColor(m_subtitle, colors.textSecondary);
    const QColor status = statusColor();
    const qreal ratio = devicePixelRatioF();
    // A 54 px rounded tile with a 14 % tint of the status colour and a 28 px hub icon: success
    // colour when connected, primary while connecting.
    m_tile->setPixmap(iconTile(TileShape::rounded, 54, tint(status, 0.14),
                               core::appIconPixmap(core::AppIcon::hub, status, 28, ratio), 28,
                               ratio));
}

// --- project card ---------------------------------------------------------------------------

RemoteProjectCardValues RemoteProjectCardValues::of(const RemoteProjectCardState &state)
{
    // Everything follows from the status text, with no instance counting as "stopped". Examples:
    // no instance gives start; "running" with an empty address gives stop but canOpen false; a
    // project needing a clone gives clone unless its server is running or starting, which show
    // stop or starting. Any status other than these gives start or clone.
    RemoteProjectCardValues values;
    values.status = state.instance ? state.instance->status : u"stopped"_s;
    values.address = state.instance ? state.instance->url.trimmed() : QString();
    values.needsClone = remoteProjectNeedsClone(state.project);
    values.running = values.status == u"running"_s;
    values.starting = values.status == u"starting"_s;
    values.offerClone = values.needsClone && !values.running && !values.starting;
    values.canOpen = values.running && !values.address.isEmpty();
    values.action = values.offerClone ? RemoteProjectCardAction::clone
                    : values.running  ? RemoteProjectCardAction::stop
                    : values.starting ? RemoteProjectCardAction::starting
                                      : RemoteProjectCardAction::start;
    return values;
}

RemoteProjectCard::RemoteProjectCard(RemoteProjectCardState state,
                                     const RemoteProjectCardActions &actions, QWidget *parent)
    : QFrame(parent)
    , m_state(std::move(state))
    , m_values(RemoteProjectCardValues::of(m_state))
{
    // The card's content comes from its state only at construction; the grid replaces the whole
    // card when that state changes.
    setObjectName(remoteProjectCardId(m_state.project.id));
    setAccessibleName(m_state.project.name);
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    // The caller's icon builder is used when given, otherwise a placeholder is built from the
    // project.
    QWidget *tile = actions.iconTile
                        ? actions.iconTile(m_state.project, m_state.iconUrl, kProjectIconSize, this)
                        : buildProjectIconPlaceholder(&m_state.project, kProjectIconSize, this);
    tile->setFixedSize(kProjectIconSize, kProjectIconSize);
    head->addWidget(tile, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    auto *name = new core::ClampedText(1, this);
    name->setObjectName(u"remote-project-name"_s);
    name->setText(m_state.project.name);
    name->setAccessibleName(m_state.project.name);
    QFont nameFont = name->font();
    nameFont.setPixelSize(15);
    nameFont.setWeight(QFont::Bold);
    name->setFont(nameFont);
    column->addWidget(name);
    const QString description = m_state.project.description.trimmed();
    // The not-cloned note, one line in the warning tone, wins over the description; the
    // description takes up to two lines, and a blank one after trimming adds no subtitle.
    if (m_values.offerClone) {
        auto *note = new core::ClampedText(1, this);
        note->setObjectName(ids::projectSubtitle);
        note->setText(l10n.local_remote_project_not_cloned());
        note->setAccessibleName(note->text());
        note->setProperty("tone", u"warning"_s);
        column->addWidget(note);
    } else if (!description.isEmpty()) {
        auto *text = new core::ClampedText(2, this);
        text->setObjectName(ids::projectSubtitle);
        text->setText(description);
        text->setAccessibleName(description);
        column->addWidget(text);
    }
    column->addStretch(1);
    head->addLayout(column, 1);
    m_open = new QToolButton(this);
    m_open->setObjectName(ids::projectOpen);
    m_open->setToolTip(l10n.local_action_open());
    m_open->setAccessibleName(l10n.local_action_open());
    m_open->setAutoRaise(true);
    m_open->setIconSize(QSize(18, 18));
    m_open->setFixedSize(32, 32);
    // Opening is enabled only for a running server with an address.
    m_open->setEnabled(m_values.canOpen);
    head->addWidget(m_open, 0, Qt::AlignTop);
    layout->addLayout(head, 1);

    // A copy, so the click handlers own the project rather than referring into m_state.
    const workspace::WorkspaceProject project = m_state.project;
    if (actions.open) {
        connect(m_open, &QToolButton::clicked, this,
                [open = actions.open, project] { open(project); });
    }

    using Tone = RemoteActionButton::Tone;
    using Fill = RemoteActionButton::Fill;
    // `run` stays empty for the starting case and whenever the matching callback in `actions` is
    // empty; the button then gets no click handler. The view passes the same start action for
    // clone and start.
    std::function<void(const workspace::WorkspaceProject &)> run;
    switch (m_values.action) {
    case RemoteProjectCardAction::clone:
        m_action =
            new RemoteActionButton(RemoteButtonIcon{core::AppIcon::download, std::nullopt},
                                   l10n.local_action_clone(), Tone::primary, Fill::outlined, this);
        run = actions.clone;
        break;
    case RemoteProjectCardAction::stop:
        m_action = new RemoteActionButton(RemoteButtonIcon{std::nullopt, RemoteIcon::stop},
                                          l10n.local_remote_code_server_stop(), Tone::warning,
                                          Fill::filled, this);
        run = actions.stop;
        break;
    case RemoteProjectCardAction::starting:
        m_action = new RemoteActionButton(RemoteButtonIcon{core::AppIcon::play, std::nullopt},
                                          l10n.local_remote_overview_status_starting(),
                                          Tone::primary, Fill::filled, this);
        // A disabled filled button is still drawn in a faint primary, so "Starting" keeps its
        // colour.
        m_action->setEnabled(false);
        break;
    case RemoteProjectCardAction::start:
        m_action = new RemoteActionButton(RemoteButtonIcon{core::AppIcon::play, std::nullopt},
                                          l10n.local_remote_code_server_start(), Tone::primary,
                                          Fill::filled, this);
        run = actions.start;
        break;
    }
    m_action->setObjectName(ids::projectAction);
    m_action->setFixedHeight(kProjectButtonHeight);
    m_action->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (run)
        connect(m_action, &QPushButton::clicked, this, [run, project] { run(project); });
    layout->addWidget(m_action);
    applyColors();
}

void RemoteProjectCard::paintEvent(QPaintEvent *)
{
    paintCardFrame(this);
}

void RemoteProjectCard::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // A single pass, without the deferred second pass that recolorOn adds for the other widgets.
    if (needsColors(event))
        applyColors();
}

void RemoteProjectCard::applyColors()
{
    // Does nothing until the action button exists, so an early change event is harmless.
    if (!m_action)
        return;
    const core::AppColorPalette &colors = core::AppColors::of(this);
    // Every ClampedText child is coloured by its object name: the subtitle in warning for the
    // not-cloned note or in secondary for a description, anything else (the name) in primary.
    for (core::ClampedText *text : findChildren<core::ClampedText *>()) {
        if (text->objectName() == ids::projectSubtitle)
            text->setColor(m_values.offerClone ? colors.warning : colors.textSecondary);
        else
            text->setColor(colors.textPrimary);
    }
    // The open icon follows the button's enabled state, which is fixed when the card is built.
    const QColor openColor = m_open->isEnabled() ? colors.primary : colors.textMuted;
    m_open->setIcon(core::appIcon(core::AppIcon::openExternal, openColor, 18));
}

// --- project grid ---------------------------------------------------------------------------

RemoteProjectGrid::RemoteProjectGrid(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(ids::projectGrid);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height for width lets parent layouts ask heightForWidth, so the grid's height follows the
    // number of rows at the given width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Cards are matched to the new states by project id: an equal state reuses its card, a changed one
// is replaced, and one that is gone is deleted; only new cards increase m_cardsBuilt. A second
// state with an id already taken finds nothing and gets a new card.
void RemoteProjectGrid::setCards(const QList<RemoteProjectCardState> &cards,
                                 const RemoteProjectCardActions &actions)
{
    QHash<QString, RemoteProjectCard *> kept;
    for (RemoteProjectCard *card : std::as_const(m_cards))
        kept.insert(card->state().project.id, card);
    QList<RemoteProjectCard *> next;
    next.reserve(cards.size());
    for (const RemoteProjectCardState &state : cards) {
        RemoteProjectCard *card = kept.take(state.project.id);
        // The comparison uses the defaulted ==, so a change in icon address or in the code-server
        // instance also replaces the card.
        if (card && !(card->state() == state)) {
            // Hidden at once so it stops painting before the deferred delete runs.
            card->hide();
            card->deleteLater();
            card = nullptr;
        }
        if (!card) {
            card = new RemoteProjectCard(state, actions, this);
            ++m_cardsBuilt;
        }
        next.append(card);
    }
    for (RemoteProjectCard *gone : std::as_const(kept)) {
        gone->hide();
        gone->deleteLater();
    }
    m_cards = next;
    // Cards get their geometry before they are shown, so new ones do not appear briefly at their
    // default position.
    place(width(), true);
    for (RemoteProjectCard *card : std::as_const(m_cards))
        card->show();
    // Tells the parent layout that the height for its width may have changed.
    updateGeometry();
}

// Lays the cards out in rows of `columns`; each row is as tall as its tallest card at the shared
// card width, and with `apply` the cards are moved there. At 700 px, five cards give two columns
// and three rows, and the result is the three row heights plus two gaps.
int RemoteProjectGrid::place(int width, bool apply) const
{
    const int columns = remoteProjectGridColumns(width);
    const int cardWidth = remoteProjectCardWidth(width);
    int y = 0;
    for (int first = 0; first < m_cards.size(); first += columns) {
        int rowHeight = 0;
        const int last = std::min<int>(first + columns, m_cards.size());
        for (int index = first; index < last; ++index) {
            RemoteProjectCard *card = m_cards.at(index);
            const int height = card->hasHeightForWidth() ? card->heightForWidth(cardWidth)
                                                         : card->sizeHint().height();
            rowHeight = std::max(rowHeight, height);
        }
        if (apply) {
            for (int index = first; index < last; ++index)
                m_cards.at(index)->setGeometry((index - first) * (cardWidth + gap), y, cardWidth,
                                               rowHeight);
        }
        y += rowHeight + gap;
    }
    // The loop adds a gap after every row, including the last, so one is taken off; no cards give
    // 0.
    return m_cards.isEmpty() ? 0 : y - gap;
}

int RemoteProjectGrid::heightForWidth(int width) const
{
    return place(width, false);
}

QSize RemoteProjectGrid::sizeHint() const
{
    // Before the grid has a width, 640 px is assumed, which gives two columns.
    const int width = this->width() > 0 ? this->width() : 640;
    return QSize(width, place(width, false));
}

void RemoteProjectGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place(width(), true);
}

// --- the section's view ---------------------------------------------------------------------

RemoteDevelopmentView::RemoteDevelopmentView(
    RemoteDevelopmentSection &section,
    std::function<QWidget *(const workspace::WorkspaceProject &, const std::optional<QString> &,
                            int, QWidget *)>
        iconTile,
    QWidget *parent)
    : QWidget(parent)
    , m_section(section)
{
    setObjectName(ids::view);
    m_heightWatch = new WindowHeightWatch(this, [this](int height) {
        // The watcher only sizes the no-projects state; in the other states the height is ignored.
        if (m_noProjects)
            m_noProjects->setFixedHeight(remoteDevelopmentEmptyStateHeight(height));
    });
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(32, 4, 32, 24);
    m_layout->setSpacing(16);
    // The section is held by reference, so each action first checks this QPointer; once the
    // section is deleted the actions do nothing.
    QPointer<RemoteDevelopmentSection> guard = &section;
    // Each action runs as its own task; the section keeps going without the view.
    const auto start = [guard](const workspace::WorkspaceProject &project) {
        if (guard)
            core::detach(guard->startProjectCodeServer(project));
    };
    // Cloning goes through startProjectCodeServer, the same action as starting.
    m_actions.clone = start;
    m_actions.start = start;
    m_actions.stop = [guard](const workspace::WorkspaceProject &project) {
        if (guard)
            core::detach(guard->stopProjectCodeServer(project));
    };
    m_actions.open = [guard](const workspace::WorkspaceProject &project) {
        if (guard)
            core::detach(guard->openProjectCodeServer(project));
    };
    m_actions.iconTile = std::move(iconTile);
    connect(&section, &RemoteDevelopmentSection::viewStateChanged, this,
            &RemoteDevelopmentView::refresh);
    // The first refresh builds the view for the section's current state.
    refresh();
}

void RemoteDevelopmentView::clear()
{
    // Each view is taken out of the layout, hidden and deleted later rather than at once, so a
    // widget still inside one of its own handlers is not destroyed under it.
    for (QWidget *widget : {m_noProjects, static_cast<QWidget *>(m_disabled),
                            static_cast<QWidget *>(m_card), static_cast<QWidget *>(m_grid)}) {
        if (!widget)
            continue;
        m_layout->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
    }
    m_noProjects = nullptr;
    m_disabled = nullptr;
    m_card = nullptr;
    m_grid = nullptr;
    // What remains in the layout, such as stretches, is deleted too, leaving it empty for the next
    // view.
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
}

void RemoteDevelopmentView::refresh()
{
    using Kind = RemoteDevelopmentViewState::Kind;
    const RemoteDevelopmentViewState &state = m_section.viewState();
    // An equal state means the shown widgets are already right.
    if (m_shown && *m_shown == state)
        return;
    const bool sameKind = m_shown && m_shown->kind == state.kind;
    QPointer<RemoteDevelopmentSection> guard = &m_section;

    if (state.kind == Kind::noProjects) {
        // The no-projects view depends on nothing but its kind, so it is rebuilt only when the
        // kind changes.
        if (!sameKind) {
            clear();
            m_noProjects = new NoProjectsState(
                [guard] {
                    if (guard)
                        guard->createProject();
                },
                this);
            ++m_rebuilds;
            m_layout->addWidget(m_noProjects);
            m_layout->addStretch(1);
            // follow() at once gives the new empty state its height without waiting for a resize
            // or show.
            m_heightWatch->follow();
        }
    } else if (state.kind == Kind::disabled) {
        // The disabled view is rebuilt on every state change, since busy, access, changeability
        // and mode all shape it.
        clear();
        RemoteDevelopmentDisabledContent content;
        content.access = state.access;
        content.accessChangeable = state.accessChangeable;
        content.showAccess = !state.workspaceMode;
        content.changeAccess = [guard](RemoteDevelopmentNetworkAccess access) {
            if (guard)
                core::detach(guard->setNetworkAccess(access));
        };
        // While busy there is no start action, which disables the start button and locks the
        // selector.
        if (!state.busy) {
            content.start = [guard] {
                if (guard)
                    core::detach(guard->setRemoteDevelopmentEnabled(true));
            };
        }
        m_disabled = new RemoteDevelopmentDisabledState(std::move(content), this);
        ++m_rebuilds;
        m_layout->addWidget(m_disabled);
        m_heightWatch->follow();
    } else {
        // The card is rebuilt only when a field it shows changed. A project's server going from
        // stopped to running changes only `projects`, so the card stays and the grid replaces just
        // that project's card.
        const bool cardChanged = !sameKind || m_shown->busy != state.busy ||
                                 m_shown->serverLabel != state.serverLabel ||
                                 m_shown->overviewReady != state.overviewReady ||
                                 m_shown->tunnelState != state.tunnelState;
        // On a change of kind, clear() has already deleted the old widgets and nulled m_card, and
        // cardChanged is true, so the branch below adds card, grid and stretch in that order.
        if (!sameKind) {
            clear();
            m_grid = new RemoteProjectGrid(this);
        }
        if (cardChanged) {
            RemoteDevelopmentControlContent content;
            content.busy = state.busy;
            content.serverLabel = state.serverLabel;
            content.overviewReady = state.overviewReady;
            content.tunnelState = state.tunnelState;
            content.disable = [guard] {
                if (guard)
                    core::detach(guard->setRemoteDevelopmentEnabled(false));
            };
            if (state.overviewReady) {
                content.openOverview = [guard] {
                    if (guard)
                        core::detach(guard->openOverview());
                };
            }
            auto *card = new RemoteDevelopmentControlCard(std::move(content), this);
            ++m_rebuilds;
            if (m_card) {
                // The new card takes the old one's place in the layout, so the grid and stretch
                // below keep their positions.
                m_layout->replaceWidget(m_card, card);
                m_card->hide();
                m_card->deleteLater();
            } else {
                m_layout->addWidget(card);
                m_layout->addWidget(m_grid);
                m_layout->addStretch(1);
            }
            m_card = card;
            m_card->show();
        }
        // m_rebuilds counts every widget built: views, control cards and the project cards the
        // grid had to build.
        const int before = m_grid->cardsBuilt();
        m_grid->setCards(state.projects, m_actions);
        m_rebuilds += m_grid->cardsBuilt() - before;
    }
    // Kept for the next refresh, which compares against it to decide what to rebuild.
    m_shown = state;
}

} // namespace quorrel::main_window
