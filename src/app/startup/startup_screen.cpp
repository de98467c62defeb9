/*
 * Connects one start-up screen to a start-up sequence: the constructor lays out the launch body,
 * builds the services through the factory, hands the sequence a ScreenStartupView and starts the
 * run without waiting. The view holds only a guarded pointer to the screen, so status texts and
 * route changes made after the screen is destroyed go to the root navigator or do nothing.
 * Dialogs, snack bars and frame callbacks go through the root keys rather than the screen, so they
 * still work after the route has replaced it.
 */
#include "startup_screen.h"

#include "startup_ports.h"
#include "startup_sequence.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/frame_callbacks.h"
#include "core/ui/local_client_launch_body.h"
#include "core/ui/navigator.h"
#include "core/ui/root_keys.h"
#include "core/ui/snack_bar_host.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace quorrel::app {

namespace {

} // namespace

// The sequence's view of one start-up screen and of the root navigator around it.
class ScreenStartupView final : public StartupView
{
public:
    ScreenStartupView(StartupScreen *screen, StartupScreen::UpdateDialog updateDialog)
        : m_screen(screen)
        , m_updateDialog(std::move(updateDialog))
    {}

    bool isShown() const override { return !m_screen.isNull(); }

    void setStatusText(const QString &text) override
    {
        if (m_screen)
            m_screen->showStatus(text);
    }

    void afterNextFrame(std::function<void()> callback) override
    {
        // Tied to the root view, not to the screen: what follows the route change must run
        // when the screen has gone.
        QObject *context = core::rootNavigatorKey().current();
        // Without a root navigator the application object is the context, so the callback is never
        // scheduled on a null context.
        if (!context)
            context = QCoreApplication::instance();
        core::afterNextFrame(context, std::move(callback));
    }

    void replaceRoute(const QString &route) override
    {
        // The screen's own navigator is tried first. If the screen is gone or has none, the root
        // navigator takes the route; with neither, the call does nothing.
        core::Navigator *navigator = m_screen ? core::Navigator::of(m_screen) : nullptr;
        if (!navigator)
            navigator = core::rootNavigatorKey().current();
        if (navigator)
            navigator->replaceRoute(route);
    }

    bool hasNavigatorContext() const override
    {
        return core::rootNavigatorKey().current() != nullptr;
    }

    void showVersionCheckResultDialog(const account::AppVersionCheckResult &result) override
    {
        core::Navigator *navigator = core::rootNavigatorKey().current();
        // Without an update dialog, or before a root navigator runs, a found update is not
        // offered.
        if (navigator && m_updateDialog)
            m_updateDialog(navigator, result);
    }

    void showSnackBar(const QString &text, std::chrono::milliseconds duration) override
    {
        if (core::SnackBarHost *host = core::rootScaffoldMessengerKey().current())
            host->showSnackBar(text, duration);
    }

private:
    QPointer<StartupScreen> m_screen;
    StartupScreen::UpdateDialog m_updateDialog;
};

// With no factory and no dialog, the sequence's first services() call throws and the run ends on
// the sign-in route.
StartupScreen::StartupScreen(QWidget *parent)
    : StartupScreen(nullptr, nullptr, parent)
{}

StartupScreen::StartupScreen(ServicesFactory services, UpdateDialog updateDialog, QWidget *parent)
    : QWidget(parent)
    , m_body(new core::LocalClientLaunchBody(
          core::AppLocalizations::current().local_startup_preparing(), this))
{
    setObjectName(QStringLiteral("startup-screen"));
    m_body->setObjectName(QStringLiteral("startup-launch-body"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);

    // The sequence owns the services and the view, and start() keeps it alive, so the screen holds
    // no reference to it and may be destroyed while it runs.
    auto sequence = std::make_shared<StartupSequence>(
        services ? services() : nullptr,
        std::make_unique<ScreenStartupView>(this, std::move(updateDialog)));
    StartupSequence::start(std::move(sequence));
}

StartupScreen::~StartupScreen() = default;

QString StartupScreen::statusText() const
{
    return m_body->statusText();
}

void StartupScreen::showStatus(const QString &text)
{
    m_body->setStatusText(text);
}

} // namespace quorrel::app
