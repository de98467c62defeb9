#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace quorrel::account {
struct AppVersionCheckResult;
}
namespace quorrel::core {
class LocalClientLaunchBody;
}

namespace quorrel::app {

class StartupServices;

// The first route: the brand, a spinner and a status line while the start-up sequence runs. The
// sequence starts once, when the screen is created, and ends by replacing this screen with the
// main window or the sign-in screen; it never touches the screen once it is gone.
class StartupScreen final : public QWidget
{
    Q_OBJECT

public:
    using ServicesFactory = std::function<std::unique_ptr<StartupServices>()>;
    // Offers a found update over the root navigator's window.
    using UpdateDialog =
        std::function<void(QWidget *context, const account::AppVersionCheckResult &result)>;

    explicit StartupScreen(QWidget *parent = nullptr);
    ~StartupScreen() override;

    // The status line as shown.
    QString statusText() const;

    // How every start-up screen finds its collaborators; set once by the composition root
    // (tests set their own). Without one, the sequence fails at its first step and goes to
    // the sign-in screen.
    static void setServicesFactory(ServicesFactory factory);
    // How a found update is offered; set once by the composition root. Without one nothing is
    // offered.
    static void setUpdateDialog(UpdateDialog dialog);

private:
    friend class ScreenStartupView;
    void showStatus(const QString &text);

    core::LocalClientLaunchBody *m_body;
};

} // namespace quorrel::app
