/*
 * Builds the launch view: an outer vertical layout with equal stretch above and below centres a
 * fixed-width column that holds the brand lockup, a spinner and a fixed-height status box. The
 * status box shows only while the trimmed status text is non-empty, and statusText() reads that
 * visibility back. The body paints its own background from AppColors and recolours the status
 * label whenever the palette changes or the widget is reparented.
 */
#include "local_client_launch_body.h"

#include "app_colors.h"
#include "platform_brand_lockup.h"
#include "progress_spinner.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quorrel::core {

namespace {

// Two lines of status text fit, so a longer status does not move the column.
constexpr int kStatusBoxHeight = 44;
// Fixed so the lockup and spinner, both centred in the column, hold their horizontal place however
// the status text wraps.
constexpr int kColumnWidth = 360;

} // namespace

LocalClientLaunchBody::LocalClientLaunchBody(const QString &statusText, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("local-client-launch-body"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    // Equal stretch here and after the column keeps the column vertically centred in whatever
    // height the body is given.
    outer->addStretch(1);

    auto *column = new QWidget(this);
    column->setFixedWidth(kColumnWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_lockup = new PlatformBrandLockup(lockupHeight, false, column);
    layout->addWidget(m_lockup, 0, Qt::AlignHCenter);
    layout->addSpacing(32);

    m_spinner = new ProgressSpinner(28, column);
    m_spinner->setObjectName(QStringLiteral("launch-spinner"));
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);

    m_statusBox = new QWidget(column);
    m_statusBox->setObjectName(QStringLiteral("launch-status-box"));
    // The extra 20 px is the status layout's top margin, so the label itself gets exactly
    // kStatusBoxHeight: 44 + 20 = 64 px in all.
    m_statusBox->setFixedHeight(kStatusBoxHeight + 20);
    auto *statusLayout = new QVBoxLayout(m_statusBox);
    statusLayout->setContentsMargins(0, 20, 0, 0);
    m_status = new QLabel(m_statusBox);
    m_status->setObjectName(QStringLiteral("launch-status"));
    m_status->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_status->setWordWrap(true);
    QFont font = m_status->font();
    font.setPixelSize(14);
    m_status->setFont(font);
    statusLayout->addWidget(m_status);
    layout->addWidget(m_statusBox);

    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    // Colours are applied before the text, so the label never shows with the default palette; the
    // text then decides whether the box shows.
    styleStatus();
    setStatusText(statusText);
}

LocalClientLaunchBody::~LocalClientLaunchBody() = default;

void LocalClientLaunchBody::setStatusText(const QString &text)
{
    const QString trimmed = text.trimmed();
    m_status->setText(trimmed);
    // Hiding the whole box takes its 64 px out of the column, so lockup and spinner recentre; for
    // example "  \n" trims to empty and hides it.
    m_statusBox->setVisible(!trimmed.isEmpty());
}

QString LocalClientLaunchBody::statusText() const
{
    // isHidden() reflects the explicit hide from setStatusText(), so this is empty for a blank
    // status even before the body is ever shown, which isVisible() would not tell apart.
    return m_statusBox->isHidden() ? QString() : m_status->text();
}

void LocalClientLaunchBody::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppColors::of(this).background);
}

void LocalClientLaunchBody::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The status colour is reread on palette changes and after reparenting, the cases in which
    // AppColors::of(this) is consulted again here.
    if (event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ParentChange)
        styleStatus();
}

void LocalClientLaunchBody::styleStatus()
{
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText, AppColors::of(this).textSecondary);
    m_status->setPalette(palette);
    // Also repaints the background, which paintEvent() takes from the same colour source.
    update();
}

} // namespace quorrel::core
