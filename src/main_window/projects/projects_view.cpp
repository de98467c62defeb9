/*
 * Shows the user's projects as a grid of cards grouped by when each was last opened, or an empty
 * state when there is no organisation or no project. ProjectsView builds its content from a key of
 * everything it shows and rebuilds only when that key changes. ProjectGrid lays out cheap
 * fixed-size slots in a flow layout and creates a card only once its slot comes into or near the
 * scrolled view. Each ProjectOverviewCard stitches its frame from a cached narrow picture, paints
 * its name and description by hand and places two buttons itself. A hover value animated between 0
 * and 1 drives the card's shadow and border.
 */
#include "main_window/projects/projects_view.h"

#include "main_window/projects/project_icon.h"
#include "main_window/retire_widget.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/accessible_heading.h"
#include "core/ui/app_colors.h"
#include "core/ui/app_icons.h"
#include "core/ui/clamped_text.h"
#include "core/ui/empty_state.h"
#include "core/ui/flow_layout.h"
#include "core/ui/image_loader.h"
#include "core/ui/theme_change.h"
#include "workspace/project_recency.h"

#include <QEnterEvent>
#include <QEvent>
#include <QImageReader>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace {

// The gap between columns and between rows. It is also the flow layout's spacing, so the card
// width from the metrics matches what the layout places.
constexpr qreal kGap = 12.0;
// The narrowest card; another column is added only when one more card this wide, with its gap,
// fits.
constexpr qreal kMinimumCard = 280.0;
constexpr int kMaxColumns = 4;
constexpr int kButtonIcon = 18;
constexpr int kCardRadius = 14;
// Room for the shadow around the card body: half of it on each side and all of it below.
constexpr int kShadowRoom = 6;
// Length of the hover fade in milliseconds, used in both directions.
constexpr int kHoverMs = 180;
// The card's content inside its border and shadow room.
constexpr int kContentLeft = 16 + kShadowRoom / 2;
constexpr int kContentTop = 16;
// The bottom margin includes the full shadow room, because the shadow lies below the card body.
constexpr int kContentBottom = 14 + kShadowRoom;
constexpr int kButtonGap = 10;

// A linear blend per channel, alpha included: t = 0 gives from, t = 1 gives to and t = 0.5 the
// midpoint. t is not clamped.
QColor mix(const QColor &from, const QColor &to, qreal t)
{
    const auto step = [t](float a, float b) { return float(a + (b - a) * t); };
    return QColor::fromRgbF(step(from.redF(), to.redF()), step(from.greenF(), to.greenF()),
                            step(from.blueF(), to.blueF()), step(from.alphaF(), to.alphaF()));
}

