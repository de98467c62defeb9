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

    // Without services the sequence fails at its first step and goes to the sign-in screen;
    // without an update dialog a found update is not offered.
    explicit StartupScreen(QWidget *parent = nullptr);
    StartupScreen(ServicesFactory services, UpdateDialog updateDialog, QWidget *parent = nullptr);
    ~StartupScreen() override;

    // The status line as shown.
    QString statusText() const;

private:
    friend class ScreenStartupView;
    void showStatus(const QString &text);

    core::LocalClientLaunchBody *m_body;
};

} // namespace quorrel::app
