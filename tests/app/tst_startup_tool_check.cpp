#include "test_platform.h"

#include "app/platform_app.h"
#include "app/startup/startup_screen.h"

#include "account/auth_session_service.h"
#include "core/errors.h"
#include "core/service_registry.h"
#include "workspace/developer_workspace_service.h"
#include "workspace/tool_status_cache.h"

#include "support/coro_test.h"
#include "support/fixture_platform_backend.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::test;
using namespace std::chrono_literals;

namespace {

const QString kCheckingTools = u"Entwicklertools werden geprüft…"_s;
const QString kCheckingGit = u"Prüfe Git…"_s;
const QString kConfiguringGit = u"Git wird konfiguriert…"_s;
const QString kCacheKey = QLatin1String(workspace::ToolStatusCache::preferenceKey);

// Every text the start-up screen showed, polled often enough to see a status that stays a while.
class StatusRecorder final
{
public:
    explicit StatusRecorder(QWidget &view)
    {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this, &view] {
            const auto *screen = view.findChild<app::StartupScreen *>();
            if (!screen)
                return;
            const QString text = screen->statusText();
            if (m_texts.isEmpty() || m_texts.last() != text)
                m_texts.append(text);
        });
        m_timer.start();
    }
    const QStringList &texts() const { return m_texts; }

private:
    QTimer m_timer;
    QStringList m_texts;
};

bool isProgram(const FakeProcessRunner::Call &call, const QString &name)
{
    return QFileInfo(call.command.program).fileName() == name;
}

} // namespace

// The start-up's tool check over the real workspace service, in this process with the real
// registry, session, files and HTTP clients against the fixture backend; the child processes
// are scripted and the tools it finds are files on a PATH in the temporary home.
class TestStartupToolCheck final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    std::unique_ptr<InProcessApplication> m_app;
    QStringList m_unexpectedCalls;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        isolateDesktopSession(m_home);
    }

    void init()
    {
        m_unexpectedCalls.clear();
        for (const QString &folder : {u"roaming"_s, u"bin"_s, u".config"_s, u"workspace"_s})
            QDir(m_home.filePath(folder)).removeRecursively();
        QFile::remove(m_home.filePath(u".gitconfig"_s));
        QVERIFY(QDir().mkpath(m_home.filePath(u"roaming/olmuth"_s)));
        m_app = std::make_unique<InProcessApplication>(m_home);
        m_app->handles().environment->set(u"APPDATA"_s, m_home.filePath(u"roaming"_s));
    }

    void cleanup() { m_app.reset(); }

    void aFirstSignedInStartChecksEveryTool()
    {
        signInFromStore();
        putGitOnPath();
        StatusRecorder statuses(m_app->view());

        QVERIFY(m_app->start());
        auto *root = m_app->view().findChild<app::PlatformApp *>();
        QVERIFY(root);
        QTRY_COMPARE_WITH_TIMEOUT(root->navigator().currentRouteName(), u"/home"_s, 30000);

        // The screen named the tool being checked (the check's first events are there at once, so
        // its general text gives way before a frame), then the Git set-up.
        const QStringList texts = statuses.texts();
        QVERIFY2(texts.contains(kCheckingGit), qPrintable(texts.join(u" | "_s)));
        QVERIFY2(texts.contains(kConfiguringGit), qPrintable(texts.join(u" | "_s)));
        QVERIFY(texts.indexOf(kCheckingGit) < texts.indexOf(kConfiguringGit));

        // The whole catalogue was inspected and kept, Git as found.
        const QList<workspace::DeveloperToolStatus> cached = cachedTools();
        QStringList keys;
        for (const workspace::DeveloperToolStatus &tool : cached)
            keys.append(tool.executable);
        QCOMPARE(keys, workspace::DeveloperWorkspaceService::toolCatalogueKeys());
        QVERIFY(cached.first().installed);
        // The scripted Git writes no file, so the identity still reads as missing afterwards.
        QVERIFY2(cached.first().versionLabel.startsWith(u"git version 2.47.1"_s),
                 qPrintable(cached.first().versionLabel));

        // The Git set-up wrote the account's identity into the program's own Git file; the
        // editors' trust settings were written.
        QStringList gitCalls;
        for (const FakeProcessRunner::Call &call : m_app->handles().processes->calls()) {
            if (isProgram(call, u"git"_s))
                gitCalls.append(call.command.arguments.join(u' '));
        }
        const auto setsName = [](const QString &call) {
            return call.contains(u"user.name Ada Lovelace"_s) &&
                   call.contains(u"workspace-git.config"_s);
        };
        QVERIFY2(std::any_of(gitCalls.cbegin(), gitCalls.cend(), setsName),
                 qPrintable(gitCalls.join(u"\n"_s)));
        QVERIFY(QFile::exists(m_home.filePath(u"roaming/Code/User/settings.json"_s)));
        QCOMPARE(m_unexpectedCalls, QStringList());
        QVERIFY2(m_app->errorMessages().isEmpty(), qPrintable(m_app->errorMessages().join(u'\n')));
    }

    void aSecondStartSkipsTheCheck()
    {
        signInFromStore();
        putGitOnPath();
        QVERIFY(m_app->start());
        auto *root = m_app->view().findChild<app::PlatformApp *>();
        QVERIFY(root);
        QTRY_COMPARE_WITH_TIMEOUT(root->navigator().currentRouteName(), u"/home"_s, 30000);
        const std::optional<QString> cache = m_app->handles().preferences->string(kCacheKey);
        QVERIFY(cache);

        // The same user starts again with the cache the first start kept.
        m_app.reset();
        m_app = std::make_unique<InProcessApplication>(m_home);
        m_app->handles().environment->set(u"APPDATA"_s, m_home.filePath(u"roaming"_s));
        m_app->handles().preferences->presetString(kCacheKey, *cache);
        signInFromStore();
        putGitOnPath();
        StatusRecorder statuses(m_app->view());

        QVERIFY(m_app->start());
        root = m_app->view().findChild<app::PlatformApp *>();
        QVERIFY(root);
        QTRY_COMPARE_WITH_TIMEOUT(root->navigator().currentRouteName(), u"/home"_s, 30000);
        for (const QString &text : statuses.texts()) {
            QVERIFY2(text != kCheckingTools && !text.startsWith(u"Prüfe "_s),
                     qPrintable(statuses.texts().join(u" | "_s)));
        }
        // Nothing was inspected: Git was not even asked for its version.
        for (const FakeProcessRunner::Call &call : m_app->handles().processes->calls())
            QVERIFY(call.command.arguments != QStringList{u"--version"_s});
        QCOMPARE(m_unexpectedCalls, QStringList());
        QCOMPARE(m_app->handles().preferences->string(kCacheKey), cache);
        QVERIFY2(m_app->errorMessages().isEmpty(), qPrintable(m_app->errorMessages().join(u'\n')));
    }

    void aWorkspaceStartUsesTheRealDefaultsAndSnapshot()
    {
        enterWorkspace();
        QVERIFY(m_app->start());
        auto *root = m_app->view().findChild<app::PlatformApp *>();
        QVERIFY(root);
        QTRY_COMPARE_WITH_TIMEOUT(root->navigator().currentRouteName(), u"/home"_s, 30000);

        // The workspace's default root, stored and made.
        const QString workspaceRoot = QDir(m_home.path()).filePath(u"workspace"_s);
        auto &service =
            core::ServiceRegistry::instance().get<workspace::DeveloperWorkspaceService>();
        QCOMPARE(QDir::cleanPath(service.workspaceRoot()), QDir::cleanPath(workspaceRoot));
        QVERIFY(QFileInfo(workspaceRoot).isDir());
        const std::optional<QString> stored = m_app->handles().preferences->string(
            QLatin1String(workspace::DeveloperWorkspaceService::workspaceRootKey));
        QVERIFY(stored);
        QCOMPARE(QDir::cleanPath(*stored), QDir::cleanPath(workspaceRoot));
        // The snapshot's inventory kept the tools, so the start-up screen did not check again.
        QCOMPARE(cachedTools().size(),
                 workspace::DeveloperWorkspaceService::toolCatalogueKeys().size());
        // This workspace has no agent token, so remote development cannot start; that refusal
        // is the only error allowed here.
        QStringList otherErrors;
        for (const core::LogRecord &record : m_app->errors()) {
            if (!record.error ||
                core::describeException(record.error).message != u"Workspace-Agent-Zugang fehlt.")
                otherErrors.append(
                    record.message + u": "_s +
                    (record.error ? core::describeException(record.error).message : QString()));
        }
        QVERIFY2(otherErrors.isEmpty(), qPrintable(otherErrors.join(u'\n')));
    }

