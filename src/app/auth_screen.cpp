/*
 * Builds the sign-in route's widget as two stacked pages: a scrollable, centred sign-in column and
 * a page with only a spinner. Each change notification from the session service runs rebuild. It
 * picks the page from the session's state, swaps the button's icon for a spinner while busy, and
 * fills or hides the error banner. A click starts the sign-in as a detached coroutine, and its
 * outcome comes back only as another change notification. Once signed in, a switch to the home
 * route is queued for after the next frame, with at most one pending at a time, and colours are
 * reapplied on palette and parent changes.
 */
#include "auth_screen.h"

#include "app_routes.h"

#include "account/auth_session_service.h"
#include "core/async/detached_task.h"
#include "core/l10n/app_localizations.h"
#include "core/service_registry.h"
#include "core/ui/app_colors.h"
#include "core/ui/frame_callbacks.h"
#include "core/ui/local_client_shell_background.h"
#include "core/ui/macos_e2e_semantics_anchor.h"
#include "core/ui/navigator.h"
#include "core/ui/platform_brand_lockup.h"
#include "core/ui/progress_spinner.h"
#include "core/ui/root_keys.h"
#include "core/ui/text_style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace quorrel::app {

namespace {

using core::setTextColor;

// The column stops growing at 400 px, and the stretches on either side centre it in wider windows.
constexpr int kColumnMaxWidth = 400;
constexpr int kIconSize = 18;

// The sign-in arrow: an arrow entering a door frame.
QPixmap signInArrow(const QColor &color, qreal ratio)
{
    // The pixmap is sized in device pixels, e.g. 36 × 36 at ratio 2, while painting stays in the
    // 18-unit logical space, so the arrow stays sharp on dense screens.
    QPixmap pixmap(QSize(kIconSize, kIconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    QPainterPath frame;
    // The frame is a bracket open to the left with corners rounded by the quadratic curves. The
    // shaft runs along y 9 from 2.5 to 11, where the head's two strokes meet.
    frame.moveTo(10.5, 2.5);
    frame.lineTo(14.0, 2.5);
    frame.quadTo(15.5, 2.5, 15.5, 4.0);
    frame.lineTo(15.5, 14.0);
    frame.quadTo(15.5, 15.5, 14.0, 15.5);
    frame.lineTo(10.5, 15.5);
    painter.drawPath(frame);
    painter.drawLine(QPointF(2.5, 9.0), QPointF(11.0, 9.0));
    QPainterPath head;
    head.moveTo(7.5, 5.5);
    head.lineTo(11.0, 9.0);
    head.lineTo(7.5, 12.5);
    painter.drawPath(head);
    return pixmap;
}

// Word wrap with top alignment lets long localised text break over several lines and stay centred;
// the given parent owns the label.
QLabel *centredLabel(const QString &text, int pixelSize, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

} // namespace

AuthScreen::AuthScreen(QWidget *parent)
    : AuthScreen(core::ServiceRegistry::instance().get<account::AuthSessionService>(), parent)
{}

AuthScreen::AuthScreen(account::AuthSessionService &session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("auth-screen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *pagesHost = new QWidget(this);
    // Stack order is sign-in page, then session page; rebuild switches with setCurrentWidget, so
    // the order only decides the page shown before the first rebuild.
    m_pages = new QStackedLayout(pagesHost);
    m_signInPage = buildSignInPage();
    m_sessionPage = buildSessionPage();
    m_pages->addWidget(m_signInPage);
    m_pages->addWidget(m_sessionPage);
    outer->addWidget(core::MacosE2eSemanticsAnchor::wrap(pagesHost));

    connect(&m_session, &account::AuthSessionService::changed, this, &AuthScreen::rebuild);
    // restyle must follow both build calls, because it writes to the title, subtitle, banner,
    // button icon and spinner that they create.
    restyle();
    // An already signed-in session lands straight on the spinner page here and queues the move
    // home.
    rebuild();
}

AuthScreen::~AuthScreen() = default;

bool AuthScreen::showsSessionPage() const
{
    // This is the page rebuild last chose, which is the session page exactly while the session
    // last reported itself signed in.
    return m_pages->currentWidget() == m_sessionPage;
}

QWidget *AuthScreen::buildSignInPage()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("auth-content"));
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(24, 40, 24, 40);
    // The stretches above and below the centring row keep the column vertically centred when the
    // window is taller than it.
    rows->addStretch(1);

    auto *centring = new QHBoxLayout;
    centring->addStretch(1);
    auto *column = new QWidget(content);
    column->setObjectName(QStringLiteral("auth-column"));
    column->setMaximumWidth(kColumnMaxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Stretch factor 100 against the side stretches' 1 hands the column nearly all spare width
    // until it reaches its 400 px maximum; the sides share whatever is left.
    centring->addWidget(column, 100);
    centring->addStretch(1);
    rows->addLayout(centring);
    rows->addStretch(1);

    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *lockup =
        new core::PlatformBrandLockup(core::PlatformBrandLockup::defaultHeight, true, column);
    layout->addWidget(lockup, 0, Qt::AlignHCenter);
    layout->addSpacing(36);

    const core::AppLocalizations &texts = core::AppLocalizations::current();
    m_title = centredLabel(texts.intro_title(), 30, QFont::ExtraBold, column);
    m_title->setObjectName(QStringLiteral("auth-title"));
    layout->addWidget(m_title);
    layout->addSpacing(12);

    m_subtitle = centredLabel(texts.local_auth_subtitle(), 15, QFont::Normal, column);
    m_subtitle->setObjectName(QStringLiteral("auth-subtitle"));
    layout->addWidget(m_subtitle);
    layout->addSpacing(32);

    // The banner keeps its distance from the button only while it shows.
    m_errorBox = new QWidget(column);
    auto *errorLayout = new QVBoxLayout(m_errorBox);
    // The 16 px bottom margin is the gap above the button.
    errorLayout->setContentsMargins(0, 0, 0, 16);
    m_errorBanner = centredLabel(QString(), 14, QFont::DemiBold, m_errorBox);
    m_errorBanner->setObjectName(QStringLiteral("auth-error-banner"));
    m_errorBanner->setAlignment(Qt::AlignCenter);
    // Selectable so the user can copy the error text.
    m_errorBanner->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLayout->addWidget(m_errorBanner);
    // Stays hidden until rebuild finds an error message.
    m_errorBox->hide();
    layout->addWidget(m_errorBox);

    m_button = buildSignInButton(column);
    layout->addWidget(m_button);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("auth-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With horizontal scrolling off and the content resizing to the viewport, only a vertical
    // scroll bar can appear, when the window is shorter than the column.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // Neither viewport nor content fills its background, so the shell background wrapped around
    // them shows through.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // The wrapper is what the stack holds, so m_signInPage refers to it, not to the scroll area.
    return new core::LocalClientShellBackground(scroll);
}

QPushButton *AuthScreen::buildSignInButton(QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(signInButtonId));
    // The label is a child of its own, so the button carries the text for assistive tools.
    button->setAccessibleName(core::AppLocalizations::current().local_auth_sign_in_cta());
    button->setProperty("variant", QStringLiteral("filled"));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(48);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // The label and its leading icon are laid out by hand so the icon can turn into a spinner.
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    row->addStretch(1);
    // Icon and spinner share one slot in practice: rebuild shows exactly one of them, so the label
    // keeps its place.
    m_buttonIcon = new QLabel(button);
    m_buttonIcon->setObjectName(QStringLiteral("local-auth-sign-in-icon"));
    m_buttonIcon->setFixedSize(kIconSize, kIconSize);
    m_buttonSpinner = new core::ProgressSpinner(kIconSize, button);
    m_buttonSpinner->setObjectName(QStringLiteral("local-auth-sign-in-spinner"));
    m_buttonSpinner->hide();
    m_buttonLabel = new QLabel(core::AppLocalizations::current().local_auth_sign_in_cta(), button);
    m_buttonLabel->setObjectName(QStringLiteral("local-auth-sign-in-label"));
    QFont font = m_buttonLabel->font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    m_buttonLabel->setFont(font);
    // Icon and label pass mouse events through, so a click on them still reaches the button.
    for (QWidget *part :
         {static_cast<QWidget *>(m_buttonIcon), static_cast<QWidget *>(m_buttonLabel)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_buttonIcon, 0, Qt::AlignVCenter);
    row->addWidget(m_buttonSpinner, 0, Qt::AlignVCenter);
    row->addWidget(m_buttonLabel, 0, Qt::AlignVCenter);
    row->addStretch(1);

    connect(button, &QPushButton::clicked, this, &AuthScreen::signIn);
    return button;
}

QWidget *AuthScreen::buildSessionPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("auth-session-page"));
    auto *layout = new QVBoxLayout(page);
    // The whole page is this 36 px spinner, centred by the stretches around it.
    auto *spinner = new core::ProgressSpinner(36, page);
    spinner->setObjectName(QStringLiteral("auth-session-spinner"));
    layout->addStretch(1);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return new core::LocalClientShellBackground(page);
}

void AuthScreen::rebuild()
{
    // Signed-in takes precedence: busy state and error are not applied while the session page
    // shows.
    if (m_session.isSignedIn()) {
        m_pages->setCurrentWidget(m_sessionPage);
        // Runs on every change while signed in; m_homeScheduled collapses repeated calls into one
        // pending move.
        moveOnWhenSignedIn();
        return;
    }
    m_pages->setCurrentWidget(m_signInPage);

    const bool busy = m_session.isBusy();
    // A disabled button blocks repeat clicks while busy, alongside signIn's own busy check.
    m_button->setEnabled(!busy);
    m_buttonIcon->setVisible(!busy);
    m_buttonSpinner->setVisible(busy);

    const std::optional<QString> &error = m_session.errorMessage();
    // With no error the text is emptied and the box hidden, so an old error disappears once the
    // session drops it.
    m_errorBanner->setText(error.value_or(QString()));
    m_errorBox->setVisible(error.has_value());
}

void AuthScreen::moveOnWhenSignedIn()
{
    if (m_homeScheduled)
        return;
    m_homeScheduled = true;
    // Deferring to after the next frame lets the spinner page paint first.
    core::afterNextFrame(this, [this] {
        // Cleared before the checks, so a later change can queue again even when this attempt
        // navigates nowhere.
        m_homeScheduled = false;
        // The session may have ended between scheduling and this frame.
        if (!m_session.isSignedIn())
            return;
        // Prefers the navigator that hosts this widget, falling back to the root navigator.
        core::Navigator *navigator = core::Navigator::of(this);
        if (!navigator)
            navigator = core::rootNavigatorKey().current();
        // Only replaces while this screen is still the current route, so a route pushed over it is
        // left in place.
        if (navigator && navigator->isCurrentRoute(this))
            navigator->replaceRoute(QString::fromLatin1(AppRoutes::home));
    });
}

void AuthScreen::signIn()
{
    if (m_session.isBusy())
        return;
    // The outcome arrives through the session's change notifications.
    core::detach([](account::AuthSessionService &session) -> QCoro::Task<> {
        // The session comes in as a parameter rather than a capture: parameters live in the
        // coroutine frame, while captures live in the temporary lambda object that dies after this
        // statement.
        co_await session.startSignIn();
    }(m_session));
}

void AuthScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A new parent can bring a different inherited palette, so restyle runs then too.
    if (event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ParentChange)
        restyle();
}

void AuthScreen::restyle()
{
    const core::AppColorPalette &colors = core::AppColors::of(this);
    setTextColor(m_title, core::localClientShellHeadingColor(this));
    setTextColor(m_subtitle, core::localClientShellMutedColor(this));
    QColor tint = colors.danger;
    // The fill is the danger colour made translucent, more opaque on dark backgrounds; alpha goes
    // into the sheet as an integer 0–255, the range Qt style sheets take for rgba.
    tint.setAlphaF(colors.brightness() == core::Brightness::Dark ? 0.14 : 0.08);
    // The ID selector styles only the banner label; text and border use the full danger colour.
    m_errorBanner->setStyleSheet(
        QStringLiteral("QLabel#auth-error-banner { color: %1; background-color: rgba(%2, %3, %4, "
                       "%5); border: 1px solid %1; border-radius: 8px; padding: 12px 14px; }")
            .arg(colors.danger.name())
            .arg(tint.red())
            .arg(tint.green())
            .arg(tint.blue())
            .arg(tint.alpha()));
    // The arrow is redrawn at the current device pixel ratio in the colour meant for content on
    // the primary-coloured button.
    m_buttonIcon->setPixmap(signInArrow(colors.onPrimary, devicePixelRatioF()));
    m_buttonSpinner->setColor(colors.primary);
}

} // namespace quorrel::app