// The default launch option's picture at the Open button's size; the play icon when its asset
// cannot be read.
QPixmap openIconFor(const workspace::ProjectLaunchToolOption &option, const QColor &tint,
                    qreal ratio)
{
    // An empty file name, like an image that cannot be decoded, ends in the play icon.
    const QString file = core::ImageLoader::assetFile(option.iconAsset);
    if (!file.isEmpty()) {
        QImageReader reader(file);
        // The side in device pixels, for example qRound(18 × 1.5) = 27 on a 150% screen. The ratio
        // is then set on the pixmap, so it still lays out as 18 logical pixels.
        const int side = qRound(kButtonIcon * ratio);
        const QImage image = reader.read();
        if (!image.isNull()) {
            QPixmap picture = QPixmap::fromImage(
                image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            picture.setDevicePixelRatio(ratio);
            return picture;
        }
    }
    return core::appIconPixmap(core::AppIcon::play, tint, kButtonIcon, ratio);
}

// A card button: a leading picture before its label, outlined or filled, sharing the width of
// the row with its neighbour. The picture and the label are painted over the themed button, so
// that a card holds few widgets.
class CardButton final : public QPushButton
{
public:
    CardButton(const QString &label, bool filled, QWidget *parent)
        : QPushButton(parent)
        , m_filled(filled)
        , m_label(label)
    {
        // filled is kept for the text colour and is also set as the variant property used for the
        // themed styling.
        if (filled)
            setProperty("variant", u"filled"_s);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(36);
        // The Ignored horizontal policy lets the card give each button any width, even one smaller
        // than its label.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    const QString &label() const { return m_label; }
    QColor foreground() const
    {
        const core::AppColorPalette &colors = core::AppColors::of(this);
        // A disabled button uses muted text whatever its variant; an enabled filled button uses
        // the colour meant for the primary ground.
        if (!isEnabled())
            return colors.textMuted;
        return m_filled ? colors.onPrimary : colors.textPrimary;
    }
    void setPicture(const QPixmap &picture)
    {
        m_picture = picture;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // QPushButton is never given text or an icon here, so the base class paints only the
        // themed frame, and the label and picture drawn below are the only ones.
        QPushButton::paintEvent(event);
        QPainter painter(this);
        QFont font = this->font();
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        const QFontMetrics metrics(font);
        const int gap = 8;
        // Room for the label is the width minus 10 pixels on each side, the picture and the gap.
        // For example, a 150-pixel button leaves 150 − 20 − 18 − 8 = 104.
        const int room = std::max(0, width() - 20 - kButtonIcon - gap);
        const QString text = metrics.elidedText(m_label, Qt::ElideRight, room);
        const int total = kButtonIcon + gap + metrics.horizontalAdvance(text);
        // Picture and label are centred as one block but never start closer than 10 pixels to the
        // left edge. With the 104 above and an 80-pixel label, the total is 106 and left is (150 −
        // 106) / 2 = 22.
        const int left = std::max(10, (width() - total) / 2);
        painter.drawPixmap(left, (height() - kButtonIcon) / 2, m_picture);
        painter.setPen(foreground());
        painter.drawText(QRect(left + kButtonIcon + gap, 0, room, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
    }

private:
    bool m_filled;
    QString m_label;
    QPixmap m_picture;
};

// The card's frame in a box of the card's size: a soft shadow of a few layers growing with the
// hover, the ground and the border.
void paintCardFrame(QPainter &painter, const QRectF &box, const core::AppColorPalette &colors,
                    qreal hover)
{
    // The card body inside the box: the shadow room is taken off both sides and the bottom, and
    // half a pixel off the top.
    const QRectF card = box.adjusted(kShadowRoom / 2.0, 0.5, -kShadowRoom / 2.0, -kShadowRoom);
    QColor shadow = colors.textPrimary;
    const int layers = 3;
    // Layers are drawn from the widest (i = 3) to the narrowest, each more opaque. At rest the
    // alphas are 0.025 × 1/3, 2/3 and 1, and at full hover 0.055 × the same. The spreads are 3, 2
    // and 1 at rest and double at full hover.
    for (int i = layers; i >= 1; --i) {
        shadow.setAlphaF(float((0.025 + 0.03 * hover) * (layers + 1 - i) / layers));
        const qreal spread = i * (1.0 + hover);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        // Each layer widens by half its spread on each side, not at all at the top, and by its
        // full spread at the bottom, so the shadow falls below the card.
        painter.drawRoundedRect(card.adjusted(-spread / 2, spread / 2, spread / 2, spread),
                                kCardRadius + spread / 2, kCardRadius + spread / 2);
    }
    painter.setBrush(colors.card);
    // As hover goes from 0 to 1, the border moves from the normal to the strong colour and from 1
    // to 1.5 pixels wide.
    painter.setPen(QPen(mix(colors.border, colors.borderStrong, hover), 1.0 + 0.5 * hover));
    painter.drawRoundedRect(card, kCardRadius, kCardRadius);
}

// The corners with their shadow and border lie within this many pixels of either end; between
// the ends each column of the frame is the same.
constexpr int kFrameEnd = kShadowRoom / 2 + kCardRadius + 4;

// The frame drawn once at its narrowest: both ends and one column of the middle. Filling large
// antialiased shapes went through Qt's worker threads on every card of every frame; the cards
// now copy this picture instead. Everything it is drawn from is in the key.
QPixmap cardFramePicture(int height, qreal hover, const core::AppColorPalette &colors, qreal ratio)
{
    // Hover and ratio are written with 17 significant digits, so two different doubles never share
    // a key. The colours are written as hex of their 64-bit RGBA, so a theme change gives a new
    // key.
    const QString key = u"quorrel-project-card-frame:%1:%2:%3:%4:%5:%6:%7"_s.arg(height).arg(
        QString::number(hover, 'g', 17), QString::number(ratio, 'g', 17),
        QString::number(quint64(colors.textPrimary.rgba64()), 16),
        QString::number(quint64(colors.card.rgba64()), 16),
        QString::number(quint64(colors.border.rgba64()), 16),
        QString::number(quint64(colors.borderStrong.rgba64()), 16));
    QPixmap picture;
    // On a hit the cached picture is returned. QPixmapCache may drop entries at any time, and a
    // dropped picture is simply drawn again.
    if (QPixmapCache::find(key, &picture))
        return picture;
    // The picture is both ends plus one column wide: 2 × 21 + 1 = 43 logical pixels.
    const QSize size(2 * kFrameEnd + 1, height);
    // The backing size is in device pixels, for example 86 wide at ratio 2.
    picture = QPixmap(QSizeF(QSizeF(size) * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        paintCardFrame(painter, QRectF(QPointF(0, 0), QSizeF(size)), colors, hover);
    }
    QPixmapCache::insert(key, picture);
    return picture;
}

QString slugId(const workspace::WorkspaceProject &project, const QString &action)
{
    // For example, slug demo and action open give local-project-demo-open.
    return u"local-project-"_s + project.slug + u'-' + action;
}

} // namespace

ProjectGridMetrics projectOverviewGridMetrics(qreal availableWidth)
{
    // A width that is zero, negative, infinite or NaN is treated as one minimum card, which gives
    // a single column.
    const qreal width =
        std::isfinite(availableWidth) && availableWidth > 0 ? availableWidth : kMinimumCard;
    // Columns are the number of minimum cards with their gaps that fit, kept from 1 to 4. For 900
    // pixels, (900 + 12) / (280 + 12) ≈ 3.12, so there are 3 columns.
    const int columns =
        std::clamp(int(std::floor((width + kGap) / (kMinimumCard + kGap))), 1, kMaxColumns);
    // The gaps between columns are taken off first and the rest is shared: (900 − 2 × 12) / 3 =
    // 292 per card.
    return {columns, kGap, (width - (columns - 1) * kGap) / columns};
}

QList<ProjectDateGroup> groupProjectsByDate(const QList<workspace::WorkspaceProject> &projects,
                                            const QDateTime &now, const QTimeZone &zone)
{
    using workspace::ProjectRecencyGroup;
    // The display order of the groups; the headings below list their texts in the same order.
    constexpr std::array order{ProjectRecencyGroup::today, ProjectRecencyGroup::last7Days,
                               ProjectRecencyGroup::last30Days, ProjectRecencyGroup::older,
                               ProjectRecencyGroup::notOpened};
    std::array<QList<workspace::WorkspaceProject>, order.size()> lists;
    for (const workspace::WorkspaceProject &project : projects) {
        const ProjectRecencyGroup group =
            workspace::projectRecencyGroup(project.lastOpenedAt, now, zone);
        // The group's position in order is the list index, so the recency group must be one of
        // these five values. Projects keep their input order within a group.
        lists[std::size_t(std::find(order.begin(), order.end(), group) - order.begin())].append(
            project);
    }
    const core::AppLocalizations &texts = core::AppLocalizations::current();
    const std::array headings{texts.local_date_today(), texts.local_date_last_7_days(),
                              texts.local_date_last_30_days(), texts.local_date_older(),
                              texts.local_date_not_opened_yet()};
    QList<ProjectDateGroup> groups;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Empty groups are left out, so there may be fewer than five groups, and none for an empty
        // input.
        if (!lists[i].isEmpty())
            groups.append({headings[i], lists[i]});
    }
    return groups;
}

// --- card ---------------------------------------------------------------------------------------

ProjectOverviewCard::ProjectOverviewCard(workspace::WorkspaceProject project,
                                         std::optional<QString> iconUrl, const QPixmap &openIcon,
                                         const ProjectsViewSources &sources, QWidget *parent)
    : QWidget(parent)
    , m_project(std::move(project))
    , m_description(m_project.description.trimmed())
    , m_hover(new QVariantAnimation(this))
{
    setObjectName(u"local-project-"_s + m_project.slug);
    setAccessibleName(m_project.name);
    setAccessibleDescription(m_description);
    // The height is fixed; only the width follows the grid.
    setFixedHeight(cardHeight);
    setAttribute(Qt::WA_Hover);
    m_hover->setDuration(kHoverMs);
    m_hover->setEasingCurve(QEasingCurve::OutCubic);
    // setHovered overwrites the start and end on every change; these values set the range only
    // until then.
    m_hover->setStartValue(0.0);
    m_hover->setEndValue(1.0);
    // Every step of the animation repaints the card, because the frame is drawn from the current
    // value.
    connect(m_hover, &QVariantAnimation::valueChanged, this, [this] { update(); });

    // The narrowest width that still fits the icon tile between the side margins.
    setMinimumWidth(2 * kContentLeft + tileSize);
    // The name and the description are painted beside the tile.
    QWidget *tile = buildProjectIconTile(&m_project, iconUrl, tileSize, sources.images, this);
    tile->move(kContentLeft, kContentTop);

    const core::AppLocalizations &texts = core::AppLocalizations::current();
    auto *more = new CardButton(texts.platform_sidebar_section_more(), false, this);
    more->setObjectName(slugId(m_project, u"details"_s));
    // The more icon is tinted with the button's current text colour, which is why changeEvent
    // redraws it.
    more->setPicture(core::appIconPixmap(core::AppIcon::moreHorizontal, more->foreground(),
                                         kButtonIcon, devicePixelRatioF()));
    auto *open = new CardButton(texts.local_action_open(), true, this);
    open->setObjectName(slugId(m_project, u"open"_s));
    // The open picture is made once by the grid and shared by all of its cards.
    open->setPicture(openIcon);
    m_more = more;
    m_open = open;

    // The callbacks are copied out of sources, so the card does not depend on that object after
    // construction.
    const std::function<void(const workspace::WorkspaceProject &)> details = sources.showDetails;
    const std::function<void(const workspace::WorkspaceProject &)> opening = sources.openProject;
    // The card's own copy of the project, taken at construction, is what the callback receives.
    connect(more, &QPushButton::clicked, this, [this, details] {
        if (details)
            details(m_project);
    });
    connect(open, &QPushButton::clicked, this, [this, opening] {
        if (opening)
            opening(m_project);
    });
}

ProjectOverviewCard::~ProjectOverviewCard() = default;

void ProjectOverviewCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Placed by hand: box layouts in every card were a good part of building the grid and of
    // every change of its width. The buttons share the row, the first taking an odd pixel.
    const int room = std::max(0, width() - 2 * kContentLeft - kButtonGap);
    // For example, at width 301: room = 301 − 38 − 10 = 253, so the second button gets 126 and the
    // first 127.
    const int second = room / 2;
    const int first = room - second;
    // The buttons sit on the bottom line, above the bottom margin and the shadow room.
    const int top = height() - kContentBottom - m_more->height();
    m_more->setGeometry(kContentLeft, top, first, m_more->height());
    m_open->setGeometry(kContentLeft + first + kButtonGap, top, second, m_open->height());
}

void ProjectOverviewCard::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void ProjectOverviewCard::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void ProjectOverviewCard::setHovered(bool hovered)
{
    // A repeated enter or leave does nothing, so a running fade is not restarted.
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    // The new fade starts wherever the current one is, so leaving halfway fades back from about
    // 0.5 instead of jumping. It still lasts the full 180 ms. The value is invalid before the
    // first run, hence 0.
    const qreal from = m_hover->currentValue().isValid() ? m_hover->currentValue().toReal() : 0.0;
    m_hover->stop();
    m_hover->setStartValue(from);
    m_hover->setEndValue(hovered ? 1.0 : 0.0);
    m_hover->start();
}

void ProjectOverviewCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Only the more picture is redrawn, in the button's new text colour.
    if (!core::isThemeChange(event))
        return;
    // m_more is set only in the constructor, and only to a CardButton, which this cast relies on.
    auto *more = static_cast<CardButton *>(m_more);
    more->setPicture(core::appIconPixmap(core::AppIcon::moreHorizontal, more->foreground(),
                                         kButtonIcon, devicePixelRatioF()));
}

void ProjectOverviewCard::paintEvent(QPaintEvent *)
{
    const core::AppColorPalette &colors = core::AppColors::of(this);
    const qreal hover = m_hover->currentValue().isValid() ? m_hover->currentValue().toReal() : 0.0;
    QPainter painter(this);
    // A card narrower than both frame ends plus one column is painted directly; a wider one is
    // stitched from the cached picture.
    if (width() < 2 * kFrameEnd + 1) {
        painter.setRenderHint(QPainter::Antialiasing);
        paintCardFrame(painter, QRectF(rect()), colors, hover);
    } else {
        const qreal ratio = devicePixelRatioF();
        const QPixmap frame = cardFramePicture(height(), hover, colors, ratio);
        const qreal end = kFrameEnd * ratio;
        const qreal tall = height() * ratio;
        // The card is drawn in three pieces: the left end copied as is, the single middle column
        // stretched over the width between the ends, and the right end. The source rectangles are
        // in device pixels, hence the scaling by ratio. At width 300 and ratio 1 the middle covers
        // 21 to 279.
        painter.drawPixmap(QRect(0, 0, kFrameEnd, height()), frame, QRectF(0, 0, end, tall));
        painter.drawPixmap(QRect(kFrameEnd, 0, width() - 2 * kFrameEnd, height()), frame,
                           QRectF(end, 0, ratio, tall));
        painter.drawPixmap(QRect(width() - kFrameEnd, 0, kFrameEnd, height()), frame,
                           QRectF(end + ratio, 0, end, tall));
        painter.setRenderHint(QPainter::Antialiasing);
    }
    // This is the same body rectangle the frame uses, so the text lines up inside the border.
    const QRectF card =
        QRectF(rect()).adjusted(kShadowRoom / 2.0, 0.5, -kShadowRoom / 2.0, -kShadowRoom);

    // The text starts after 16 pixels of padding, the icon tile and a 12-pixel gap, and stops 16
    // pixels before the right edge of the body.
    const int left = int(card.left()) + 16 + tileSize + 12;
    const int right = int(card.right()) - 16;
    const int room = std::max(0, right - left);
    QFont name = font();
    name.setPixelSize(17);
    name.setWeight(QFont::Bold);
    painter.setFont(name);
    painter.setPen(colors.textPrimary);
    const QFontMetrics nameMetrics(name);
    painter.drawText(QRect(left, 16, room, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(m_project.name, Qt::ElideRight, room));
    // Without a description only the name is drawn.
    if (m_description.isEmpty())
        return;
    QFont body = font();
    body.setPixelSize(13);
    painter.setFont(body);
    painter.setPen(colors.textSecondary);
    const QFontMetrics bodyMetrics(body);
    // The description is shown on one line: line breaks become spaces and the rest is elided.
    const QString line = QString(m_description).replace(u'\n', u' ');
    painter.drawText(QRect(left, 16 + nameMetrics.height() + 4, room, bodyMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     bodyMetrics.elidedText(line, Qt::ElideRight, room));
}

// --- grid ---------------------------------------------------------------------------------------

// One item of the flow: a fixed-size slot for the heading and the card, which is made only
// once the slot was in or near view. Not a widget, so that many cost nothing to lay out.
class ProjectGrid::Slot final : public QLayoutItem
{
public:
    // Only the first slot of a date group gets heading text. The others keep the same heading room
    // empty, so every row has the same height.
    Slot(QString headingText, workspace::WorkspaceProject shownProject, QWidget *grid)
        : heading(std::move(headingText))
        , project(std::move(shownProject))
        , m_grid(grid)
    {
        if (heading.isEmpty())
            return;
        // A widget, not paint, so that the heading is read out; there are only a few.
        m_heading = new core::ClampedText(1, grid);
        core::markAsAccessibleHeading(m_heading);
        m_heading->setObjectName(u"local-projects-group-heading"_s);
        QFont bold = grid->font();
        bold.setWeight(QFont::Bold);
        m_heading->setFont(bold);
        m_heading->setText(heading);
        m_heading->setColor(core::AppColors::of(grid).textPrimary);
        m_heading->show();
    }

    void setCardWidth(int width)
    {
        // The same size is returned as the hint, minimum and maximum, so the flow layout cannot
        // stretch the slot.
        m_size = QSize(width, headingHeight + ProjectOverviewCard::cardHeight);
    }
    int cardWidth() const { return m_size.width(); }

    void build(const QPixmap &openIcon, const ProjectsViewSources &sources)
    {
        // A slot is built at most once; later calls return at once.
        if (card)
            return;
        // Without an iconUrl source the card gets no icon address.
        const std::optional<QString> icon =
            sources.iconUrl ? sources.iconUrl(project.id) : std::nullopt;
        card = new ProjectOverviewCard(project, icon, openIcon, sources, m_grid);
        placeCard();
        card->show();
    }

    QSize sizeHint() const override { return m_size; }
    QSize minimumSize() const override { return m_size; }
    QSize maximumSize() const override { return m_size; }
    Qt::Orientations expandingDirections() const override { return {}; }
    // A slot is never empty, so the flow layout keeps room for slots whose card is not built yet.
    bool isEmpty() const override { return false; }
    QRect geometry() const override { return m_rect; }
    void setGeometry(const QRect &rect) override
    {
        // The rectangle is kept even while there is no card, so a card built later is placed from
        // it.
        m_rect = rect;
        placeCard();
        if (m_heading) {
            // On the line above the card, as low as the slot's heading room allows.
            const int line = QFontMetrics(m_heading->font()).height();
            // The heading's bottom sits 6 pixels above the card's top, inside the slot's heading
            // room.
            m_heading->setGeometry(rect.x(), rect.y() + headingHeight - 6 - line, rect.width(),
                                   line);
        }
    }
    void recolour(const QColor &color)
    {
        if (m_heading)
            m_heading->setColor(color);
    }

    const QString heading;
    const workspace::WorkspaceProject project;
    ProjectOverviewCard *card = nullptr;

private:
    void placeCard()
    {
        if (card)
            card->setGeometry(m_rect.x(), m_rect.y() + headingHeight, m_rect.width(),
                              ProjectOverviewCard::cardHeight);
    }

    QWidget *m_grid;
    core::ClampedText *m_heading = nullptr;
    QSize m_size;
    QRect m_rect;
};

ProjectGrid::ProjectGrid(QList<ProjectDateGroup> groups, ProjectsViewSources sources,
                         QWidget *parent)
    : QWidget(parent)
    , m_sources(std::move(sources))
{
    setObjectName(u"local-projects-grid"_s);
    // kGap is used for both spacings, so the layout's gaps equal those the metrics subtract.
    auto *flow = new core::FlowLayout(this, int(kGap), int(kGap));
    // An empty option is used when there is no default option source.
    const workspace::ProjectLaunchToolOption option = m_sources.defaultLaunchOption
                                                          ? m_sources.defaultLaunchOption()
                                                          : workspace::ProjectLaunchToolOption{};
    // One open picture for all cards, made at the grid's pixel ratio in the on-primary colour
    // current at construction.
    m_openIcon = openIconFor(option, core::AppColors::of(this).onPrimary, devicePixelRatioF());
    for (const ProjectDateGroup &group : groups) {
        bool first = true;
        for (const workspace::WorkspaceProject &project : group.projects) {
            auto *slot = new Slot(first ? group.heading : QString(), project, this);
            first = false;
            m_slots.append(slot);
            flow->addItem(slot);
        }
    }
    // Width 0 counts as one minimum card, so every slot is 280 wide before the first resize.
    applyMetrics(0);
}

ProjectGrid::~ProjectGrid() = default;

int ProjectGrid::itemCount() const
{
    return int(m_slots.size());
}

QList<ProjectOverviewCard *> ProjectGrid::cards() const
{
    QList<ProjectOverviewCard *> built;
    for (const Slot *slot : m_slots) {
        if (slot->card)
            built.append(slot->card);
    }
    return built;
}

QString ProjectGrid::headingAt(int index) const
{
    return index >= 0 && index < m_slots.size() ? m_slots.at(index)->heading : QString();
}

void ProjectGrid::applyMetrics(int width)
{
    m_metrics = projectOverviewGridMetrics(width);
    // Whole pixels, so that the columns always fit the width.
    const int cardWidth = std::max(1, int(std::floor(m_metrics.cardWidth)));
    // All slots share one width, so the first slot tells whether any must change. An unchanged
    // width leaves the layout alone.
    if (m_slots.isEmpty() || m_slots.first()->cardWidth() == cardWidth)
        return;
    for (Slot *slot : m_slots)
        slot->setCardWidth(cardWidth);
    // Invalidating makes the flow layout read the new slot sizes.
    if (layout())
        layout()->invalidate();
}

QRect ProjectGrid::visibleArea() const
{
    // Inside a scroll area this is the viewport's rectangle in the grid's coordinates. For
    // example, scrolled 500 pixels down with the grid at the top of the content, it starts at y =
    // 500. Otherwise it is the whole window.
    if (m_scroll && m_scroll->viewport()->isAncestorOf(this)) {
        const QWidget *viewport = m_scroll->viewport();
        return QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size());
    }
    const QWidget *top = window();
    return QRect(mapFrom(top, QPoint(0, 0)), top->size());
}

void ProjectGrid::buildVisibleCards()
{
    if (m_slots.isEmpty())
        return;
    const QRect seen = visibleArea();
    const int columns = std::max(1, m_metrics.columns);
    // The row height relies on every slot holding the heading room, the card and one gap, which
    // the slots' fixed sizes ensure.
    const int rowHeight = headingHeight + ProjectOverviewCard::cardHeight + int(kGap);
    // Rows that overlap the area, times the columns, give a slot range clamped to the slot count.
    // For example, with a row height of 300 and 3 columns, the area from 450 to 1100 gives rows 1
    // to 3 and slots 3 to 11.
    const auto rowsOf = [&](const QRect &area) {
        const int first =
            std::min(int(m_slots.size()), std::max(0, area.top() / rowHeight) * columns);
        const int last =
            std::min(int(m_slots.size()), (std::max(0, area.bottom() / rowHeight) + 1) * columns);
        return std::pair{first, last};
    };
    // What is seen now is built at once, before the frame; a screen above and below follows
    // from the event loop, so that scrolling finds the next cards ready.
    const auto [first, last] = rowsOf(seen);
    for (int i = first; i < last; ++i)
        m_slots.at(i)->build(m_openIcon, m_sources);
    // The near range is the view widened by its own height above and below.
    const auto [nearFirst, nearLast] = rowsOf(seen.adjusted(0, -seen.height(), 0, seen.height()));
    bool pending = false;
    // The scan stops at the first slot without a card, since it only matters whether any is
    // missing.
    for (int i = nearFirst; i < nearLast && !pending; ++i)
        pending = !m_slots.at(i)->card;
    // Not before the grid has been on screen once: the first frame waits for nothing it does not
    // show.
    if (!pending || m_nearQueued || !m_painted)
        return;
    // This flag keeps at most one queued turn at a time.
    m_nearQueued = true;
    // The range is captured as it was when queued. After a row is built the whole check runs again
    // from the view as it is then, until nothing near is missing.
    QTimer::singleShot(0, this, [this, nearFirst, nearLast] {
        m_nearQueued = false;
        // One row per turn of the event loop.
        int built = 0;
        // No more than one row's worth (the column count) is built per turn.
        for (int i = nearFirst; i < nearLast && i < m_slots.size() && built < m_metrics.columns;
             ++i) {
            if (!m_slots.at(i)->card) {
                m_slots.at(i)->build(m_openIcon, m_sources);
                ++built;
            }
        }
        if (built > 0)
            buildVisibleCards();
    });
}

void ProjectGrid::paintEvent(QPaintEvent *event)
{
    // The first paint marks the grid as painted and queues a build after this frame, which lets
    // the near-view pass begin.
    if (!m_painted) {
        m_painted = true;
        QTimer::singleShot(0, this, &ProjectGrid::buildVisibleCards);
    }
    QWidget::paintEvent(event);
}

void ProjectGrid::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (!core::isThemeChange(event))
        return;
    const QColor color = core::AppColors::of(this).textPrimary;
    // Only the headings need recolouring; the cards paint from the palette each time.
    for (Slot *slot : m_slots)
        slot->recolour(color);
}

void ProjectGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The metrics come first, so the visible range uses the new column count.
    applyMetrics(width());
    buildVisibleCards();
}

