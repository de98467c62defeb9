#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace quorrel::account {
class AuthSessionService;
}
namespace quorrel::core {
class ProgressSpinner;
}

namespace quorrel::app {

// The sign-in route "/": the brand, a welcome, a line of explanation, the last sign-in error and
// the one button that starts the browser sign-in. It follows the session: while a sign-in runs
// the button is disabled and shows a spinner; as soon as a session exists the screen shows a
// spinner page and, after the next frame and while it is still the current route, moves on to
// "/home".
class AuthScreen final : public QWidget
{
    Q_OBJECT
public:
    // The automation identifier of the sign-in button.
    static constexpr auto signInButtonId = "local-auth-sign-in";

    // With the AuthSessionService of the service registry.
    explicit AuthScreen(QWidget *parent = nullptr);
    explicit AuthScreen(account::AuthSessionService &session, QWidget *parent = nullptr);
    ~AuthScreen() override;

    // True while the spinner page of a present session shows.
    bool showsSessionPage() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildSignInPage();
    QWidget *buildSessionPage();
    QPushButton *buildSignInButton(QWidget *parent);
    void rebuild();
    void restyle();
    void moveOnWhenSignedIn();
    void signIn();

    account::AuthSessionService &m_session;
    QStackedLayout *m_pages = nullptr;
    QWidget *m_signInPage = nullptr;
    QWidget *m_sessionPage = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_errorBox = nullptr;
    QLabel *m_errorBanner = nullptr;
    QPushButton *m_button = nullptr;
    QLabel *m_buttonIcon = nullptr;
    core::ProgressSpinner *m_buttonSpinner = nullptr;
    QLabel *m_buttonLabel = nullptr;
    bool m_homeScheduled = false;
};

} // namespace quorrel::app
