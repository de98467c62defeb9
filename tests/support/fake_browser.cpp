/*
 * Plays the browser in a sign-in flow. openUrl records each address, asks the fixture backend to
 * authorise it, and changes the redirect as the behaviour says. It then starts a detached visit,
 * which fetches the redirect with its own HTTP client. The visit stores the status, content type
 * and text, or the error message, and then sets the done flag that tests poll.
 */
#include "fake_browser.h"

#include "fixture_platform_backend.h"

#include "core/async/detached_task.h"
#include "core/errors.h"
#include "core/platform/http_client.h"

#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace quorrel::test {

FakeBrowser::FakeBrowser(FixturePlatformBackend &provider, Behaviour behaviour)
    : m_provider(provider)
    , m_behaviour(behaviour)
    , m_http(std::make_unique<core::NetworkHttpClient>())
{}

FakeBrowser::~FakeBrowser() = default;

QCoro::Task<bool> FakeBrowser::openUrl(QUrl url)
{
    m_opened.append(url);
    if (m_behaviour == Behaviour::CannotOpen)
        co_return false;
    const FixturePlatformBackend::Authorization login = m_provider.authorize(url);
    // A refusal by the provider still counts as an opened address. The failure is recorded and the
    // browser is done at once, without a visit.
    if (!login.error.isEmpty()) {
        m_failure = login.error;
        m_done = true;
        co_return true;
    }
    QUrl redirect = login.redirectTo;
    switch (m_behaviour) {
    case Behaviour::WrongState: {
        QUrlQuery query(redirect);
        QString state = query.queryItemValue(u"state"_s, QUrl::FullyDecoded);
        // Swapping the first character between 'x' and 'y' gives a different state of the same
        // length. For example "abc" becomes "xbc", and "xbc" becomes "ybc".
        state[0] = state.at(0) == u'x' ? u'y' : u'x';
        query.removeQueryItem(u"state"_s);
        query.addQueryItem(u"state"_s, state);
        redirect.setQuery(query);
        break;
    }
    case Behaviour::WithoutQuery:
        redirect.setQuery(QString());
        break;
    case Behaviour::NeverReturn:
        // The address counts as opened, but no visit follows, so isDone() stays false.
        co_return true;
    default:
        break;
    }
    // The browser loads the page while the program goes on waiting.
    core::detach(visit(redirect));
    co_return true;
}

QCoro::Task<> FakeBrowser::visit(QUrl redirect)
{
    // A test may end, and the browser with it, before the page has loaded.
    const auto alive = m_lifetime.token();
    try {
        // A named request: GCC destroys a braced temporary inside co_await twice.
        core::HttpRequest request;
        request.url = redirect;
        const core::HttpResponse response = co_await m_http->send(std::move(request));
        // The token is checked once the awaited request returns, because the members below must
        // not be written if the browser has gone in the meantime.
        if (!alive)
            co_return;
        m_pageStatus = response.status;
        m_pageContentType = response.header("Content-Type");
        m_pageText = response.text();
    } catch (const core::Error &error) {
        if (!alive)
            co_return;
        m_failure = error.message();
    }
    m_done = true;
}

} // namespace quorrel::test
