/*
 * Draws the pieces of the install progress views: a thin bar that is either filled to a fraction
 * or shows a sliding segment, three pulsing dots, one-colour status marks, a status pill, a log
 * list with its model and delegate, a percent header and a row for one step. The bar and the dots
 * each own a ShownPhaseLoop whose callback stores a phase and asks for a repaint, and paintEvent
 * turns that phase into geometry. paintStatusMark is shared by the StatusMark widget and the log
 * delegate, so both draw the same marks. Colours are looked up with AppColors::of when painting,
 * or again on a theme change, so they follow the current theme.
 */
#include "main_window/install/install_progress_widgets.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/app_colors.h"
#include "core/ui/phase_loop.h"
#include "core/ui/progress_spinner.h"
#include "core/ui/theme_change.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

using workspace::InstallProgressStepStatus;

// Counts the finished steps with workspace::finishedStepCount and rounds in integers only. For 1
// of 3 steps the result is (200 + 3) / 6 = 33. For 1 of 8 steps it is (200 + 8) / 16 = 13, so the
// half at 12.5 rounds up.
int installProgressPercent(const QList<workspace::InstallProgressStep> &steps)
{
    // The total is held as qint64 so that 200 × count and 2 × total are worked out in 64 bits.
    const qint64 total = steps.size();
    // An empty list gives 0 and never reaches the division by zero below.
    if (total == 0)
        return 0;
    const qint64 finished = workspace::finishedStepCount(steps);
    // c / n × 100 with halves rounded up, which for shares is away from zero.
    return int((200 * finished + total) / (2 * total));
}

// Uses the same count as installProgressPercent but keeps it unrounded, so 1 of 8 steps gives
// 0.125 while the label next to it shows 13.
double installProgressFraction(const QList<workspace::InstallProgressStep> &steps)
{
    if (steps.isEmpty())
        return 0.0;
    return double(workspace::finishedStepCount(steps)) / double(steps.size());
}

// Replaces any style sheet the label already had. HexArgb writes the alpha too, so a translucent
// colour keeps its transparency.
void setLabelColor(QLabel *label, const QColor &color)
{
    // A style sheet of its own survives the application style sheet's repolish; a palette
    // would not.
    label->setStyleSheet(u"color: %1;"_s.arg(color.name(QColor::HexArgb)));
}

// ---------------------------------------------------------------------------------------------

LinearProgressBar::LinearProgressBar(int height, QWidget *parent)
    : QWidget(parent)
    , m_loop(new core::ShownPhaseLoop(this, 1600, [this](qreal phase) {
        // Runs on every tick of the loop: it keeps the phase for paintEvent and schedules a
        // repaint.
        m_phase = phase;
        update();
    }))
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The bar is only a picture, so mouse presses go through it to the widget below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

LinearProgressBar::~LinearProgressBar() = default;

// Clamps a given value into [0, 1], so 1.3 draws as full and -0.2 as empty. An empty optional
// switches to the sliding segment.
void LinearProgressBar::setFraction(std::optional<double> fraction)
{
    if (fraction)
        fraction = std::clamp(*fraction, 0.0, 1.0);
    m_fraction = fraction;
    // The loop is wanted only while no fraction is set; a determinate bar needs no animation.
    m_loop->setWanted(!m_fraction);
    update();
}

bool LinearProgressBar::isAnimating() const
{
    // Reports whether the loop currently holds an animation object, not merely whether one is
    // wanted.
    return m_loop->animation() != nullptr;
}

void LinearProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const core::AppColorPalette &colors = core::AppColors::of(this);
    const QRectF box = rect();
    const qreal radius = box.height() / 2;
    QPainterPath track;
    // The track is a pill whose corner radius is half the height.
    track.addRoundedRect(box, radius, radius);
    painter.fillPath(track, colors.surfaceMuted);
    // Clips to the track, so the sliding segment is cut off at the track's rounded ends as it
    // enters and leaves.
    painter.setClipPath(track);
    QRectF filled = box;
    if (m_fraction) {
        // For example, a width of 300 and a fraction of 0.25 fill the first 75 pixels.
        filled.setWidth(box.width() * *m_fraction);
    } else {
        // A segment of a third of the width slides across and out.
        const qreal segment = box.width() / 3;
        // With a width of 300 the segment is 100 wide. Phase 0 puts its left edge at -100, fully
        // off the left end; phase 1 puts it at 300, fully past the right end. Phases in between
        // slide it across.
        filled.setLeft(-segment + (box.width() + segment) * m_phase);
        filled.setWidth(segment);
    }
    // A fraction of 0 leaves zero width, so only the empty track is drawn.
    if (filled.width() <= 0)
        return;
    QPainterPath bar;
    bar.addRoundedRect(filled, radius, radius);
    painter.fillPath(bar, colors.primary);
}

