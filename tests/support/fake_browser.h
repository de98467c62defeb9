#pragma once

#include "core/async/lifetime_guard.h"
#include "core/platform/url_opener.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace quorrel::core {
class NetworkHttpClient;
}

namespace quorrel::test {

class FixturePlatformBackend;

// A browser for sign-in tests: takes the authorisation address, lets the fixture provider's
// login page answer it, and then requests the redirect address on the loopback listener, as a
// browser following the provider's redirect does. The answer of the listener is kept.
class FakeBrowser final : public core::UrlOpener
{
public:
    enum class Behaviour {
        FollowRedirect, // GET the redirect address with code and state
        WrongState,     // the same, with one character of the state changed
        WithoutQuery,   // GET the redirect path without any query (a site-icon request)
        NeverReturn,    // the user never finishes the login
        CannotOpen,     // no browser: openUrl() answers false
    };

    explicit FakeBrowser(FixturePlatformBackend &provider,
                         Behaviour behaviour = Behaviour::FollowRedirect);
    ~FakeBrowser() override;

    void setBehaviour(Behaviour behaviour) { m_behaviour = behaviour; }

    QCoro::Task<bool> openUrl(QUrl url) override;

    QList<QUrl> openedUrls() const { return m_opened; }
    // What the loopback listener answered; none until it answered.
    std::optional<int> pageStatus() const { return m_pageStatus; }
    QByteArray pageContentType() const { return m_pageContentType; }
    QString pageText() const { return m_pageText; }
    // Why the provider refused the address, or what failed when the listener was called.
    QString failure() const { return m_failure; }
    // True once the request to the listener ended, answered or not.
    bool isDone() const { return m_done; }

private:
    QCoro::Task<> visit(QUrl redirect);

    FixturePlatformBackend &m_provider;
    Behaviour m_behaviour;
    std::unique_ptr<core::NetworkHttpClient> m_http;
    QList<QUrl> m_opened;
    std::optional<int> m_pageStatus;
    QByteArray m_pageContentType;
    QString m_pageText;
    QString m_failure;
    bool m_done = false;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::test
