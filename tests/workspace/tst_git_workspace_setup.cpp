#include "workspace/git_workspace_setup.h"

#include "workspace/executable_resolver.h"
#include "workspace/git_tool.h"
#include "workspace/gitlab_access.h"

#include "account/backend_client.h"
#include "core/logging/kx_logger.h"
#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/platform_paths.h"
#include "core/platform/process_runner.h"
#include "support/coro_test.h"
#include "support/fake_process_runner.h"
#include "support/memory_file_system.h"
#include "support/windows_test_computer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrel;
using namespace quorrel::workspace;
using namespace std::chrono_literals;
using test::runTask;

namespace {

const QString origin = "https://gitlab.trelvix.com";
const QString host = "gitlab.trelvix.com";
const QString secret = "glpat-Very-Secret-7781";

// Keeps get/store/erase in the file named by FAKE_CREDENTIAL_FILE, one "host password" a line.
const QByteArray fakeHelperScript =
    "#!/bin/sh\n"
    "store=\"$FAKE_CREDENTIAL_FILE\"\n"
    "input=$(cat)\n"
    "host=$(printf '%s\\n' \"$input\" | sed -n 's/^host=//p')\n"
    "touch \"$store\"\n"
    "case \"$1\" in\n"
    "get)\n"
    "  line=$(grep \"^$host \" \"$store\" | tail -n 1)\n"
    "  [ -n \"$line\" ] && printf 'username=oauth2\\npassword=%s\\n' \"${line#* }\"\n"
    "  ;;\n"
    "store)\n"
    "  password=$(printf '%s\\n' \"$input\" | sed -n 's/^password=//p')\n"
    "  grep -v \"^$host \" \"$store\" > \"$store.new\"\n"
    "  printf '%s %s\\n' \"$host\" \"$password\" >> \"$store.new\"\n"
    "  mv \"$store.new\" \"$store\"\n"
    "  ;;\n"
    "erase)\n"
    "  grep -v \"^$host \" \"$store\" > \"$store.new\"; mv \"$store.new\" \"$store\"\n"
    "  ;;\n"
    "esac\n"
    "exit 0\n";

class FakeGitlab final : public GitlabAccess
{
public:
    QCoro::Task<GitlabPublicConfig> ensureGitlabPublicConfigLoaded() override
    {
        co_return std::as_const(config);
    }
    GitlabPublicConfig gitlabPublicConfig() const override { return config; }
    QCoro::Task<NativeAppGitTokenResult> ensureNativeAppGitToken(bool hasLocalToken) override
    {
        ++tokenCalls;
        lastHasLocalToken = hasLocalToken;
        if (refusal)
            throw account::BackendRequestException(*refusal, 403);
        co_return std::as_const(answer);
    }

    GitlabPublicConfig config{origin, origin + "/api/v4"};
    NativeAppGitTokenResult answer{"quorrel-dev-box", "created", secret};
    std::optional<QString> refusal;
    int tokenCalls = 0;
    bool lastHasLocalToken = false;
};

// The real runner, noting every command it was given.
class RecordingRunner final : public core::ProcessRunner
{
public:
    QCoro::Task<core::ProcessResult> run(core::ProcessCommand command) override
    {
        commands.append(command);
        return real.run(std::move(command));
    }
    std::unique_ptr<core::RunningProcess> start(core::ProcessCommand command) override
    {
        commands.append(command);
        return real.start(std::move(command));
    }
    bool startDetached(const core::ProcessCommand &command) override
    {
        commands.append(command);
        return real.startDetached(command);
    }
    // Everything of the commands but their standard input.
    QString visibleText() const
    {
        QStringList parts;
        for (const core::ProcessCommand &command : commands) {
            parts << command.program << command.arguments << command.workingFolder;
            for (auto it = command.environment.cbegin(); it != command.environment.cend(); ++it)
                parts << it.key() + "=" + it.value();
        }
        return parts.join('\n');
    }