// ---------------------------------------------------------------------------------------------

StaggeredDots::StaggeredDots(int size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_loop(new core::ShownPhaseLoop(this, 1200, [this](qreal phase) {
        m_phase = phase;
        update();
    }))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

StaggeredDots::~StaggeredDots() = default;

void StaggeredDots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(core::AppColors::of(this).primary);
    // Splits the square into three equal columns with one dot centred in each. For a size of 24
    // the centres are at 4, 12 and 20.
    const qreal gap = m_size / 3.0;
    for (int i = 0; i < 3; ++i) {
        // Each dot swells a third of a cycle after the one before it.
        const qreal wave = 0.5 + 0.5 * std::sin((m_phase - i / 3.0) * 2.0 * M_PI);
        // The radius runs from 0.6 to 1.2 of size / 12. For a size of 24 that is 1.2 to 2.4
        // pixels.
        const qreal radius = m_size / 12.0 * (0.6 + 0.6 * wave);
        painter.drawEllipse(QPointF(gap / 2 + gap * i, m_size / 2.0), radius, radius);
    }
}

// ---------------------------------------------------------------------------------------------

void paintStatusMark(QPainter &painter, const QRectF &box, StatusMarkKind kind, const QColor &color)
{
    // Saves and later restores the painter, so the caller's pen, brush and render hints are
    // unchanged afterwards. The log delegate paints its text with the same painter right after
    // this call.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal size = std::min(box.width(), box.height());
    // Works in a square of the box's shorter side, centred in the box, so the mark is never
    // stretched.
    const QRectF square(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
    // The stroke scales with the mark but is never below 1.5. A 22-pixel mark gets a stroke of 2.
    const qreal stroke = std::max(1.5, size / 11.0);
    QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // The circle is inset by one stroke width, so the outline stays inside the square.
    const QRectF ring = square.adjusted(stroke, stroke, -stroke, -stroke);
    const QPointF c = square.center();
    const qreal r = ring.width() / 2;
    switch (kind) {
    case StatusMarkKind::threeDots: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // The dots sit 0.3 of the size apart, left and right of the centre.
        const qreal dot = size / 11.0;
        for (int i = -1; i <= 1; ++i)
            painter.drawEllipse(QPointF(c.x() + i * size * 0.3, c.y()), dot, dot);
        break;
    }
    case StatusMarkKind::checkCircle:
        painter.setPen(pen);
        painter.drawEllipse(ring);
        // Draws the tick as a three-point polyline in units of the ring radius, so it scales with
        // the mark.
        painter.drawPolyline(QPolygonF{QPointF(c.x() - r * 0.45, c.y() + r * 0.02),
                                       QPointF(c.x() - r * 0.1, c.y() + r * 0.38),
                                       QPointF(c.x() + r * 0.5, c.y() - r * 0.32)});
        break;
    case StatusMarkKind::errorMark:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // The error mark is a filled disc, so the exclamation sign on it is drawn in white instead
        // of the mark colour.
        painter.drawEllipse(ring);
        pen.setColor(Qt::white);
        painter.setPen(pen);
        painter.drawLine(QPointF(c.x(), c.y() - r * 0.5), QPointF(c.x(), c.y() + r * 0.1));
        // With the round cap set above, a point becomes a dot as wide as the stroke.
        painter.drawPoint(QPointF(c.x(), c.y() + r * 0.45));
        break;
    case StatusMarkKind::crossCircle:
        painter.setPen(pen);
        painter.drawEllipse(ring);
        painter.drawLine(QPointF(c.x() - r * 0.38, c.y() - r * 0.38),
                         QPointF(c.x() + r * 0.38, c.y() + r * 0.38));
        painter.drawLine(QPointF(c.x() + r * 0.38, c.y() - r * 0.38),
                         QPointF(c.x() - r * 0.38, c.y() + r * 0.38));
        break;
    case StatusMarkKind::emptyCircle:
        painter.setPen(pen);
        painter.drawEllipse(ring);
        break;
    case StatusMarkKind::minusCircle:
        painter.setPen(pen);
        painter.drawEllipse(ring);
        painter.drawLine(QPointF(c.x() - r * 0.45, c.y()), QPointF(c.x() + r * 0.45, c.y()));
        break;
    case StatusMarkKind::stop:
        painter.setPen(pen);
        painter.drawEllipse(ring);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // The square is 0.72 of the radius on a side, centred, with corners rounded by half the
        // stroke.
        painter.drawRoundedRect(QRectF(c.x() - r * 0.36, c.y() - r * 0.36, r * 0.72, r * 0.72),
                                stroke / 2, stroke / 2);
        break;
    }
    painter.restore();
}