void ProjectGrid::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_scroll) {
        // The nearest scroll area above is found once, on a show while none is known, and its
        // vertical scroll bar then triggers builds as the user scrolls.
        for (QWidget *above = parentWidget(); above; above = above->parentWidget()) {
            if (auto *scroll = qobject_cast<QScrollArea *>(above)) {
                m_scroll = scroll;
                connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
                        &ProjectGrid::buildVisibleCards);
                break;
            }
        }
    }
    buildVisibleCards();
}

// --- view ---------------------------------------------------------------------------------------

ProjectsView::ProjectsView(ProjectsViewSources sources, QWidget *parent)
    : QWidget(parent)
    , m_sources(std::move(sources))
{
    setObjectName(u"local-projects-view"_s);
    m_layout = new QVBoxLayout(this);
    // In line with the page title above it.
    m_layout->setContentsMargins(32, 4, 32, 24);
    m_layout->setSpacing(0);
    // The content keeps its own height at the top.
    m_layout->addStretch(1);
    // The first content is built at once and inserted above the stretch.
    refresh();
}

ProjectsView::~ProjectsView() = default;

ProjectsView::Key ProjectsView::currentKey() const
{
    Key key;
    // A missing source counts as having an organisation.
    if (m_sources.hasOrganization && !m_sources.hasOrganization()) {
        key.shown = Shown::noOrganization;
        return key;
    }
    const std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot =
        m_sources.snapshot ? m_sources.snapshot() : std::nullopt;
    if (!snapshot || snapshot->projects.isEmpty()) {
        key.shown = Shown::noProjects;
        // Reloading matters only for the empty state, where it hides the create action; the grid
        // key leaves it false.
        key.reloading = m_sources.reloading && m_sources.reloading();
        return key;
    }
    key.shown = Shown::grid;
    key.projects = snapshot->projects;
    // Icon addresses are part of the key, so an icon address that appears later makes the next
    // refresh rebuild the grid.
    for (const workspace::WorkspaceProject &project : key.projects)
        key.iconUrls.append(m_sources.iconUrl ? m_sources.iconUrl(project.id) : std::nullopt);
    if (m_sources.defaultLaunchOption)
        key.launchOption = m_sources.defaultLaunchOption();
    // Only the day is kept. A refresh on a new day rebuilds, so the date groups shift, but a
    // refresh within the same day does not.
    key.day = (m_sources.now ? m_sources.now() : QDateTime::currentDateTime()).date();
    return key;
}