    core::QProcessRunner real;
    QList<core::ProcessCommand> commands;
};

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void writeText(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

struct GitRun
{
    int exitCode = -1;
    QString output;
};

GitRun git(const QStringList &arguments, const QString &folder = {})
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start("git", arguments);
    if (!process.waitForFinished(20000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
}

void makeRepository(const QString &folder, const QString &remote = {})
{
    QDir().mkpath(folder);
    QCOMPARE(git({"init", "-q", folder}).exitCode, 0);
    if (!remote.isEmpty())
        QCOMPARE(git({"-C", folder, "remote", "add", "origin", remote}).exitCode, 0);
}

QString originOf(const QString &repository)
{
    return git({"-C", repository, "remote", "get-url", "origin"}).output;
}

// A temporary home with real git, the fake credential helper on PATH and the workspace root
// "ws" below the home folder.
struct RealComputer
{
    RealComputer()
    {
        QVERIFY(home.isValid());
        paths.home = home.path();
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("xdg")));
        qputenv("FAKE_CREDENTIAL_FILE", QFile::encodeName(credentialStore()));
        writeText(home.filePath("bin/git-credential-fake"), fakeHelperScript);
        QFile::setPermissions(home.filePath("bin/git-credential-fake"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(home.filePath("bin")) + ":" + originalPath);
        setPlatformCredentialStoreHelper("fake");
    }
    ~RealComputer() { qputenv("PATH", originalPath); }

    QString root() const { return home.filePath("ws"); }
    QString configFile() const { return home.filePath(".config/trelvix/workspace-git.config"); }
    QString hooksFolder() const { return home.filePath(".config/trelvix/git-hooks"); }
    QString globalConfig() const { return home.filePath(".gitconfig"); }
    QString credentialStore() const { return home.filePath("credential-store"); }
    QString legacyFile() const { return home.filePath(".config/trelvix/workspace-git-credentials"); }

    QList<ToolInstallProgress> runSession(const QString &email = "ada@example.org",
                                          const QString &name = "Ada Lovelace")
    {
        const ToolInstallSession session = setup.configureGitIdentitySession(email, email, name);
        return readAll(session);
    }
    static QList<ToolInstallProgress> readAll(const ToolInstallSession &session)
    {
        QList<ToolInstallProgress> records;
        for (int i = 0; i < 200; ++i) {
            const std::optional<ToolInstallProgress> next = runTask(session.next(), 60s);
            if (!next)
                break;
            records.append(*next);
        }
        return records;
    }

    QByteArray originalPath = qgetenv("PATH");
    QTemporaryDir home;
    core::FixedPlatformPaths paths;
    RecordingRunner runner;
    core::LocalFileSystem fileSystem;
    core::SystemEnvironment environment;
    core::SystemClock clock;
    ExecutableResolver resolver{runner, fileSystem, environment, clock, ExecutableSearchRules::Posix};
    GitTool gitTool{resolver, runner, fileSystem, environment, paths, clock};
    FakeGitlab gitlab;
    std::optional<QString> rootOverride = root();
    QList<QList<DeveloperToolStatus>> persisted;
    GitWorkspaceSetup setup{gitTool,    gitlab, runner, fileSystem, paths,
                            GitWorkspaceSetup::Options{
                                .workspaceRootOverride = [this] { return rootOverride; },
                                .workspaceMode = [] { return false; },
                                .persistToolStatuses =
                                    [this](QList<DeveloperToolStatus> tools) -> QCoro::Task<> {
                                        persisted.append(tools);
                                        co_return;
                                    }}};
};

QStringList messages(const QList<ToolInstallProgress> &records)
{
    QStringList texts;
    for (const ToolInstallProgress &record : records)
        texts << record.message;
    return texts;
}

QString expectedBlock(const RealComputer &computer, bool withCredential = true)
{
    QStringList lines{"# BEGIN olmuth workspace git scope",
                      "[includeIf \"gitdir:" + computer.root() + "/\"]",
                      "\tpath = \"" + computer.configFile() + "\""};
    if (withCredential)
        lines << "[credential \"" + origin + "\"]" << "\thelper =" << "\thelper = fake"
              << "\tusername = oauth2";
    lines << "# END olmuth workspace git scope";
    return lines.join('\n');
}

DeveloperToolStatus gitStatus(bool installed, bool needsAttention)
{
    DeveloperToolStatus status;
    status.name = "Git";
    status.executable = "git";
    status.installed = installed;
    status.needsAttention = needsAttention;
    return status;
}

DeveloperToolStatus otherStatus()
{
    DeveloperToolStatus status;
    status.name = "Node.js";
    status.executable = "node";
    status.installed = true;
    return status;
}

} // namespace

class GitWorkspaceSetupTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        qputenv("GIT_AUTHOR_NAME", "Test");
        qputenv("GIT_AUTHOR_EMAIL", "test@example.org");
        qputenv("GIT_COMMITTER_NAME", "Test");
        qputenv("GIT_COMMITTER_EMAIL", "test@example.org");
    }

    void sessionWritesKeysHookAndBlock()
    {
        RealComputer computer;
        QList<core::LogRecord> logged;
        const core::LogSubscription subscription =
            core::KxLogger::addListener([&logged](const core::LogRecord &r) { logged.append(r); });
        // The user's own settings next to what an earlier version left behind.
        writeText(computer.globalConfig(),
                  "[user]\n\tname = Own Name\n\temail = own@example.org\n"
                  "[credential]\n\thelper = cache\n\thelper = store --file " +
                      computer.legacyFile().toUtf8() +
                      "\n[credential \"https://gitlab.trelvix.com\"]\n\tusername = oauth2\n");
        QDir().mkpath(computer.root());

        const QList<ToolInstallProgress> records = computer.runSession();
        QVERIFY(!records.isEmpty());
        QCOMPARE(records.last().message, "Git-Konfiguration abgeschlossen.");
        QCOMPARE(records.last().state, DeveloperToolInstallState::success);
        QCOMPARE(messages(records).mid(0, 9),
                 QStringList({"Erstelle Konfigurationsverzeichnis…",
                              "Setze user.name=Ada Lovelace",
                              "Setze user.email=ada@example.org",
                              "Setze credential.helper für Workspace…",
                              "Setze pull.rebase=false für gitlab.trelvix.com…",
                              "Richte Git Pre-Commit Hook ein…", "GitLab Token wird vorbereitet…",
                              "GitLab PAT quorrel-dev-box (created) bereitgestellt.",
                              "Setze credential.https://gitlab.trelvix.com.username=oauth2 für "
                              "ada@example.org"}));

        const GitRun list = git({"config", "--file", computer.configFile(), "--list"});
        QCOMPARE(list.exitCode, 0);
        QCOMPARE(list.output.split('\n'),
                 QStringList({"user.name=Ada Lovelace", "user.email=ada@example.org",
                              "credential.helper=", "credential.helper=fake", "pull.rebase=false",
                              "core.hookspath=" + computer.hooksFolder(),
                              "credential.https://gitlab.trelvix.com.username=oauth2"}));
        QCOMPARE(readText(computer.hooksFolder() + "/pre-commit"),
                 QString("#!/bin/sh\nset -e\nif ! command -v zv >/dev/null 2>&1; then\n"
                         "  echo \"zv CLI is not installed.\" >&2\n  exit 1\nfi\n"
                         "exec zv git pre-commit check\n"));
        const QString global = readText(computer.globalConfig());
        QVERIFY2(global.endsWith("\n\n" + expectedBlock(computer) + "\n"), qPrintable(global));
        QCOMPARE(readText(computer.credentialStore()), host + " " + secret + "\n");

        // Below the root the workspace identity and helper apply; elsewhere the user's own.
        makeRepository(computer.root() + "/group/app");
        makeRepository(computer.home.filePath("elsewhere/app"));
        QCOMPARE(git({"config", "user.name"}, computer.root() + "/group/app").output, "Ada Lovelace");
        QCOMPARE(git({"config", "--get-all", "credential.helper"}, computer.root() + "/group/app")
                     .output.split('\n'),
                 QStringList({"cache", "", "fake"})); // the empty entry clears the user's
        QCOMPARE(git({"config", "user.name"}, computer.home.filePath("elsewhere/app")).output,
                 "Own Name");
        QCOMPARE(git({"config", "--get-all", "credential.helper"}, computer.home.filePath("elsewhere/app"))
                     .output,
                 "cache");
        // Only what the earlier version wrote is gone from the global file.
        QCOMPARE(git({"config", "--global", "user.email"}).output, "own@example.org");
        QCOMPARE(git({"config", "--global", "--get-all", "credential.helper"}).output, "cache");
        // The earlier entry is gone; the block's own stays.
        QCOMPARE(git({"config", "--global", "--get-all",
                      "credential.https://gitlab.trelvix.com.username"})
                     .output,
                 "oauth2");

        // The token went over standard input only.
        QVERIFY(!computer.runner.visibleText().contains(secret));
        QVERIFY(!readText(computer.configFile()).contains(secret));
        QVERIFY(!global.contains(secret));
        QVERIFY(!readText(computer.root() + "/group/app/.git/config").contains(secret));
        for (const ToolInstallProgress &record : records)
            QVERIFY(!record.message.contains(secret));
        for (const core::LogRecord &record : std::as_const(logged))
            QVERIFY(!record.message.contains(secret));
        bool approved = false;
        for (const core::ProcessCommand &command : std::as_const(computer.runner.commands))
            approved = approved || command.standardInput.contains(secret.toUtf8());
        QVERIFY(approved);
    }

    void placement_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("expected"); // BLOCK stands for the block
        QTest::newRow("missing file") << QByteArray() << "BLOCK\n";
        QTest::newRow("blank file") << QByteArray("\n\n  \n") << "BLOCK\n";
        QTest::newRow("no markers") << QByteArray("[core]\n\teditor = vim\n")
                                    << "[core]\n\teditor = vim\n\nBLOCK\n";
        QTest::newRow("in-place replacement")
            << QByteArray("[core]\n\teditor = vim\n\n\n# BEGIN olmuth workspace git scope\n"
                          "[includeIf \"gitdir:/old/\"]\n\tpath = /old.config\n"
                          "# END olmuth workspace git scope\n\n\n[alias]\n\tst = status\n")
            << "[core]\n\teditor = vim\n\nBLOCK\n\n[alias]\n\tst = status\n";
        QTest::newRow("end before begin")
            << QByteArray("# END olmuth workspace git scope\n[alias]\n\tst = status\n")
            << "# END olmuth workspace git scope\n[alias]\n\tst = status\n\nBLOCK\n";
        QTest::newRow("orphan begin kept")
            << QByteArray("# BEGIN olmuth workspace git scope\n[alias]\n\tst = status\n")
            << "# BEGIN olmuth workspace git scope\n[alias]\n\tst = status\n\nBLOCK\n";
    }
    void placement()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, expected);
        RealComputer computer;
        if (!before.isEmpty())
            writeText(computer.globalConfig(), before);
        const QString block = expectedBlock(computer);
        expected.replace("BLOCK", block);

        for (int run = 0; run < 3; ++run) {
            QVERIFY(runTask(computer.setup.syncWorkspaceGitScope()));
            QCOMPARE(readText(computer.globalConfig()), expected);
        }
        // Git reads it, and the user's settings stay readable.
        QCOMPARE(git({"config", "--global", "--list"}).exitCode, 0);
        if (expected.contains("st = status"))
            QCOMPARE(git({"config", "--global", "alias.st"}).output, "status");
    }

    void unchangedGitconfigIsNotWritten()
    {
        RealComputer computer;
        QVERIFY(runTask(computer.setup.syncWorkspaceGitScope()));
        const QDateTime first = QFileInfo(computer.globalConfig()).fileTime(QFileDevice::FileModificationTime);
        QFile::setPermissions(computer.globalConfig(), QFile::ReadOwner);
        // Read-only: a write would replace the file; nothing happens when nothing changed.
        QVERIFY(runTask(computer.setup.syncWorkspaceGitScope()));
        QCOMPARE(QFileInfo(computer.globalConfig()).fileTime(QFileDevice::FileModificationTime), first);
        QCOMPARE(QFileInfo(computer.globalConfig()).permissions() & QFile::WriteOwner, 0);
    }

    void linkedGitconfigKeepsItsLink()
    {
        RealComputer computer;
        const QString target = computer.home.filePath("dotfiles/gitconfig");
        writeText(target, "[alias]\n\tst = status\n");
        QVERIFY(QFile::link(target, computer.globalConfig()));
        QVERIFY(runTask(computer.setup.syncWorkspaceGitScope()));
        QVERIFY(QFileInfo(computer.globalConfig()).isSymLink());
        QVERIFY(readText(target).contains("# BEGIN olmuth workspace git scope"));
    }

    void hostileOrigin_data()
    {
        QTest::addColumn<QString>("webOrigin");
        QTest::newRow("quote and section")
            << "https://gitlab.trelvix.com\"]\n[core]\n\tsshCommand = touch /tmp/owned";
        QTest::newRow("closing bracket") << "https://gitlab.trelvix.com\"] [core] x=1";
        QTest::newRow("carriage return") << "https://gitlab.trelvix.com\r[core]";
        QTest::newRow("backslash") << "https://gitlab.trelvix.com\\\"";
        QTest::newRow("blank") << "https://gitlab trelvix.com";
        QTest::newRow("plain http") << "http://gitlab.trelvix.com";
        QTest::newRow("comment sign") << "https://gitlab.trelvix.com/#x";
        QTest::newRow("user information") << "https://me@gitlab.trelvix.com";
    }
    void hostileOrigin()
    {
        QFETCH(QString, webOrigin);
        RealComputer computer;
        computer.gitlab.config.webOrigin = webOrigin;
        QVERIFY(runTask(computer.setup.syncWorkspaceGitScope()));
        const QString global = readText(computer.globalConfig());
        QCOMPARE(global, expectedBlock(computer, false) + "\n");
        const GitRun list = git({"config", "--global", "--list"});
        QCOMPARE(list.exitCode, 0);
        QVERIFY2(!list.output.contains("sshcommand"), qPrintable(list.output));
        QVERIFY(!list.output.contains("credential"));
    }

    void rootWithCommentSignsStillIncludes()
    {
        RealComputer computer;
        computer.rootOverride = computer.home.filePath("a #b;c \"d\"");
        QVERIFY(runTask(computer.setup.ensureWorkspaceGitHooksConfigured()));
        QCOMPARE(git({"config", "--file", computer.configFile(), "user.name", "Ada Lovelace"}).exitCode, 0);
        makeRepository(*computer.rootOverride + "/app");
        QCOMPARE(git({"config", "user.name"}, *computer.rootOverride + "/app").output, "Ada Lovelace");
        QCOMPARE(readText(computer.hooksFolder() + "/pre-commit").count('\n'), 7);
    }

    void lineBreakInPathIsRefused()
    {
        QVERIFY_THROWS_EXCEPTION(core::FormatError,
                                 GitWorkspaceSetup::buildGitScopeBlock("/ws\n[core]/", "/f", origin, "fake"));
        QVERIFY_THROWS_EXCEPTION(core::FormatError,
                                 GitWorkspaceSetup::buildGitScopeBlock("/ws/", "/f", origin, "fa\rke"));
    }

    void storeAndLookUpRoundTrip()
    {
        RealComputer computer;
        // A lookup that finds nothing asks no askpass program either.
        const QString askpass = computer.home.filePath("bin/askpass");
        writeText(askpass, "#!/bin/sh\ntouch \"$HOME/asked\"\necho stolen\n");
        QFile::setPermissions(askpass, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("GIT_ASKPASS", QFile::encodeName(askpass));
        qputenv("SSH_ASKPASS", QFile::encodeName(askpass));
        QCOMPARE(runTask(computer.setup.loadLocalGitAccessToken()), std::nullopt);
        QCOMPARE(runTask(computer.setup.hasLocalGitAccessToken()), false);
        qunsetenv("GIT_ASKPASS");
        qunsetenv("SSH_ASKPASS");
        QVERIFY(!QFile::exists(computer.home.filePath("asked")));
        QVERIFY(runTask(computer.setup.storeGitAccessTokenLocally("  " + secret + " ")));
        QCOMPARE(runTask(computer.setup.loadLocalGitAccessToken()), std::optional<QString>(secret));
        QCOMPARE(runTask(computer.setup.hasLocalGitAccessToken()), true);
        QCOMPARE(git({"config", "--file", computer.configFile(), "pull.rebase"}).output, "false");
        QVERIFY(!computer.runner.visibleText().contains(secret));
    }

    void tokenWithLineBreakIsRefused_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("line feed") << "abc\nprotocol=http";
        QTest::newRow("carriage return") << "abc\rdef";
        QTest::newRow("nul") << QString("abc") + QChar(0) + "def";
    }
    void tokenWithLineBreakIsRefused()
    {
        QFETCH(QString, token);
        RealComputer computer;
        try {
            runTask(computer.setup.storeGitCredential("fake", "git", host, token));
            QFAIL("no error");
        } catch (const core::ProcessError &error) {
            QVERIFY(!error.message().contains(token));
            QVERIFY(!error.arguments().join(' ').contains(token));
        }
        QVERIFY(computer.runner.commands.isEmpty());
    }

    void legacyFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QByteArray>("afterStore"); // empty: the file is gone
        QTest::newRow("percent-decoded token")
            << QByteArray("https://oauth2:p%40ss%2Fw@gitlab.trelvix.com\n") << "p@ss/w" << QByteArray();
        QTest::newRow("other host ignored, its line kept")
            << QByteArray("https://oauth2:other@example.org\n\nhttps://oauth2:mine@gitlab.trelvix.com\n")
            << "mine" << QByteArray("https://oauth2:other@example.org\n");
        QTest::newRow("empty password ignored")
            << QByteArray("https://oauth2:@gitlab.trelvix.com\nhttps://oauth2:second@gitlab.trelvix.com\n")
            << "second" << QByteArray();
        QTest::newRow("no password") << QByteArray("https://oauth2@gitlab.trelvix.com\n") << ""
                                     << QByteArray();
    }
    void legacyFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QFETCH(QByteArray, afterStore);
        RealComputer computer;
        writeText(computer.legacyFile(), content);
        const std::optional<QString> token = runTask(computer.setup.loadLocalGitAccessToken());
        QCOMPARE(token.value_or(QString()), expected);
        QCOMPARE(readText(computer.legacyFile()).toUtf8(), content); // a lookup writes nothing

        QVERIFY(runTask(computer.setup.storeGitAccessTokenLocally(secret)));
        if (afterStore.isEmpty())
            QVERIFY(!QFile::exists(computer.legacyFile()));
        else
            QCOMPARE(readText(computer.legacyFile()).toUtf8(), afterStore);
        QCOMPARE(runTask(computer.setup.loadLocalGitAccessToken()), std::optional<QString>(secret));
    }

    void migration()
    {
        RealComputer computer;
        const QString root = computer.root();
        makeRepository(root + "/a", "git@git.trelvix.io:group/a.git");
        makeRepository(root + "/nested/deeper/b", "https://user:pw@git.trelvix.io/group/b.git/");
        makeRepository(root + "/c", "https://gitlab.trelvix.com/group/c.git");
        makeRepository(root + "/d", "https://github.com/group/d.git");
        makeRepository(root + "/e", "https://oauth2:tok@gitlab.trelvix.com/group/e.git");
        makeRepository(root + "/a/inner", "git@git.trelvix.io:group/inner.git");
        for (const QString skipped : {"node_modules", "build", "Pods", ".hidden"})
            makeRepository(root + "/" + skipped + "/x", "git@git.trelvix.io:group/x.git");
        makeRepository(computer.home.filePath("outside/y"), "git@git.trelvix.io:group/y.git");
        QVERIFY(QFile::link(computer.home.filePath("outside"), root + "/linked"));

        QStringList lines;
        const int moved = runTask(computer.setup.migrateWorkspaceGitlabRemotes(
            "git", [&lines](const QString &line) { lines << line; }));
        QCOMPARE(moved, 3);
        QCOMPARE(lines, QStringList({"Remote umgestellt: a", "Remote umgestellt: e",
                                     "Remote umgestellt: nested/deeper/b"}));
        QCOMPARE(originOf(root + "/a"), "https://gitlab.trelvix.com/group/a.git");
        QCOMPARE(originOf(root + "/nested/deeper/b"), "https://gitlab.trelvix.com/group/b.git");
        QCOMPARE(originOf(root + "/c"), "https://gitlab.trelvix.com/group/c.git");
        QCOMPARE(originOf(root + "/d"), "https://github.com/group/d.git");
        QCOMPARE(originOf(root + "/e"), "https://gitlab.trelvix.com/group/e.git");
        QCOMPARE(originOf(root + "/a/inner"), "git@git.trelvix.io:group/inner.git");
        QCOMPARE(originOf(root + "/node_modules/x"), "git@git.trelvix.io:group/x.git");
        QCOMPARE(originOf(root + "/.hidden/x"), "git@git.trelvix.io:group/x.git");
        QCOMPARE(originOf(computer.home.filePath("outside/y")), "git@git.trelvix.io:group/y.git");
        QVERIFY(!readText(root + "/nested/deeper/b/.git/config").contains("pw"));
    }

    void migrationWithoutRoot()
    {
        RealComputer computer;
        QCOMPARE(runTask(computer.setup.migrateWorkspaceGitlabRemotes("git")), 0);
        QVERIFY(computer.runner.commands.isEmpty());
    }

    void migratedUrl_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("former scp") << "git@git.trelvix.io:group/app.git"
                                    << "https://gitlab.trelvix.com/group/app.git";
        QTest::newRow("former ssh") << "ssh://git@GIT.trelvix.io/group/app"
                                    << "https://gitlab.trelvix.com/group/app.git";
        QTest::newRow("canonical") << "https://gitlab.trelvix.com/group/app.git" << "";
        QTest::newRow("credentials dropped") << " https://u:p@gitlab.trelvix.com/group/app.git "
                                             << "https://gitlab.trelvix.com/group/app.git";
        QTest::newRow("other host") << "git@github.com:group/app.git" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("scp without path") << "git@git.trelvix.io:" << "";
    }
    void migratedUrl()
    {
        QFETCH(QString, remote);
        QFETCH(QString, expected);
        QCOMPARE(migratedGitlabRemoteUrl(remote).value_or(QString()), expected);
    }

    void sessionCountsRemotes_data()
    {
        QTest::addColumn<int>("repositories");
        QTest::addColumn<QString>("line");
        QTest::newRow("one") << 1 << "1 Remote auf gitlab.trelvix.com umgestellt.";
        QTest::newRow("two") << 2 << "2 Remotes auf gitlab.trelvix.com umgestellt.";
    }
    void sessionCountsRemotes()
    {
        QFETCH(int, repositories);
        QFETCH(QString, line);
        RealComputer computer;
        for (int i = 0; i < repositories; ++i)
            makeRepository(computer.root() + "/r" + QString::number(i),
                           "git@git.trelvix.io:group/r" + QString::number(i) + ".git");
        const QStringList texts = messages(computer.runSession());
        QVERIFY2(texts.contains(line), qPrintable(texts.join('\n')));
        QCOMPARE(texts.last(), "Git-Konfiguration abgeschlossen.");
    }

    void sessionRefusedByBackend()
    {
        RealComputer computer;
        computer.gitlab.refusal = "Kein Zugriff auf GitLab.";
        const QList<ToolInstallProgress> records = computer.runSession();
        QCOMPARE(records.last().message, "Kein Zugriff auf GitLab.");
        QCOMPARE(records.last().state, DeveloperToolInstallState::failure);
        QCOMPARE(records.at(records.size() - 2).message, "GitLab Token wird vorbereitet…");
        QVERIFY(!QFile::exists(computer.globalConfig()));
    }

    void sessionWithoutToken()
    {
        RealComputer computer;
        computer.gitlab.answer = NativeAppGitTokenResult{"", "unchanged", std::nullopt};
        const QStringList texts = messages(computer.runSession());
        QVERIFY(texts.contains("Kein Git-Token lokal verfügbar – Credentials werden übersprungen."));
        QCOMPARE(texts.last(), "Git-Konfiguration abgeschlossen.");
        QCOMPARE(git({"config", "--file", computer.configFile(), "--get-regexp", "username"}).exitCode, 1);
        QVERIFY(readText(computer.globalConfig()).contains("# END olmuth workspace git scope"));
    }

    void sessionCancelStopsBeforeNextStep()
    {
        RealComputer computer;
        const ToolInstallSession session =
            computer.setup.configureGitIdentitySession("ada@example.org", "", "Ada Lovelace");
        const std::optional<ToolInstallProgress> first = runTask(session.next());
        QCOMPARE(first->message, "Erstelle Konfigurationsverzeichnis…");
        session.cancel();
        QList<ToolInstallProgress> rest = RealComputer::readAll(session);
        QVERIFY(!rest.isEmpty());
        QCOMPARE(rest.last().message, "Konfiguration abgebrochen.");
        QCOMPARE(rest.last().state, DeveloperToolInstallState::cancelled);
        QCOMPARE(session.result()->outcome, core::OperationOutcome::Cancelled);
        // The step under way ends; none after it starts.
        test::processEventsFor(1500ms);
        QCOMPARE(git({"config", "--file", computer.configFile(), "user.email"}).exitCode, 1);
        QCOMPARE(computer.gitlab.tokenCalls, 0);
        QVERIFY(!QFile::exists(computer.globalConfig()));
    }

    void sessionWithoutGit()
    {
        test::WindowsTestComputer windows;
        windows.whereFindsNothing("git");
        core::FixedPlatformPaths paths;
        paths.home = "C:\\Users\\dev";
        ExecutableResolver resolver{windows.runner, windows.fileSystem, windows.environment,
                                    windows.clock, ExecutableSearchRules::Windows};
        GitTool gitTool{resolver, windows.runner, windows.fileSystem, windows.environment, paths,
                        windows.clock};
        FakeGitlab gitlab;
        GitWorkspaceSetup setup{gitTool, gitlab, windows.runner, windows.fileSystem, paths, {}};
        const QList<ToolInstallProgress> records =
            RealComputer::readAll(setup.configureGitIdentitySession("a@b.c", "a@b.c", "A"));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().message, "Git wurde nicht gefunden.");
        QCOMPARE(records.first().state, DeveloperToolInstallState::failure);
        QVERIFY(!windows.fileSystem.exists("C:\\Users\\dev\\.config"));
    }

    // Every git command of a session on a Windows computer, in order, as one table.
    void sessionArgvOnWindows()
    {
        test::WindowsTestComputer windows;
        const QString gitExe = "C:\\Program Files\\Git\\cmd\\git.exe";
        const QString file = "C:\\Users\\dev\\.config\\trelvix\\workspace-git.config";
        windows.fileSystem.addFile(gitExe);
        windows.fileSystem.addFile("C:\\Users\\dev\\.gitconfig", "[core]\r\n\tautocrlf = true\r\n");
        windows.runner.expect(gitExe, test::FakeProcessRunner::anyArguments())
            .repeatedly()
            .reply({.exitCode = 0});
        core::FixedPlatformPaths paths;
        paths.home = "C:\\Users\\dev";
        ExecutableResolver resolver{windows.runner, windows.fileSystem, windows.environment,
                                    windows.clock, ExecutableSearchRules::Windows};
        GitTool gitTool{resolver, windows.runner, windows.fileSystem, windows.environment, paths,
                        windows.clock};
        FakeGitlab gitlab;
        GitWorkspaceSetup setup{gitTool, gitlab, windows.runner, windows.fileSystem, paths, {}};
        setPlatformCredentialStoreHelper("manager");

        const QList<ToolInstallProgress> records =
            RealComputer::readAll(setup.configureGitIdentitySession("ada@example.org", "", "Ada Lovelace"));
        QCOMPARE(records.last().message, "Git-Konfiguration abgeschlossen.");
        QVERIFY(messages(records).contains(
            "Setze credential.https://gitlab.trelvix.com.username=oauth2 für gitlab.trelvix.com"));

        const QString fill = "-c|credential.helper=|-c|credential.helper=manager|credential|fill";
        const QStringList expected{
            "config|--file|" + file + "|user.name|Ada Lovelace",
            "config|--file|" + file + "|user.email|ada@example.org",
            "config|--file|" + file + "|--unset-all|credential.helper",
            "config|--file|" + file + "|--add|credential.helper|",
            "config|--file|" + file + "|--add|credential.helper|manager",
            "config|--file|" + file + "|pull.rebase|false",
            "config|--file|" + file + "|core.hooksPath|C:/Users/dev/.config/trelvix/git-hooks",
            fill, // the local token, answered by the helper with nothing
            "config|--file|" + file + "|credential.https://gitlab.trelvix.com.username|oauth2",
            "config|--file|" + file + "|--unset|credential.https://git.trelvix.io.username",
            "-c|credential.helper=|-c|credential.helper=manager|credential|approve",
            "config|--global|--get-all|credential.helper",
            "config|--global|--get-all|credential.https://gitlab.trelvix.com.username",
        };
        QStringList actual;
        QByteArray approveInput;
        for (const auto &call : windows.runner.calls()) {
            if (call.command.program != gitExe)
                continue;
            actual << call.command.arguments.join('|');
            if (call.command.arguments.contains("approve"))
                approveInput = call.command.standardInput;
            QVERIFY(!call.command.arguments.join(' ').contains(secret));
        }
        QCOMPARE(actual, expected);
        QCOMPARE(approveInput, "protocol=https\nhost=gitlab.trelvix.com\nusername=oauth2\npassword=" +
                                   secret.toUtf8() + "\n\n");
        QCOMPARE(windows.fileSystem.readFile("C:\\Users\\dev\\.gitconfig"),
                 "[core]\r\n\tautocrlf = true\n\n# BEGIN olmuth workspace git scope\n"
                 "[includeIf \"gitdir:C:/Users/dev/Documents/Trelvix/\"]\n"
                 "\tpath = \"C:/Users/dev/.config/trelvix/workspace-git.config\"\n"
                 "[credential \"https://gitlab.trelvix.com\"]\n\thelper =\n\thelper = manager\n"
                 "\tusername = oauth2\n# END olmuth workspace git scope\n");
        QCOMPARE(windows.fileSystem.readFile("C:\\Users\\dev\\.config\\trelvix\\git-hooks\\pre-commit"),
                 GitWorkspaceSetup::preCommitHookText());
        setPlatformCredentialStoreHelper("fake");
    }

    void nonUtf8GitconfigIsLeftAlone()
    {
        RealComputer computer;
        writeText(computer.globalConfig(), "[user]\n\tname = J\xfcrgen\n");
        QVERIFY_THROWS_EXCEPTION(core::FormatError, runTask(computer.setup.syncWorkspaceGitScope()));
        QFile file(computer.globalConfig());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("[user]\n\tname = J\xfcrgen\n"));
    }

    void unknownHomeWritesNothing()
    {
        RealComputer computer;
        computer.paths.home.clear();
        computer.rootOverride.reset();
        QVERIFY_THROWS_EXCEPTION(core::StateError, computer.setup.workspaceRoot());
        const QList<ToolInstallProgress> records = computer.runSession();
        QCOMPARE(records.last().message, GitWorkspaceSetup::homeUnknownMessage());
        QCOMPARE(records.last().state, DeveloperToolInstallState::failure);
        QVERIFY(!QFile::exists(".gitconfig"));
        QVERIFY(!QFile::exists(".config/trelvix"));
        QVERIFY_THROWS_EXCEPTION(core::StateError, runTask(computer.setup.syncWorkspaceGitScope()));
    }

    void workspaceRootDefaults_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("workspaceMode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stored override") << "D:\\Code" << true << "D:\\Code";
        QTest::newRow("workspace mode") << "" << true << "C:\\Users\\dev\\workspace";
        QTest::newRow("desktop") << "" << false << "C:\\Users\\dev\\Documents\\Trelvix";
    }
    void workspaceRootDefaults()
    {
        QFETCH(QString, stored);
        QFETCH(bool, workspaceMode);
        QFETCH(QString, expected);
        test::WindowsTestComputer windows;
        core::FixedPlatformPaths paths;
        paths.home = "C:\\Users\\dev";
        ExecutableResolver resolver{windows.runner, windows.fileSystem, windows.environment,
                                    windows.clock, ExecutableSearchRules::Windows};
        GitTool gitTool{resolver, windows.runner, windows.fileSystem, windows.environment, paths,
                        windows.clock};
        FakeGitlab gitlab;
        GitWorkspaceSetup::Options options;
        options.workspaceRootOverride = [stored]() -> std::optional<QString> {
            return stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
        };
        options.workspaceMode = [workspaceMode] { return workspaceMode; };
        GitWorkspaceSetup setup{gitTool, gitlab, windows.runner, windows.fileSystem, paths, options};
        QCOMPARE(setup.workspaceRoot(), expected);
        QCOMPARE(setup.relativePath(expected + "\\group\\app"), "group\\app");
        QCOMPARE(setup.relativePath("E:\\other"), "E:\\other");
    }

    void runGitInRepositoryCancelledStartsNothing()
    {
        test::FakeProcessRunner runner;
        RealComputer computer;
        GitWorkspaceSetup setup{computer.gitTool, computer.gitlab, runner, computer.fileSystem,
                                computer.paths, {}};
        bool started = false;
        const int code = runTask(setup.runGitInRepository(
            {"status"}, "git", [](const QString &) {}, computer.root(),
            [&started](core::RunningProcess &) { started = true; }, [] { return true; }));
        QCOMPARE(code, 130);
        QVERIFY(!started);
        QVERIFY(runner.calls().isEmpty());
    }

    void runGitInRepositoryLargeOutputAndErrors()
    {
        RealComputer computer;
        const QString repository = computer.root() + "/big";
        makeRepository(repository);
        QByteArray big;
        for (int i = 0; i < 200000; ++i)
            big += "line " + QByteArray::number(i) + " of a large file in the repository\n";
        writeText(repository + "/big.txt", big);
        QCOMPARE(git({"-C", repository, "add", "big.txt"}).exitCode, 0);
        QCOMPARE(git({"-C", repository, "commit", "-q", "-m", "big"}).exitCode, 0);

        QStringList errors;
        const auto onError = [&errors](const QString &text) { errors << text; };
        bool started = false;
        QCOMPARE(runTask(computer.setup.runGitInRepository(
                     {"show", "HEAD:big.txt"}, "git", onError, repository,
                     [&started](core::RunningProcess &) { started = true; })),
                 0);
        QVERIFY(started);
        QVERIFY(errors.isEmpty());
        const int failed = runTask(computer.setup.runGitInRepository(
            {"rev-parse", "--verify", "no-such-branch"}, "git", onError, repository));
        QVERIFY(failed != 0);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().contains("fatal"));
        const core::ProcessCommand &last = computer.runner.commands.last();
        QCOMPARE(last.environment.value("GIT_TERMINAL_PROMPT"), "0");
        QCOMPARE(last.environment.value("GCM_INTERACTIVE"), "never");
    }

    void autoConfigure_data()
    {
        QTest::addColumn<bool>("withGitEntry");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("needsAttention");
        QTest::addColumn<bool>("tokenStored");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("configures");
        QTest::newRow("no Git entry") << false << true << true << false << "Ada" << "a@b.c" << false << false;
        QTest::newRow("Git missing, no token") << true << false << true << false << "Ada" << "a@b.c" << false << false;
        QTest::newRow("fine with token") << true << true << false << true << "Ada" << "a@b.c" << false << false;
        QTest::newRow("no token, no name") << true << true << false << false << " " << "a@b.c" << false << false;
        QTest::newRow("attention, no e-mail") << true << true << true << true << "Ada" << "" << false << false;
        QTest::newRow("session refused") << true << true << true << true << "Ada" << "a@b.c" << true << false;
        QTest::newRow("no token") << true << true << false << false << "Ada" << "a@b.c" << false << true;
        QTest::newRow("attention with token") << true << true << true << true << "Ada" << "a@b.c" << false << true;
    }
    void autoConfigure()
    {
        QFETCH(bool, withGitEntry);
        QFETCH(bool, installed);
        QFETCH(bool, needsAttention);
        QFETCH(bool, tokenStored);
        QFETCH(QString, displayName);
        QFETCH(QString, email);
        QFETCH(bool, refused);
        QFETCH(bool, configures);
        RealComputer computer;
        if (tokenStored)
            writeText(computer.credentialStore(), (host + " stored-token\n").toUtf8());
        if (refused)
            computer.gitlab.refusal = "Nein.";
        QList<DeveloperToolStatus> tools{otherStatus()};
        if (withGitEntry)
            tools << gitStatus(installed, needsAttention) << otherStatus();

        const QList<DeveloperToolStatus> result = runTask(
            computer.setup.autoConfigureGitIfNeeded(email, email, displayName, tools));
        if (!configures) {
            QVERIFY(result.isSharedWith(tools));
            QVERIFY(computer.persisted.isEmpty());
            if (!refused)
                QCOMPARE(git({"config", "--file", computer.configFile(), "user.name"}).exitCode, 1);
            return;
        }
        QVERIFY(!result.isSharedWith(tools));
        QCOMPARE(result.size(), 3);
        QCOMPARE(result.at(0), otherStatus());
        QCOMPARE(result.at(2), otherStatus());
        QCOMPARE(result.at(1).executable, "git");
        QVERIFY(result.at(1).versionLabel.endsWith("Ada <a@b.c>"));
        QCOMPARE(computer.persisted, QList<QList<DeveloperToolStatus>>({result}));
    }
};

QTEST_GUILESS_MAIN(GitWorkspaceSetupTest)
#include "tst_git_workspace_setup.moc"