StatusMark::StatusMark(StatusMarkKind kind, int size, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_size(size)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StatusMark::setMark(StatusMarkKind kind, const QColor &color)
{
    m_kind = kind;
    m_color = color;
    update();
}

void StatusMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A colour never set through setMark is invalid, so the mark falls back to the theme's
    // secondary text colour.
    paintStatusMark(painter, rect(), m_kind,
                    m_color.isValid() ? m_color : core::AppColors::of(this).textSecondary);
}

// ---------------------------------------------------------------------------------------------

namespace {

QFont pillFont(QFont font)
{
    // sizeHint and paintEvent both derive their font from this function, so the measured text
    // matches the drawn text.
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

StatusPill::StatusPill(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusPill::setStatus(const QString &text, const QColor &color)
{
    // Only a change of text can change the pill's width, so a change of colour alone repaints
    // without asking for a new layout.
    const bool resized = text != m_text;
    m_text = text;
    m_color = color;
    setAccessibleName(text);
    if (resized)
        updateGeometry();
    update();
}

QSize StatusPill::sizeHint() const
{
    const QFontMetrics metrics(pillFont(font()));
    // Adds 10 pixels of padding on each side and 4 pixels above and below the text.
    return {metrics.horizontalAdvance(m_text) + 20, metrics.height() + 8};
}

void StatusPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_color;
    // Overrides any alpha the given colour had, so the fill is always the colour at 14 % behind
    // text drawn at full strength.
    fill.setAlphaF(0.14);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    const qreal radius = height() / 2.0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    painter.setFont(pillFont(font()));
    painter.setPen(m_color);
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

// ---------------------------------------------------------------------------------------------

void InstallLogModel::append(InstallLogLine line)
{
    // The new row's index is the count before the append. beginInsertRows and endInsertRows around
    // it let attached views add just that row.
    const int row = count();
    beginInsertRows({}, row, row);
    m_lines.append(std::move(line));
    endInsertRows();
}

int InstallLogModel::rowCount(const QModelIndex &parent) const
{
    // The model is a flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : count();
}

QVariant InstallLogModel::data(const QModelIndex &index, int role) const
{
    // Returns an empty variant for an invalid or out-of-range index instead of reading past the
    // list.
    if (!index.isValid() || index.row() >= count())
        return {};
    // The display text and the accessible text are both the message. A line's state is reached
    // through line() instead.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_lines.at(index.row()).message;
    return {};
}

namespace {

// Side of the status mark in each log row, in pixels.
constexpr int kLogMark = 16;
// Empty space left below each log row; it is part of the row's height.
constexpr int kLogSpacing = 8;

QFont logFont(QFont font)
{
    font.setPixelSize(12);
    return font;
}

} // namespace

// Paints a line as a mark and one line of text, cut with an ellipsis.
class InstallLogView::Delegate final : public QStyledItemDelegate
{
public:
    // Parented to the view so it is deleted with it. It keeps a reference to the view to reach the
    // model, markOf and the view's font.
    explicit Delegate(InstallLogView &view)
        : QStyledItemDelegate(&view)
        , m_view(view)
    {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // Every row reports the same height and no width of its own, which fits
        // setUniformItemSizes in the view.
        return {0, rowHeight(m_view.font())};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // Reads the line straight from the model by row, so it can use the state, which data()
        // does not expose.
        const InstallLogLine &line = m_view.m_model->line(index.row());
        const InstallLogMark mark = m_view.markOf(line.state);
        // Trims the spacing off the bottom, so the mark and the text are centred in the part of
        // the row that is drawn.
        const QRect row = option.rect.adjusted(0, 0, 0, -kLogSpacing);
        paintStatusMark(
            *painter,
            QRectF(row.left(), row.center().y() - kLogMark / 2.0 + 0.5, kLogMark, kLogMark),
            mark.kind, mark.color);
        const QFont font = logFont(m_view.font());
        painter->save();
        painter->setFont(font);
        painter->setPen(core::AppColors::of(&m_view).textSecondary);
        // The text starts 8 pixels past the right edge of the mark.
        const QRect text = row.adjusted(kLogMark + 8, 0, 0, 0);
        painter->drawText(
            text, Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(font).elidedText(line.message, Qt::ElideRight, text.width()));
        painter->restore();
    }

    static int rowHeight(const QFont &font)
    {
        // A row is the taller of the mark and a line of log text, plus the spacing. A 15-pixel
        // line gives max(16, 15) + 8 = 24.
        return std::max(kLogMark, QFontMetrics(logFont(font)).height()) + kLogSpacing;
    }

private:
    InstallLogView &m_view;
};

InstallLogView::InstallLogView(InstallLogMarkFor markFor, QWidget *parent)
    : QListView(parent)
    , m_model(new InstallLogModel(this))
    , m_markFor(std::move(markFor))
{
    setObjectName(u"install-log"_s);
    setModel(m_model);
    setItemDelegate(new Delegate(*this));
    // All rows share one height, so the view can skip measuring each row.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setAutoFillBackground(false);
    // Together with the viewport's auto-fill turned off, this lets the parent's background show
    // behind the rows.
    setStyleSheet(u"QListView { background: transparent; }"_s);
    // The vertical size is fixed: fitHeight sets the height from the number of lines.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // With no lines yet this fixes the height at 0.
    fitHeight();
}

InstallLogView::~InstallLogView() = default;

InstallLogMark InstallLogView::markOf(workspace::DeveloperToolInstallState state) const
{
    // Asks the stored function for the mark of a state, using the palette current for this view,
    // so marks follow the theme at paint time.
    return m_markFor(state, core::AppColors::of(this));
}

void InstallLogView::append(InstallLogLine line)
{
    // Follows the end only when the reader is there already.
    const bool atEnd = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    m_model->append(std::move(line));
    fitHeight();
    if (atEnd)
        scrollToBottom();
}

void InstallLogView::fitHeight()
{
    // Grows with each line until the cap. With 24-pixel rows, 5 lines give 120 pixels; 20 lines
    // would need 480, so the box stops at 280 and scrolls.
    const int wanted =
        std::min<qint64>(maximumBoxHeight, qint64(m_model->count()) * Delegate::rowHeight(font()));
    // Leaves the height alone when it would not change, so a capped box is not given the same
    // fixed height again on every append.
    if (wanted == m_shownHeight)
        return;
    m_shownHeight = wanted;
    setFixedHeight(wanted);
}

QSize InstallLogView::sizeHint() const
{
    // Prefers a width of 200 and reports the height fitHeight last set.
    return {200, m_shownHeight};
}

QSize InstallLogView::minimumSizeHint() const
{
    return {0, m_shownHeight};
}

// ---------------------------------------------------------------------------------------------

InstallProgressHeader::InstallProgressHeader(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"install-progress-header"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_bar = new LinearProgressBar(6, this);
    m_bar->setObjectName(u"install-progress-bar"_s);
    // Starts determinate and empty, so the header shows no sliding segment before the first steps
    // arrive.
    m_bar->setFraction(0.0);
    m_percent = new QLabel(this);
    m_percent->setObjectName(u"install-progress-percent"_s);
    QFont font = m_percent->font();
    font.setWeight(QFont::DemiBold);
    m_percent->setFont(font);
    // The bar stretches over the width the percentage label does not use.
    row->addWidget(m_bar, 1, Qt::AlignVCenter);
    row->addWidget(m_percent, 0, Qt::AlignVCenter);
}

void InstallProgressHeader::setSteps(const QList<workspace::InstallProgressStep> &steps)
{
    // The bar and the label are worked out from the same steps, so the filled share and the number
    // agree up to rounding.
    m_bar->setFraction(installProgressFraction(steps));
    const QString text =
        core::AppLocalizations::current().local_progress_percent(installProgressPercent(steps));
    m_percent->setText(text);
    m_percent->setAccessibleName(text);
}

QString InstallProgressHeader::percentText() const
{
    return m_percent->text();
}

// ---------------------------------------------------------------------------------------------

namespace {

// Done and failed reuse the strings of the install queue's statuses.
QString stepStatusText(InstallProgressStepStatus status)
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    switch (status) {
    case InstallProgressStepStatus::pending:
        return l10n.local_tool_check_status_pending();
    case InstallProgressStepStatus::running:
        return l10n.local_step_status_running();
    case InstallProgressStepStatus::done:
        return l10n.local_install_queue_status_success();
    case InstallProgressStepStatus::failed:
        return l10n.local_install_queue_status_failure();
    case InstallProgressStepStatus::skipped:
        return l10n.local_step_status_skipped();
    }
    // Reached only for a value outside the enum, and gives empty text.
    return {};
}

QColor stepStatusColor(InstallProgressStepStatus status, const core::AppColorPalette &colors)
{
    switch (status) {
    case InstallProgressStepStatus::running:
        return colors.primary;
    case InstallProgressStepStatus::done:
        return colors.success;
    case InstallProgressStepStatus::failed:
        return colors.warning;
    case InstallProgressStepStatus::pending:
    // Pending and skipped steps share the secondary text colour.
    case InstallProgressStepStatus::skipped:
        break;
    }
    return colors.textSecondary;
}

StatusMarkKind stepMark(InstallProgressStepStatus status)
{
    switch (status) {
    case InstallProgressStepStatus::pending:
        return StatusMarkKind::emptyCircle;
    case InstallProgressStepStatus::done:
        return StatusMarkKind::checkCircle;
    case InstallProgressStepStatus::failed:
        return StatusMarkKind::crossCircle;
    case InstallProgressStepStatus::skipped:
        return StatusMarkKind::minusCircle;
    case InstallProgressStepStatus::running:
        break;
    }
    // Running falls through to the dots, although a running row shows a spinner rather than a
    // StatusMark.
    return StatusMarkKind::threeDots;
}

} // namespace

// The row copies the step and builds its widgets once. Its colours can change later, but its text,
// mark and fading stay as they were at construction.
InstallProgressStepRow::InstallProgressStepRow(const workspace::InstallProgressStep &step,
                                               bool divider, QWidget *parent)
    : QWidget(parent)
    , m_step(step)
    , m_divider(divider)
{
    setObjectName(u"install-step:"_s + step.id);
    auto *row = new QHBoxLayout(this);
    // With a divider the bottom margin is one pixel larger, which leaves room for the one-pixel
    // line paintEvent draws along the bottom.
    row->setContentsMargins(0, 8, 0, divider ? 9 : 8);
    row->setSpacing(10);
    m_label = new QLabel(step.label, this);
    m_label->setObjectName(u"label"_s);
    // The label is set as plain text, so markup characters in a step's label are shown as they
    // are.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_status = new QLabel(stepStatusText(step.status), this);
    m_status->setObjectName(u"status"_s);
    QFont small = m_status->font();
    small.setPixelSize(12);
    m_status->setFont(small);
    row->addWidget(m_label, 1);
    row->addWidget(m_status, 0, Qt::AlignVCenter);
    // Exactly one of m_spinner and m_mark is created; the other stays null, and applyColors checks
    // both.
    if (step.status == InstallProgressStepStatus::running) {
        m_spinner = new core::ProgressSpinner(20, this);
        row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    } else {
        m_mark = new StatusMark(stepMark(step.status), 20, this);
        m_mark->setObjectName(u"mark"_s);
        row->addWidget(m_mark, 0, Qt::AlignVCenter);
    }
    setAccessibleName(step.label + u", "_s + m_status->text());
    // A pending step is drawn at 55 % opacity through a graphics effect on the whole row.
    if (step.status == InstallProgressStepStatus::pending) {
        auto *faded = new QGraphicsOpacityEffect(this);
        faded->setOpacity(0.55);
        setGraphicsEffect(faded);
    }
    // Colours are applied once here and again on every theme change.
    applyColors();
}

QString InstallProgressStepRow::statusText() const
{
    return m_status->text();
}

void InstallProgressStepRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (core::isThemeChange(event))
        applyColors();
}

void InstallProgressStepRow::applyColors()
{
    const core::AppColorPalette &colors = core::AppColors::of(this);
    const QColor color = stepStatusColor(m_step.status, colors);
    setLabelColor(m_label, colors.textPrimary);
    setLabelColor(m_status, color);
    if (m_mark)
        m_mark->setMark(m_mark->kind(), color);
    if (m_spinner)
        m_spinner->setColor(color);
}

void InstallProgressStepRow::paintEvent(QPaintEvent *)
{
    if (!m_divider)
        return;
    QPainter painter(this);
    painter.setPen(QPen(core::AppColors::of(this).border, 1));
    // The line runs half a pixel above the bottom edge, so a one-pixel pen fills exactly the last
    // pixel row.
    painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

} // namespace quorrel::main_window
