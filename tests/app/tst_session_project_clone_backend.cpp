/*
 * Tests app::SessionProjectCloneBackend against a real AuthSessionService on a BackendTestBench.
 * The backend reaches the session only through a callback that counts its calls, so a case can
 * show the session is looked up lazily. init stores a JWT valid for an hour on the bench clock and
 * refreshes the session, so a user, a selected organisation and a bearer exist before each case.
 * The cases compare the backend's projects, repositories and errors with what the bench backend
 * serves or what the session itself returns.
 */
#include "app/session_project_clone_backend.h"

#include "account/account_models.h"
#include "account/auth_session_service.h"
#include "account/backend_client.h"
#include "account/project_clone_repositories.h"
#include "core/json.h"
#include "core/platform/url_opener.h"
#include "support/backend_test_bench.h"
#include "support/coro_test.h"

#include <nlohmann/json.hpp>

#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::account;
using namespace quorrel::test;

namespace {

// Its openUrl always reports failure, so the session never opens a browser during these tests.
class NoOpener final : public core::UrlOpener
{
public:
    QCoro::Task<bool> openUrl(QUrl) override { co_return false; }
};

// Builds the {"accessToken": token} object that storeTokens takes.
core::Json tokens(const QString &idToken)
{
    core::Json object = core::Json::object();
    object["accessToken"] = core::toJsonString(idToken);
    return object;
}

// Builds a JSON array holding one project whose slug equals its id and whose access level is
// developer.
QByteArray oneProject(const QString &id, const QString &name)
{
    core::Json project = core::Json::object();
    project["id"] = core::toJsonString(id);
    project["name"] = core::toJsonString(name);
    project["slug"] = core::toJsonString(id);
    project["accessLevel"] = "developer";
    core::Json list = core::Json::array();
    list.push_back(project);
    return core::dumpJson(list);
}

} // namespace

class TestSessionProjectCloneBackend : public QObject
{
    Q_OBJECT

    std::unique_ptr<BackendTestBench> m_bench;
    NoOpener m_opener;
    std::unique_ptr<AuthSessionService> m_session;
    std::unique_ptr<app::SessionProjectCloneBackend> m_backend;
    // Reset before the backend is built, so it counts only lookups made by that backend.
    int m_lookups = 0;
    // Kept so a case can make the bench reject exactly this token.
    QString m_bearer;

private slots:
    void init()
    {
        m_bench = std::make_unique<BackendTestBench>();
        m_session = std::make_unique<AuthSessionService>(m_bench->http, m_bench->credentials,
                                                         m_bench->preferences, m_bench->clock,
                                                         m_opener);
        m_lookups = 0;
        m_backend = std::make_unique<app::SessionProjectCloneBackend>(
            [this]() -> AuthSessionService & {
                // The count rises only when the backend calls this function, not when it is
                // constructed.
                ++m_lookups;
                return *m_session;
            });
        // The token expires 3600 seconds after the bench clock's current time, well beyond any
        // case.
        m_bearer = FixturePlatformBackend::makeJwt(m_bench->clock.now().addSecs(3600), true);
        runTask(m_session->storeTokens(tokens(m_bearer)));
        // The refresh after storing the tokens loads the user and organisation that later cases
        // read.
        runTask(m_session->refreshSession());
    }
    void cleanup()
    {
        // Teardown runs in the reverse order of creation, because the backend's callback reaches
        // the session and the session uses the bench's members.
        m_backend.reset();
        m_session.reset();
        m_bench.reset();
    }

    void theSessionIsLookedUpOnlyWhenUsed()
    {
        // Construction alone must not have looked up the session.
        QCOMPARE(m_lookups, 0);
        runTask(m_backend->fetchProjectCloneRepositories(u"p1"_s));
        QCOMPARE(m_lookups, 1);
    }

    void refreshedProjectsReloadTheSelectedOrganisation()
    {
        QVERIFY(m_session->selectedOrganizationId());
        const QString organization = *m_session->selectedOrganizationId();
        // The bench now serves a different project list for the selected organisation, so a cached
        // list would fail the checks.
        m_bench->backend.setProjects(organization, oneProject(u"fresh-1"_s, u"Fresh"_s));
        const QList<UserProject> projects = runTask(m_backend->refreshedProjects());
        QCOMPARE(projects.size(), 1);
        QCOMPARE(projects.first().id, u"fresh-1"_s);
        QCOMPARE(projects.first().accessLevel, std::optional<QString>(u"developer"_s));
        // The refresh also replaces the session's own project list.
        QCOMPARE(projects, m_session->projects());
    }

    void repositoriesComeFromTheBackend()
    {
        // The group path is padded with spaces and the second repository lacks a GitLab path, so
        // parsing must trim the path and tolerate missing fields.
        m_bench->backend.setCloneRepositories(
            R"({"gitlabGroupPath":" team/web ","repositories":[{"name":"api","gitlabPath":"team/web/api"},)"
            R"({"name":"app","componentType":"app"}]})");
        const ProjectCloneRepositoriesPayload payload =
            runTask(m_backend->fetchProjectCloneRepositories(u"p7"_s));
        QCOMPARE(payload.gitlabGroupPath, u"team/web"_s);
        QCOMPARE(payload.repositories.size(), 2);
        QCOMPARE(payload.repositories.at(0).name, u"api"_s);
        QCOMPARE(payload.repositories.at(0).gitlabPath, std::optional<QString>(u"team/web/api"_s));
        QCOMPARE(payload.repositories.at(1).componentType, std::optional<QString>(u"app"_s));
        // Exactly one GET hits the clone-repositories path for project p7.
        QCOMPARE(m_bench->server()
                     .requests("GET", u"/my/local-app/projects/p7/clone-repositories"_s)
                     .size(),
                 1);
    }

    void aRefusedRequestThrowsTheBackendsMessage()
    {
        // After the bearer is rejected, the session's own call gives the message that the backend
        // must pass on unchanged.
        m_bench->backend.rejectBearer(m_bearer);
        QString direct;
        try {
            runTask(m_session->fetchProjectCloneRepositories(u"p1"_s));
        } catch (const BackendRequestException &error) {
            direct = error.message();
        }
        QVERIFY(!direct.isEmpty());
        try {
            runTask(m_backend->fetchProjectCloneRepositories(u"p1"_s));
            // Reached only when no exception was thrown.
            QFAIL("a refused request must fail");
        } catch (const BackendRequestException &error) {
            QCOMPARE(error.message(), direct);
            // The rejected bearer must surface as status 401.
            QCOMPARE(error.statusCode(), std::optional<int>(401));
        }
    }
};

QTEST_GUILESS_MAIN(TestSessionProjectCloneBackend)
#include "tst_session_project_clone_backend.moc"
