#include "workspace/developer_workspace_service.h"
#include "workspace/workspace_model.h"

#include "core/errors.h"
#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/http_client.h"
#include "core/platform/platform_paths.h"
#include "core/platform/process_runner.h"
#include "support/coro_test.h"
#include "support/fake_gitlab_access.h"
#include "support/memory_preferences_store.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QCoroTimer>

#include <algorithm>
#include <chrono>
#include <memory>

Q_DECLARE_METATYPE(quorrel::workspace::WorkspaceHealth)

using namespace quorrel;
using namespace quorrel::workspace;
using quorrel::test::runTask;

namespace {

// Real processes, counted: how many ran, and the most at the same time.
class CountingRunner final : public core::ProcessRunner
{
public:
    int started = 0;
    int running = 0;
    int mostAtOnce = 0;

    QCoro::Task<core::ProcessResult> run(core::ProcessCommand command) override
    {
        ++started;
        mostAtOnce = std::max(mostAtOnce, ++running);
        core::ProcessResult result = co_await m_real.run(std::move(command));
        --running;
        co_return result;
    }
    std::unique_ptr<core::RunningProcess> start(core::ProcessCommand command) override
    {
        ++started;
        return m_real.start(std::move(command));
    }
    bool startDetached(const core::ProcessCommand &command) override
    {
        ++started;
        return m_real.startDetached(command);
    }

private:
    core::QProcessRunner m_real;
};

int git(const QStringList &arguments)
{
    QProcess process;
    process.start(u"git"_qs, arguments);
    if (!process.waitForFinished(20000))
        return -1;
    return process.exitCode();
}

void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// A repository with one commit on "trunk", optionally an origin.
void makeRepository(const QString &folder, const QString &origin = {}, bool commit = true)
{
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(git({u"-c"_qs, u"init.defaultBranch=trunk"_qs, u"init"_qs, u"-q"_qs, folder}), 0);
    if (commit) {
        writeText(folder + u"/README.md"_qs, "hello\n");
        QCOMPARE(git({u"-C"_qs, folder, u"add"_qs, u"README.md"_qs}), 0);
        QCOMPARE(git({u"-C"_qs, folder, u"commit"_qs, u"-q"_qs, u"-m"_qs, u"first"_qs}), 0);
    }
    if (!origin.isEmpty())
        QCOMPARE(git({u"-C"_qs, folder, u"remote"_qs, u"add"_qs, u"origin"_qs, origin}), 0);
}

// A Linux computer with real folders below a temporary home and the real Git on PATH (or none).
struct Computer
{
    Computer()
    {
        paths.home = home.path();
        environment.set(u"PATH"_qs, qEnvironmentVariable("PATH"));
        environment.set(u"HOME"_qs, home.path());
    }

    QString folder(const QString &name) const { return home.filePath(name); }
    // The project of a folder as a snapshot lists it: repositories found, Git not yet asked.
    WorkspaceProject scanned(const QString &projectFolder)
    {
        WorkspaceProject project;
        project.id = u"p1"_qs;
        project.slug = u"web"_qs;
        project.workspaceRoot = projectFolder;
        project.health = WorkspaceHealth::ready;
        return runTask(service.attachRepositoryTree(project));
    }

    QTemporaryDir home;
    CountingRunner runner;
    core::LocalFileSystem files;
    core::MemoryEnvironment environment{{}, core::MemoryEnvironment::Names::CaseSensitive};
    core::FixedPlatformPaths paths;
    core::SystemClock clock;
    test::MemoryPreferencesStore preferences;
    core::NetworkHttpClient http;
    test::FakeGitlabAccess gitlab;
    DeveloperWorkspaceService service{runner, files,       environment, paths,
                                      clock,  preferences, http,        gitlab,
                                      ExecutableSearchRules::Posix};
};

const WorkspaceRepository *byName(const WorkspaceProject &project, const QString &name)
{
    for (const WorkspaceRepository &repository : project.repositories) {
        if (repository.name == name)
            return &repository;
    }
    return nullptr;
}

} // namespace

class ProjectDetailsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_gitHome.isValid());
        // Git of the test reads no configuration of this computer.
        qputenv("HOME", QFile::encodeName(m_gitHome.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_gitHome.filePath(u"xdg"_qs)));
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        qputenv("GIT_AUTHOR_NAME", "Test");
        qputenv("GIT_AUTHOR_EMAIL", "test@example.org");
        qputenv("GIT_COMMITTER_NAME", "Test");
        qputenv("GIT_COMMITTER_EMAIL", "test@example.org");
        if (git({u"--version"_qs}) != 0)
            QSKIP("git is not installed here");
    }

    void detailsOfRealRepositories_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("commit");
        QTest::addColumn<QString>("change"); // "untracked", "modified" or none
        QTest::addColumn<QString>("branch");
        QTest::addColumn<bool>("localChanges");
        QTest::addColumn<QString>("browserUrl"); // empty: none
        QTest::newRow("clean, former host over https")
            << u"https://git.trelvix.io/acme/web.git"_qs << true << QString() << u"trunk"_qs
            << false << u"https://gitlab.trelvix.com/acme/web"_qs;
        QTest::newRow("former host over ssh")
            << u"git@git.trelvix.io:acme/api.git"_qs << true << QString() << u"trunk"_qs << false
            << u"https://gitlab.trelvix.com/acme/api"_qs;
        QTest::newRow("other host, credentials dropped")
            << u"https://ada:secret@example.org/x/y.git"_qs << true << QString() << u"trunk"_qs
            << false << u"https://example.org/x/y"_qs;
        QTest::newRow("untracked file only")
            << QString() << true << u"untracked"_qs << u"trunk"_qs << true << QString();
        QTest::newRow("modified file")
            << u"https://gitlab.trelvix.com/acme/web"_qs << true << u"modified"_qs << u"trunk"_qs
            << true << u"https://gitlab.trelvix.com/acme/web"_qs;
        QTest::newRow("no commit yet")
            << QString() << false << QString() << u"unknown branch"_qs << false << QString();
    }
    void detailsOfRealRepositories()
    {
        QFETCH(QString, origin);
        QFETCH(bool, commit);
        QFETCH(QString, change);
        QFETCH(QString, branch);
        QFETCH(bool, localChanges);
        QFETCH(QString, browserUrl);
        Computer computer;
        const QString project = computer.folder(u"acme/web"_qs);
        const QString app = project + u"/app"_qs;
        makeRepository(app, origin, commit);
        if (change == u"untracked"_qs)
            writeText(app + u"/notes.txt"_qs, "new\n");
        if (change == u"modified"_qs)
            writeText(app + u"/README.md"_qs, "changed\n");
        QVERIFY(QDir().mkpath(project + u"/docs"_qs)); // no repository: Git is not asked

        const WorkspaceProject listed = computer.scanned(project);
        QCOMPARE(listed.repositories.size(), 2);
        const int before = computer.runner.started;
        const WorkspaceProject details = runTask(computer.service.inspectProjectForDetails(listed));

        const WorkspaceRepository *read = byName(details, u"app"_qs);
        QVERIFY(read);
        QCOMPARE(read->branch, branch);
        QCOMPARE(read->hasLocalChanges, localChanges);
        QCOMPARE(read->browserUrl,
                 browserUrl.isEmpty() ? std::nullopt : std::optional<QString>(browserUrl));
        QCOMPARE(read->path, app);
        QCOMPARE(read->relativePath, u"app"_qs);
        QCOMPARE(*byName(details, u"docs"_qs), *byName(listed, u"docs"_qs));
        QCOMPARE(computer.runner.started - before, 3);

        // The next snapshot scan shows what the details read, without Git.
        const WorkspaceProject rescanned = computer.scanned(project);
        QCOMPARE(*byName(rescanned, u"app"_qs), *read);
        QCOMPARE(computer.runner.started - before, 3);
    }

    void aSecondViewAsksGitNoMore()
    {
        Computer computer;
        const QString project = computer.folder(u"acme/web"_qs);
        makeRepository(project + u"/app"_qs, u"https://git.trelvix.io/acme/web.git"_qs);
        const WorkspaceProject listed = computer.scanned(project);
        const WorkspaceProject first = runTask(computer.service.inspectProjectForDetails(listed));
        const int afterFirst = computer.runner.started;

        // Git gone and the folder changed: the second view shows the first one's values.
        computer.environment.set(u"PATH"_qs, computer.folder(u"nothing-here"_qs));
        writeText(project + u"/app/notes.txt"_qs, "new\n");
        const WorkspaceProject second = runTask(computer.service.inspectProjectForDetails(listed));
        QCOMPARE(second, first);
        QCOMPARE(computer.runner.started, afterFirst);
        QVERIFY(!second.repositories.first().hasLocalChanges);
    }

    void withoutGitNothingChangesAndNothingIsKept()
    {
        Computer computer;
        const QString project = computer.folder(u"acme/web"_qs);
        makeRepository(project + u"/app"_qs, u"https://git.trelvix.io/acme/web.git"_qs);
        const WorkspaceProject listed = computer.scanned(project);

        computer.environment.set(u"PATH"_qs, computer.folder(u"nothing-here"_qs));
        const WorkspaceProject without = runTask(computer.service.inspectProjectForDetails(listed));
        QCOMPARE(without, listed);
        QCOMPARE(computer.runner.started, 0);

        // Nothing was kept: once Git is there, the next view reads it.
        computer.environment.set(u"PATH"_qs, qEnvironmentVariable("PATH"));
        const WorkspaceProject with = runTask(computer.service.inspectProjectForDetails(listed));
        QCOMPARE(with.repositories.first().branch, u"trunk"_qs);
        QCOMPARE(with.repositories.first().browserUrl,
                 std::optional<QString>(u"https://gitlab.trelvix.com/acme/web"_qs));
        QCOMPARE(computer.runner.started, 3);
    }

    void detailsFindTheRepositoriesOrTheMissingFolder_data()
    {
        QTest::addColumn<WorkspaceHealth>("health");
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<WorkspaceHealth>("expectedHealth");
        QTest::addColumn<int>("repositories");
        QTest::addColumn<int>("processes");
        QTest::newRow("needs clone, no repositories: unchanged")
            << WorkspaceHealth::needsClone << true << WorkspaceHealth::needsClone << 0 << 0;
        QTest::newRow("listed without repositories: found now")
            << WorkspaceHealth::ready << true << WorkspaceHealth::ready << 1 << 3;
        QTest::newRow("folder gone")
            << WorkspaceHealth::ready << false << WorkspaceHealth::needsClone << 0 << 0;
    }
    void detailsFindTheRepositoriesOrTheMissingFolder()
    {
        QFETCH(WorkspaceHealth, health);
        QFETCH(bool, folderExists);
        QFETCH(WorkspaceHealth, expectedHealth);
        QFETCH(int, repositories);
        QFETCH(int, processes);
        Computer computer;
        const QString folder = computer.folder(u"acme/web"_qs);
        if (folderExists)
            makeRepository(folder + u"/app"_qs);
        WorkspaceProject project;
        project.id = u"p1"_qs;
        project.slug = u"web"_qs;
        project.workspaceRoot = folder;
        project.health = health;

        const WorkspaceProject details = runTask(computer.service.inspectProjectForDetails(project));
        QCOMPARE(details.health, expectedHealth);
        QCOMPARE(details.repositories.size(), repositories);
        QCOMPARE(computer.runner.started, processes);
        if (health == WorkspaceHealth::needsClone)
            QCOMPARE(details, project);
    }

    void nineRepositoriesAreReadFourAtATimeInOrder()
    {
        Computer computer;
        const QString project = computer.folder(u"acme/web"_qs);
        QStringList expected;
        for (int i = 1; i <= 9; ++i) {
            const QString name = u"repo%1"_qs.arg(i);
            makeRepository(project + u'/' + name, u"https://gitlab.trelvix.com/acme/"_qs + name);
            expected.append(u"https://gitlab.trelvix.com/acme/"_qs + name);
        }
        const WorkspaceProject listed = computer.scanned(project);
        const WorkspaceProject details = runTask(computer.service.inspectProjectForDetails(listed));
        QStringList addresses;
        for (const WorkspaceRepository &repository : details.repositories)
            addresses.append(repository.browserUrl.value_or(QString()));
        QCOMPARE(addresses, expected);
        QCOMPARE(computer.runner.started, 27);
        QVERIFY2(computer.runner.mostAtOnce <= 12, qPrintable(QString::number(computer.runner.mostAtOnce)));
    }

    void mapConcurrentRunsAtMostFourInInputOrder_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("failing"); // index of the item whose function throws; -1: none
        QTest::addColumn<int>("mostAtOnce");
        QTest::newRow("none") << 0 << -1 << 0;
        QTest::newRow("two") << 2 << -1 << 2;
        QTest::newRow("nine") << 9 << -1 << 4;
        QTest::newRow("nine, the third fails") << 9 << 2 << 4;
    }
    void mapConcurrentRunsAtMostFourInInputOrder()
    {
        QFETCH(int, items);
        QFETCH(int, failing);
        QFETCH(int, mostAtOnce);
        QList<WorkspaceRepository> input;
        for (int i = 0; i < items; ++i) {
            WorkspaceRepository repository;
            repository.name = QString::number(i);
            input.append(repository);
        }
        struct Counts
        {
            int running = 0;
            int most = 0;
            int finished = 0;
        };
        auto counts = std::make_shared<Counts>();
        std::function<QCoro::Task<WorkspaceRepository>(WorkspaceRepository)> function =
            [counts, failing, items](WorkspaceRepository repository) -> QCoro::Task<WorkspaceRepository> {
            const int index = repository.name.toInt();
            counts->most = std::max(counts->most, ++counts->running);
            // Later items end sooner, so the order of completion is not the input order.
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(std::chrono::milliseconds(2 * (items - index)));
            co_await timer;
            --counts->running;
            ++counts->finished;
            if (index == failing)
                throw core::Error(u"kaputt"_qs);
            repository.branch = u"b"_qs + repository.name;
            co_return repository;
        };

        if (failing >= 0) {
            QVERIFY_THROWS_EXCEPTION(
                core::Error, runTask(DeveloperWorkspaceService::mapConcurrent(input, function)));
            // The others ran to their end first.
            QCOMPARE(counts->running, 0);
            QVERIFY(counts->finished >= 4);
        } else {
            const QList<WorkspaceRepository> output =
                runTask(DeveloperWorkspaceService::mapConcurrent(input, function));
            QCOMPARE(output.size(), items);
            for (int i = 0; i < items; ++i)
                QCOMPARE(output.at(i).branch, u"b"_qs + QString::number(i));
            QCOMPARE(counts->finished, items);
        }
        QCOMPARE(counts->most, mostAtOnce);
    }

private:
    QTemporaryDir m_gitHome;
};

QTEST_GUILESS_MAIN(ProjectDetailsTest)
#include "tst_project_details.moc"