void ProjectsView::refresh()
{
    Key key = currentKey();
    // An equal key keeps the current widgets, so unrelated refreshes leave the cards and their
    // built state alone.
    if (m_key && *m_key == key)
        return;
    retireWidget(m_content);
    // Both pointers point into the old content, so they are cleared together with it.
    m_grid = nullptr;
    m_emptyBox = nullptr;
    m_content = build(key);
    m_shown = key.shown;
    m_key = std::move(key);
    ++m_builds;
    // Index 0 puts the content above the stretch added in the constructor, which keeps it at the
    // top.
    m_layout->insertWidget(0, m_content);
    m_content->show();
}

void ProjectsView::fitEmptyBox()
{
    // The empty state takes a share of the window's height, within bounds.
    if (m_emptyBox)
        m_emptyBox->setFixedHeight(std::clamp(window()->height() - 220, 280, 560));
}

void ProjectsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitEmptyBox();
}

void ProjectsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // This also runs on show, because the window's height may have changed while the view was
    // hidden.
    fitEmptyBox();
}

QWidget *ProjectsView::build(const Key &key)
{
    const core::AppLocalizations &texts = core::AppLocalizations::current();
    switch (key.shown) {
    case Shown::noOrganization: {
        auto *surface = new core::PanelSurface(new core::EmptyState(
            texts.local_empty_no_organization_title(), texts.local_empty_no_organization_body()));
        surface->setObjectName(u"local-projects-no-organization"_s);
        return surface;
    }
    case Shown::noProjects: {
        core::CenteredEmptyStateContent content;
        content.icon = core::AppIcon::folders;
        content.title = texts.local_empty_no_projects_title();
        content.body = texts.local_empty_no_projects_body();
        // While reloading, the create action is left out and only the reload control, in its
        // reloading state, remains.
        if (!key.reloading) {
            content.actionLabel = texts.local_empty_no_projects_cta();
            content.action = m_sources.createProject;
        }
        content.reloadLabel = texts.local_action_reload();
        // An empty callback keeps the reload control working when no reload source is given.
        content.reload = m_sources.reload ? m_sources.reload : std::function<void()>([] {});
        content.reloading = key.reloading;
        auto *box = new QWidget;
        box->setObjectName(u"local-projects-empty"_s);
        // The box is remembered so that fitEmptyBox can size it on later resizes; the call below
        // sizes it once now.
        m_emptyBox = box;
        fitEmptyBox();
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(16, 0, 16, 0);
        auto *state = new core::CenteredEmptyState(std::move(content), box);
        state->setReloading(key.reloading);
        layout->addWidget(state, 0, Qt::AlignCenter);
        return box;
    }
    case Shown::grid:
        break;
    }
    // The grid's date groups come from the same now source as the key's day.
    const QDateTime now = m_sources.now ? m_sources.now() : QDateTime::currentDateTime();
    m_grid = new ProjectGrid(groupProjectsByDate(key.projects, now), m_sources);
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the grid to the layout makes the box its owner; m_grid only points at it.
    layout->addWidget(m_grid);
    // The stretch keeps the grid at its own height at the top of the box.
    layout->addStretch(1);
    return box;
}

} // namespace quorrel::main_window