private:
    // A start after an earlier sign-in: the session comes back from the credential store.
    void signInFromStore()
    {
        runTask(m_app->handles().credentials->write(
            QLatin1String(account::AuthSessionService::accessTokenKey),
            FixturePlatformBackend::makeJwt(QDateTime::currentDateTimeUtc().addSecs(3600))));
        runTask(m_app->handles().credentials->write(
            QLatin1String(account::AuthSessionService::refreshTokenKey),
            u"fixture-refresh-token"_s));
    }

    // Git and bash as files on PATH; Git answers its version after a while, so the screen shows
    // it being checked.
    void putGitOnPath()
    {
        putStubGitOnPath(*m_app, m_home.path());
        FakeProcessRunner &processes = *m_app->handles().processes;
        // Collected rather than failing at once, so one run names every call nobody expected.
        processes.setUnexpectedCallHandler(
            [this](const QString &message) { m_unexpectedCalls.append(message); });
    }

    QList<workspace::DeveloperToolStatus> cachedTools() const
    {
        const std::optional<QString> text = m_app->handles().preferences->string(kCacheKey);
        if (!text)
            return {};
        const auto document = nlohmann::ordered_json::parse(text->toStdString());
        QList<workspace::DeveloperToolStatus> tools;
        for (const auto &element : document.at("tools"))
            tools.append(workspace::DeveloperToolStatus::fromJson(element));
        return tools;
    }

    void enterWorkspace()
    {
        const QString folder = m_home.filePath(u"roaming/olmuth"_s);
        QFile context(folder + u"/workspace-context.json"_s);
        QVERIFY(context.open(QIODevice::WriteOnly));
        context.write(R"({"workspacePlatformId": "ws-42"})");
        context.close();
        QFile token(folder + u"/workspace-bootstrap.token"_s);
        QVERIFY(token.open(QIODevice::WriteOnly));
        token.write("fixture-bootstrap-token");
    }
};

QTEST_MAIN(TestStartupToolCheck)
#include "tst_startup_tool_check.moc"
