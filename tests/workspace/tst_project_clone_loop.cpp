#include "workspace/project_clone_loop.h"

#include "workspace/clone_target_paths.h"

#include "workspace/executable_resolver.h"
#include "workspace/git_tool.h"
#include "workspace/git_workspace_setup.h"

#include "account/project_clone_repositories.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/platform_paths.h"
#include "core/platform/process_runner.h"
#include "support/coro_test.h"
#include "support/fake_gitlab_access.h"
#include "support/git_http_fixture.h"
#include "support/recording_process_runner.h"
#include "support/windows_test_computer.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrel;
using namespace quorrel::workspace;
using namespace std::chrono_literals;
using test::GitHttpFixture;
using test::runTask;
using Status = InstallProgressStepStatus;

Q_DECLARE_METATYPE(quorrel::workspace::InstallProgressStepStatus)
Q_DECLARE_METATYPE(quorrel::account::ProjectCloneRepository)

namespace {

const QString secret = QStringLiteral("glpat-Secret-Token-9931");
// Clones over loopback take a second or two; a hang shows up as a time-out, never as a pass.
constexpr auto runLimit = 120s;

struct GitRun
{
    int exitCode = -1;
    QString output;
    QString error;
};

GitRun git(const QStringList &arguments, const QString &folder = {},
           const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
           const QByteArray &input = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start("git", arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

void writeText(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

account::ProjectCloneRepository repository(const QString &name, const QString &gitlabPath = {},
                                           std::optional<QString> componentType = {},
                                           std::optional<QString> techStack = {},
                                           std::optional<QString> scope = {})
{
    account::ProjectCloneRepository result;
    result.name = name;
    if (!gitlabPath.isEmpty())
        result.gitlabPath = gitlabPath;
    result.componentType = std::move(componentType);
    result.techStack = std::move(techStack);
    result.readAccessScope = std::move(scope);
    return result;
}

// One computer with real Git and a temporary home whose ~/.gitconfig sends
// https://127.0.0.1:<port>/ to the fixture, and a helper of the user's own that notes every call
// (it must never be asked, or it would keep the token).
struct Bench
{
    explicit Bench(QByteArray serverToken = secret.toUtf8())
        : server(std::move(serverToken))
    {
        QVERIFY(temporary.isValid());
        QVERIFY(server.isListening());
        paths.home = home();
        qputenv("HOME", QFile::encodeName(home()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(temporary.filePath("xdg")));
        writeText(home() + "/.gitconfig",
                  "[url \"" + server.baseUrl().toUtf8() + "\"]\n\tinsteadOf = " +
                      webOrigin().toUtf8() + "/\n"
                      "[init]\n\tdefaultBranch = main\n"
                      "[user]\n\tname = Test\n\temail = test@example.org\n"
                      "[credential]\n\thelper = \"!f() { echo \\\"$1\\\" >> " +
                      userHelperLog().toUtf8() + "; cat > /dev/null; }; f\"\n");
        environment.set("PATH", qEnvironmentVariable("PATH"));
        callbacks.onLine = [this](const QString &line) { lines.append(line); };
        callbacks.onProcessStarted = [this](core::RunningProcess &process) {
            processes.append(QPointer<core::RunningProcess>(&process));
        };
        callbacks.onRepositoryStarted = [this](const QString &path) { started.append(path); };
        callbacks.onRepositoryStatus = [this](const QString &path, Status status) {
            statuses.append({path, status});
        };
        callbacks.shouldCancel = [this] { return cancelled; };
    }

    QString home() const { return temporary.filePath("home"); }
    QString project() const { return temporary.filePath("shop"); }
    QString folder(const QString &relative) const { return project() + "/" + relative; }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(server.port()); }
    QString webOrigin() const { return "https://" + host(); }
    QString remoteOf(const QString &gitlabPath) const { return webOrigin() + "/" + gitlabPath + ".git"; }
    QString userHelperLog() const { return temporary.filePath("user-helper.log"); }

    // A repository on the server with one commit of these files on main.
    void seed(const QString &gitlabPath, const QMap<QString, QByteArray> &files)
    {
        const QString bare = server.createBareRepository(gitlabPath);
        QVERIFY(!bare.isEmpty());
        const QString work = temporary.filePath("seed/" + gitlabPath);
        QCOMPARE(git({"init", "-q", "-b", "main", work}).exitCode, 0);
        QCOMPARE(git({"-C", work, "remote", "add", "origin", bare}).exitCode, 0);
        commitOnServer(gitlabPath, files);
    }
    // Another commit on the server's main.
    void commitOnServer(const QString &gitlabPath, const QMap<QString, QByteArray> &files)
    {
        const QString work = temporary.filePath("seed/" + gitlabPath);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            writeText(work + "/" + it.key(), it.value());
        QCOMPARE(git({"-C", work, "add", "-A"}).exitCode, 0);
        QCOMPARE(git({"-C", work, "commit", "-q", "-m", "change"}).exitCode, 0);
        QCOMPARE(git({"-C", work, "push", "-q", "origin", "main"}).exitCode, 0);
    }
    QString serverHead(const QString &gitlabPath) const
    {
        return git({"--git-dir", server.repositoryFolder(gitlabPath), "rev-parse", "main"}).output;
    }
    QString localHead(const QString &relative) const
    {
        return git({"-C", folder(relative), "rev-parse", "HEAD"}).output;
    }
    QString originOf(const QString &relative) const
    {
        // As stored: get-url would show it rewritten by insteadOf.
        return git({"-C", folder(relative), "config", "--get", "remote.origin.url"}).output;
    }

    int run(const QList<account::ProjectCloneRepository> &repositories,
            const QString &token = secret)
    {
        lines.clear();
        statuses.clear();
        started.clear();
        return runTask(loop.cloneProjectGroupNative(token, webOrigin(), "group", project(),
                                                    repositories, callbacks),
                       runLimit);
    }

    QList<Status> statusesOf(const QString &path) const
    {
        QList<Status> found;
        for (const auto &[name, status] : statuses) {
            if (name == path)
                found.append(status);
        }
        return found;
    }

    QTemporaryDir temporary;
    GitHttpFixture server;
    core::FixedPlatformPaths paths;
    test::RecordingProcessRunner runner;
    core::LocalFileSystem fileSystem;
    core::MemoryEnvironment environment;
    core::SystemClock clock;
    ExecutableResolver resolver{runner, fileSystem, environment, clock, ExecutableSearchRules::Posix};
    GitTool gitTool{resolver, runner, fileSystem, environment, paths, clock};
    test::FakeGitlabAccess gitlab;
    GitWorkspaceSetup setup{gitTool, gitlab, runner, fileSystem, paths, GitWorkspaceSetup::Options{}};
    ProjectCloneLoop loop{gitTool, setup, runner, fileSystem, environment, ExecutableSearchRules::Posix};

    // Messages and attached error texts of the log while the bench lives.
    QStringList logged;
    core::LogSubscription logSubscription = core::KxLogger::addListener([this](const core::LogRecord &record) {
        logged.append(record.message);
        if (record.error)
            logged.append(core::describeException(record.error).message);
    });
    ProjectCloneLoopCallbacks callbacks;
    bool cancelled = false;
    QStringList lines;
    QList<std::pair<QString, Status>> statuses;
    QStringList started;
    QList<QPointer<core::RunningProcess>> processes;
};

// What Git's config of a checkout holds, to look for the token in it.
QString checkoutConfig(const Bench &bench, const QString &relative)
{
    return readText(bench.folder(relative) + "/.git/config");
}

// Windows in memory: Git for Windows installed, every command scripted.
struct WindowsComputer : test::WindowsTestComputer
{
    static constexpr auto git = "C:\\Program Files\\Git\\cmd\\git.exe";
    static constexpr auto project = "C:\\Users\\dev\\Documents\\Trelvix\\shop";

    WindowsComputer()
    {
        paths.home = "C:\\Users\\dev";
        fileSystem.writeFileAtomically(git, "MZ");
    }

    core::FixedPlatformPaths paths;
    ExecutableResolver resolver{runner, fileSystem, environment, clock,
                                ExecutableSearchRules::Windows};
    GitTool gitTool{resolver, runner, fileSystem, environment, paths, clock};
    test::FakeGitlabAccess gitlab;
    GitWorkspaceSetup setup{gitTool, gitlab, runner, fileSystem, paths, GitWorkspaceSetup::Options{}};
    ProjectCloneLoop loop{gitTool, setup, runner, fileSystem, environment,
                          ExecutableSearchRules::Windows};
};

} // namespace

class ProjectCloneLoopTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        qunsetenv("GIT_ASKPASS");
        qunsetenv("SSH_ASKPASS");
        qputenv("GIT_AUTHOR_NAME", "Test");
        qputenv("GIT_AUTHOR_EMAIL", "test@example.org");
        qputenv("GIT_COMMITTER_NAME", "Test");
        qputenv("GIT_COMMITTER_EMAIL", "test@example.org");
    }

    void clonesIntoProjectAndPackageFolders()
    {
        Bench bench;
        bench.seed("group/api", {{"README.md", "api\n"}});
        bench.seed("libs/packages/npm/utils", {{"package.json", "{}\n"}});

        const int code = bench.run({repository("api", {}, "service"), repository(""),
                                    repository("utils", "libs/packages/npm/utils", "package",
                                               "npm", "Public")});

        QCOMPARE(code, 0);
        const QString utils = "packages\\open-source\\npm\\utils";
        QCOMPARE(bench.started, QStringList({"api", utils}));
        QCOMPARE(bench.statusesOf("api"), QList<Status>{Status::done});
        QCOMPARE(bench.statusesOf(utils), QList<Status>{Status::done});
        QCOMPARE(bench.statuses.size(), 2);
        QCOMPARE(bench.lines,
                 QStringList({"Klonen: group/api -> api", "Abgeschlossen: api",
                              "Klonen: libs/packages/npm/utils -> " + utils,
                              "Abgeschlossen: " + utils}));
        QCOMPARE(readText(bench.folder("api/README.md")), "api\n");
        QCOMPARE(readText(bench.folder("packages/open-source/npm/utils/package.json")), "{}\n");
        QCOMPARE(bench.localHead("api"), bench.serverHead("group/api"));
        QCOMPARE(bench.originOf("api"), bench.remoteOf("group/api"));
        QCOMPARE(bench.originOf("packages/open-source/npm/utils"),
                 bench.remoteOf("libs/packages/npm/utils"));

        // The clone command itself: options before the address, nothing of the token in it.
        const QList<core::ProcessCommand> clones = bench.runner.commandsWithArgument("clone");
        QCOMPARE(clones.size(), 2);
        const core::ProcessCommand &clone = clones.first();
        QCOMPARE(clone.workingFolder, bench.project());
        QCOMPARE(clone.arguments.mid(clone.arguments.indexOf("clone")),
                 QStringList({"clone", "-b", "main", "--", bench.remoteOf("group/api"), "api"}));
        QCOMPARE(clone.environment.value("GIT_TERMINAL_PROMPT"), "0");
        QCOMPARE(clone.environment.value("GCM_INTERACTIVE"), "never");
        QVERIFY(!bench.server.requests().isEmpty());
    }

    void updatesExistingCheckout_data()
    {
        QTest::addColumn<QString>("localState");
        QTest::addColumn<Status>("expected");
        QTest::addColumn<int>("code");
        QTest::newRow("unchanged: fast-forwarded") << "none" << Status::done << 0;
        QTest::newRow("untracked files only: updated") << "untracked" << Status::done << 0;
        QTest::newRow("tracked change: skipped") << "tracked" << Status::skipped << 0;
        QTest::newRow("diverged main: failed") << "diverged" << Status::failed << 128;
    }

    void updatesExistingCheckout()
    {
        QFETCH(QString, localState);
        QFETCH(Status, expected);
        QFETCH(int, code);
        Bench bench;
        bench.seed("group/api", {{"a.txt", "one\n"}});
        bench.seed("group/web", {{"index.html", "<p>\n"}});
        QCOMPARE(bench.run({repository("api")}), 0);
        const QString before = bench.localHead("api");
        // Left from earlier versions or another host: the update puts origin back.
        QCOMPARE(git({"-C", bench.folder("api"), "remote", "set-url", "origin",
                      "https://oauth2:old@elsewhere.example/api.git"})
                     .exitCode,
                 0);
        bench.commitOnServer("group/api", {{"b.txt", "two\n"}});
        if (localState == "untracked")
            writeText(bench.folder("api/notes.txt"), "mine\n");
        if (localState == "tracked")
            writeText(bench.folder("api/a.txt"), "edited\n");
        if (localState == "diverged") {
            writeText(bench.folder("api/c.txt"), "local\n");
            QCOMPARE(git({"-C", bench.folder("api"), "add", "c.txt"}).exitCode, 0);
            QCOMPARE(git({"-C", bench.folder("api"), "commit", "-q", "-m", "local"}).exitCode, 0);
        }
        bench.runner.clear();

        const int result = bench.run({repository("api"), repository("web")});

        QCOMPARE(result, code);
        QCOMPARE(bench.started, QStringList({"api", "web"}));
        QCOMPARE(bench.statusesOf("api"), QList<Status>{expected});
        // The loop goes on after the first repository whatever became of it.
        QCOMPARE(bench.statusesOf("web"), QList<Status>{Status::done});
        QVERIFY(QFile::exists(bench.folder("web/index.html")));
        if (expected == Status::done) {
            QCOMPARE(bench.lines.mid(0, 2), QStringList({"Aktualisiere: api", "Abgeschlossen: api"}));
            QCOMPARE(bench.localHead("api"), bench.serverHead("group/api"));
            QCOMPARE(readText(bench.folder("api/b.txt")), "two\n");
            QCOMPARE(bench.originOf("api"), bench.remoteOf("group/api"));
        } else if (expected == Status::skipped) {
            QCOMPARE(bench.lines.first(), "Übersprungen (lokale Änderungen): api");
            QCOMPARE(bench.localHead("api"), before);
            QCOMPARE(readText(bench.folder("api/a.txt")), "edited\n");
            // Nothing but the status query ran in the skipped checkout.
            for (const core::ProcessCommand &command : bench.runner.commands()) {
                if (command.arguments.contains(bench.folder("api")))
                    QCOMPARE(command.arguments.mid(2, 1), QStringList{"status"});
            }
        } else {
            QCOMPARE(bench.lines.first(), "Aktualisiere: api");
            QVERIFY2(bench.lines.at(1).contains("Not possible to fast-forward"),
                     qPrintable(bench.lines.join('\n')));
            QCOMPARE(bench.lines.at(2), "Aktualisieren fehlgeschlagen: api");
            QVERIFY(!QFile::exists(bench.folder("api/b.txt")));
        }
        if (localState == "untracked")
            QCOMPARE(readText(bench.folder("api/notes.txt")), "mine\n");
    }

    void tokenTravelsOnlyInTheEnvironmentOfServerCommands()
    {
        Bench bench;
        bench.seed("group/api", {{"a.txt", "one\n"}});
        QCOMPARE(bench.run({repository("api")}), 0);
        QStringList allLines = bench.lines;
        bench.commitOnServer("group/api", {{"b.txt", "two\n"}});
        QCOMPARE(bench.run({repository("api")}), 0);
        allLines += bench.lines;

        QVERIFY(!bench.runner.argumentText().contains(secret));
        QVERIFY(!allLines.join('\n').contains(secret));
        QVERIFY(!bench.logged.join('\n').contains(secret));
        QVERIFY(!checkoutConfig(bench, "api").contains(secret));
        QVERIFY(!checkoutConfig(bench, "api").contains("oauth2"));
        QCOMPARE(bench.originOf("api"), bench.remoteOf("group/api"));
        // The user's own helper was never asked, so it could not store the token.
        QVERIFY(!QFile::exists(bench.userHelperLog()));
        QVERIFY(!readText(bench.home() + "/.gitconfig").contains(secret));

        // Clone, fetch and pull carry it in their environment; status, set-url and checkout not.
        QStringList withToken;
        QStringList withoutToken;
        for (const core::ProcessCommand &command : bench.runner.commands()) {
            if (command.program != "git" && !command.program.endsWith("/git"))
                continue;
            const QString name = [&] {
                for (const char *word : {"clone", "fetch", "pull", "status", "set-url", "checkout"}) {
                    if (command.arguments.contains(word))
                        return QString(word);
                }
                return QString();
            }();
            if (name.isEmpty())
                continue;
            if (command.environment.value("QUORREL_GIT_TOKEN") == secret)
                withToken.append(name);
            else
                withoutToken.append(name);
            QVERIFY(!command.environment.contains("QUORREL_GIT_TOKEN") ||
                    command.environment.value("QUORREL_GIT_TOKEN") == secret);
        }
        QCOMPARE(withToken, QStringList({"clone", "fetch", "pull"}));
        QCOMPARE(withoutToken, QStringList({"status", "set-url", "checkout"}));

        // The server saw oauth2 and the token as Basic credentials.
        bool authorized = false;
        for (const test::GitHttpRequest &request : bench.server.requests())
            authorized = authorized || request.authorized;
        QVERIFY(authorized);
    }

    void inlineHelperAnswersOnlyTheGitlabHost_data()
    {
        QTest::addColumn<QString>("askedHost");
        QTest::addColumn<bool>("answered");
        QTest::newRow("the GitLab host with its port") << "gitlab.example.org:8443" << true;
        QTest::newRow("same name, other port") << "gitlab.example.org" << false;
        QTest::newRow("another host") << "evil.example.org:8443" << false;
    }

    void inlineHelperAnswersOnlyTheGitlabHost()
    {
        QFETCH(QString, askedHost);
        QFETCH(bool, answered);
        Bench bench;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QMap<QString, QString> overlay =
            gitTokenCredentialEnvironment("gitlab.example.org:8443", secret);
        for (auto it = overlay.cbegin(); it != overlay.cend(); ++it)
            environment.insert(it.key(), it.value());
        const QStringList arguments = gitTokenCredentialArguments() +
                                      QStringList{"credential", "fill"};
        const QByteArray input = "protocol=https\nhost=" + askedHost.toUtf8() + "\n\n";

        const GitRun fill = git(arguments, {}, environment, input);

        if (answered) {
            QCOMPARE(fill.exitCode, 0);
            QVERIFY(fill.output.contains("username=oauth2"));
            QVERIFY(fill.output.contains("password=" + secret));
        } else {
            // Nobody else may answer and nothing may prompt: Git gives up.
            QVERIFY(fill.exitCode != 0);
            QVERIFY(!fill.output.contains(secret));
        }
        QVERIFY(!QFile::exists(bench.userHelperLog()));
    }

    void missingRepositoryFailsAndTheLoopGoesOn()
    {
        Bench bench;
        bench.seed("group/api", {{"a.txt", "one\n"}});

        const int code = bench.run({repository("ghost"), repository("api")});

        QCOMPARE(code, 128);
        QCOMPARE(bench.statusesOf("ghost"), QList<Status>{Status::failed});
        QCOMPARE(bench.statusesOf("api"), QList<Status>{Status::done});
        QCOMPARE(bench.lines.first(), "Klonen: group/ghost -> ghost");
        QVERIFY2(bench.lines.at(1).contains("not found", Qt::CaseInsensitive),
                 qPrintable(bench.lines.join('\n')));
        QVERIFY(!QFileInfo::exists(bench.folder("ghost")));
        QCOMPARE(bench.lines.last(), "Abgeschlossen: api");
    }

    void resultIsTheCodeOfTheLastFailure_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("code");
        // ghost is missing on the server (Git's 128); "-x" is refused before Git runs (1).
        QTest::newRow("first 128, third 1") << QStringList{"ghost", "api", "-x"} << 1;
        QTest::newRow("first 1, third 128") << QStringList{"-x", "api", "ghost"} << 128;
        QTest::newRow("all fine") << QStringList{"api"} << 0;
    }

    void resultIsTheCodeOfTheLastFailure()
    {
        QFETCH(QStringList, names);
        QFETCH(int, code);
        Bench bench;
        bench.seed("group/api", {{"a.txt", "one\n"}});
        QList<account::ProjectCloneRepository> repositories;
        for (const QString &name : names)
            repositories.append(repository(name));

        QCOMPARE(bench.run(repositories), code);
        QCOMPARE(bench.statusesOf("api"), QList<Status>{Status::done});
    }

    void refusesFoldersThatAreNoPlainPath_data()
    {
        QTest::addColumn<account::ProjectCloneRepository>("refused");
        QTest::newRow("an option as name") << repository("--config=core.sshCommand=touch pwned");
        QTest::newRow("parent folder as name") << repository("..");
        QTest::newRow("parent folder as category") << repository("lib", {}, "package", "..");
        QTest::newRow("drive as name") << repository("c:");
    }

    void refusesFoldersThatAreNoPlainPath()
    {
        QFETCH(account::ProjectCloneRepository, refused);
        Bench bench;
        bench.seed("group/api", {{"a.txt", "one\n"}});
        QVERIFY(QDir().mkpath(bench.project()));
        const QStringList besideBefore = QDir(bench.temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        const int code = bench.run({refused, repository("api")});

        const QString relative = localRepositoryRelativePath(refused);
        QCOMPARE(code, 1);
        QCOMPARE(bench.lines.first(), "Ungültiger Ordnername, Repository nicht geklont: " + relative);
        QCOMPARE(bench.statusesOf(relative), QList<Status>{Status::failed});
        QCOMPARE(bench.started, QStringList{"api"});
        QCOMPARE(bench.statusesOf("api"), QList<Status>{Status::done});
        QCOMPARE(bench.runner.commandsWithArgument("clone").size(), 1);
        QCOMPARE(QDir(bench.project()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"api"});
        QCOMPARE(QDir(bench.temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 besideBefore);
    }

    void refusesASecondRepositoryOnTheSameFolder()
    {
        Bench bench;
        bench.seed("group/api", {{"a.txt", "one\n"}});
        bench.seed("other/api", {{"other.txt", "other\n"}});

        const int code = bench.run({repository("api"), repository("API", "other/api")});

        QCOMPARE(code, 1);
        QCOMPARE(bench.started, QStringList{"api"});
        QCOMPARE(bench.statusesOf("api"), QList<Status>{Status::done});
        QCOMPARE(bench.statusesOf("API"), QList<Status>{Status::failed});
        QCOMPARE(bench.lines.last(),
                 "Ordner schon von einem anderen Repository belegt, nicht geklont: API");
        QCOMPARE(bench.originOf("api"), bench.remoteOf("group/api"));
        QVERIFY(!QFile::exists(bench.folder("api/other.txt")));
        QCOMPARE(bench.runner.commandsWithArgument("clone").size(), 1);

        // The next run updates the first one and still leaves the second alone.
        bench.runner.clear();
        QCOMPARE(bench.run({repository("api"), repository("API", "other/api")}), 1);
        QCOMPARE(bench.originOf("api"), bench.remoteOf("group/api"));
        QCOMPARE(bench.runner.commandsWithArgument("set-url").size(), 1);
    }

    void cancelMidTransferRemovesTheHalfClone()
    {
        Bench bench;
        bench.seed("group/api", {{"a.txt", QByteArray(256 * 1024, 'x')}});
        bench.seed("group/web", {{"index.html", "<p>\n"}});
        bench.server.setStallPackTransfers(true);
        bool folderWhenStalled = false;
        int killed = 0;
        connect(&bench.server, &GitHttpFixture::requestStalled, this, [&] {
            folderWhenStalled = QFileInfo::exists(bench.folder("api/.git"));
            // What the session's cancel does: the flag, then the current process tree.
            bench.cancelled = true;
            if (!bench.processes.isEmpty() && bench.processes.last()) {
                bench.processes.last()->killTree();
                ++killed;
            }
        });

        const int code = bench.run({repository("api"), repository("web")});

        QCOMPARE(code, 130);
        QVERIFY(folderWhenStalled);
        QCOMPARE(killed, 1);
        QVERIFY(!QFileInfo::exists(bench.folder("api")));
        QCOMPARE(bench.started, QStringList{"api"});
        QVERIFY(bench.statuses.isEmpty());
        QVERIFY(!QFileInfo::exists(bench.folder("web")));
        QVERIFY(std::any_of(bench.server.requests().cbegin(), bench.server.requests().cend(),
                            [](const test::GitHttpRequest &request) { return request.stalled; }));
    }

    void cancelledCloneLeavesAFolderThatWasThere()
    {
        Bench bench;
        bench.seed("group/api", {{"a.txt", QByteArray(256 * 1024, 'x')}});
        bench.server.setStallPackTransfers(true);
        // An empty folder of the user's: Git clones into it, and it must stay.
        QVERIFY(QDir().mkpath(bench.folder("api")));
        writeText(bench.folder("keep.txt"), "x");
        connect(&bench.server, &GitHttpFixture::requestStalled, this, [&] {
            bench.cancelled = true;
            if (!bench.processes.isEmpty() && bench.processes.last())
                bench.processes.last()->killTree();
        });

        QCOMPARE(bench.run({repository("api")}), 130);
        QVERIFY(QFileInfo(bench.folder("api")).isDir());
        QVERIFY(QFile::exists(bench.folder("keep.txt")));
    }

    void wrongTokenFailsAtOnce()
    {
        Bench bench("the-right-token");
        bench.seed("group/api", {{"a.txt", "one\n"}});

        const int code = bench.run({repository("api")});

        QCOMPARE(code, 128);
        QCOMPARE(bench.statusesOf("api"), QList<Status>{Status::failed});
        QVERIFY2(bench.lines.at(1).contains("Authentication failed"),
                 qPrintable(bench.lines.join('\n')));
        QVERIFY(!bench.lines.join('\n').contains(secret));
        QVERIFY(!bench.logged.join('\n').contains(secret));
        QVERIFY(!bench.runner.argumentText().contains(secret));
        QVERIFY(!QFileInfo::exists(bench.folder("api")));
        // It was offered and refused, nothing was prompted for.
        bool offered = false;
        for (const test::GitHttpRequest &request : bench.server.requests())
            offered = offered || (!request.authorization.isEmpty() && !request.authorized);
        QVERIFY(offered);
        QVERIFY(!QFile::exists(bench.userHelperLog()));
    }

    void originPortReachesItsOwnServer()
    {
        Bench bench;
        // The same address without the port leads to another server.
        GitHttpFixture portless(secret.toUtf8());
        QVERIFY(!portless.createBareRepository("group/api").isEmpty());
        QFile config(bench.home() + "/.gitconfig");
        QVERIFY(config.open(QIODevice::Append));
        config.write("[url \"" + portless.baseUrl().toUtf8() + "\"]\n\tinsteadOf = https://127.0.0.1/\n");
        config.close();
        bench.seed("group/api", {{"a.txt", "one\n"}});

        QCOMPARE(bench.run({repository("api")}), 0);
        QCOMPARE(bench.originOf("api"), "https://" + bench.host() + "/group/api.git");
        QVERIFY(portless.requests().isEmpty());
        QVERIFY(!bench.server.requests().isEmpty());
    }

    void withoutGitNothingHappens()
    {
        Bench bench;
        QTemporaryDir empty;
        bench.environment.set("PATH", empty.path());

        QCOMPARE(bench.run({repository("api")}), 127);
        QCOMPARE(bench.lines, QStringList{"Git wurde nicht gefunden."});
        QVERIFY(!QFileInfo::exists(bench.project()));
        QVERIFY(bench.started.isEmpty());
    }

    void originWithoutHostThrows_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::newRow("empty") << "";
        QTest::newRow("no scheme") << "gitlab.example.org";
        QTest::newRow("scheme only") << "https://";
        QTest::newRow("not an address") << "https://exa mple.org";
    }

    void originWithoutHostThrows()
    {
        QFETCH(QString, origin);
        Bench bench;
        QString message;
        try {
            runTask(bench.loop.cloneProjectGroupNative(secret, origin, "group", bench.project(),
                                                       {repository("api")}, bench.callbacks),
                    runLimit);
        } catch (const core::Error &error) {
            message = error.message();
        }
        QCOMPARE(message, "GIT_API_BASE_URL or GitLab web origin must be configured.");
        QVERIFY(QFileInfo(bench.project()).isDir());
        QVERIFY(bench.started.isEmpty());
    }

    void unexpectedErrorEndsTheLoop()
    {
        Bench bench;
        bench.seed("group/api", {{"a.txt", "one\n"}});
        // A file where the package tree must go: its folders cannot be made.
        writeText(bench.folder("packages"), "in the way\n");

        const int code = bench.run({repository("utils", "libs/packages/npm/utils", "package", "npm"),
                                    repository("api")});

        QCOMPARE(code, 1);
        QVERIFY2(bench.lines.last().startsWith("Projekt konnte nicht geklont werden: "),
                 qPrintable(bench.lines.join('\n')));
        QCOMPARE(bench.started, QStringList{"packages\\project\\npm\\utils"});
        QVERIFY(!QFileInfo::exists(bench.folder("api")));
        // What the line reports is in the log too, with the error.
        QVERIFY(bench.logged.join('\n').contains(
            bench.lines.last().mid(QString("Projekt konnte nicht geklont werden: ").size())));
    }
    void windowsCommandLinesAndFolders()
    {
        WindowsComputer windows;
        const QString project = WindowsComputer::project;
        const QString git = WindowsComputer::git;
        const QString api = project + "\\api";
        windows.fileSystem.createFolders(api + "\\.git");
        const QStringList token = gitTokenCredentialArguments();
        windows.runner
            .expect(git, QStringList{"-C", api, "status", "--porcelain", "--untracked-files=no"})
            .reply({});
        windows.runner
            .expect(git, QStringList{"-C", api, "remote", "set-url", "origin",
                                     "https://gitlab.example.org/group/api.git"})
            .reply({});
        windows.runner.expect(git, QStringList{"-C", api} + token + QStringList{"fetch", "origin"})
            .reply({});
        windows.runner.expect(git, QStringList{"-C", api, "checkout", "main"}).reply({});
        windows.runner
            .expect(git, QStringList{"-C", api} + token +
                             QStringList{"pull", "--ff-only", "origin", "main"})
            .reply({});
        windows.runner
            .expect(git, token + QStringList{"clone", "-b", "main", "--",
                                             "https://gitlab.example.org/libs/packages/npm/utils.git",
                                             "packages\\open-source\\npm\\utils"})
            .reply({.exitCode = 128, .standardError = "fatal: unable to access " + secret.toUtf8() + "\n"});
        QStringList lines;
        ProjectCloneLoopCallbacks callbacks;
        callbacks.onLine = [&lines](const QString &line) { lines.append(line); };
        QList<account::ProjectCloneRepository> repositories{
            repository("api"),
            repository("utils", "libs/packages/npm/utils", "package", "npm", "public")};

        const int code = runTask(windows.loop.cloneProjectGroupNative(
            secret, "https://gitlab.example.org", "group", project, repositories, callbacks));

        QCOMPARE(code, 128);
        QCOMPARE(windows.runner.unconsumedExpectations(), QStringList());
        const QList<test::FakeProcessRunner::Call> calls = windows.runner.calls();
        const core::ProcessCommand &clone = calls.last().command;
        QCOMPARE(clone.workingFolder, project);
        QCOMPARE(clone.environment.value("QUORREL_GIT_HOST"), "gitlab.example.org");
        QVERIFY(windows.fileSystem.kind(project + "\\packages\\open-source\\npm") ==
                core::FileKind::Directory);
        QCOMPARE(lines, QStringList({"Aktualisiere: api", "Abgeschlossen: api",
                                     "Klonen: libs/packages/npm/utils -> "
                                     "packages\\open-source\\npm\\utils",
                                     "fatal: unable to access •••"}));
    }
};

QTEST_GUILESS_MAIN(ProjectCloneLoopTest)
#include "tst_project_clone_loop.moc"
