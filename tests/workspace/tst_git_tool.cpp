/*
 * Tests GitTool's status report, identity reading, config-folder choice and Git Bash lookup. Most
 * cases use a fake Windows computer whose ExecutableResolver and GitTool share its fake runner,
 * file system, environment, clock and home path, with git's replies scripted per command line, and
 * run the tool's coroutines with runTask. A few cases run the real git and bash under Posix rules
 * instead; initTestCase first points the process environment at a temporary home so no
 * configuration of the machine leaks in.
 */
#include "workspace/git_tool.h"

#include "workspace/executable_resolver.h"

#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/platform_paths.h"
#include "core/platform/process_runner.h"
#include "support/coro_test.h"
#include "support/windows_test_computer.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrel::workspace;
using namespace std::chrono_literals;
using quorrel::core::FixedPlatformPaths;
using quorrel::test::processEventsFor;
using quorrel::test::runTask;
using quorrel::test::ScriptedProcess;
using quorrel::test::WindowsTestComputer;

namespace {

// Fixed install places of git and its bash copies, and the per-user config file GitTool reads
// identities from; replies and files are scripted against these exact paths.
const QString git = "C:\\Program Files\\Git\\cmd\\git.exe";
const QString gitBash = "C:\\Program Files\\Git\\bin\\bash.exe";
const QString gitUsrBash = "C:\\Program Files\\Git\\usr\\bin\\bash.exe";
const QString gitX86Bash = "C:\\Program Files (x86)\\Git\\bin\\bash.exe";
const QString configFile = "C:\\Users\\dev\\.config\\trelvix\\workspace-git.config";

struct Computer : WindowsTestComputer
{
    // Home is set in the constructor body, after gitTool has been built from paths, so these tests
    // rely on GitTool reading the paths when called, as identityNeedsGitAndTheFile does again by
    // changing home later.
    Computer() { paths.home = "C:\\Users\\dev"; }

    FixedPlatformPaths paths;
    ExecutableResolver resolver{runner, fileSystem, environment, clock,
                                ExecutableSearchRules::Windows};
    GitTool gitTool{resolver, runner, fileSystem, environment, paths, clock};

    void installGit() { fileSystem.addFile(git); }
    // `where bash` finds nothing, so bash can only be found at Git's bin folder.
    void installGitBash()
    {
        whereFindsNothing("bash");
        fileSystem.addFile(gitBash);
    }
    void configValue(const QString &key, const QString &value)
    {
        // An empty value stands for an unset key and is answered with exit code 1, as `git config`
        // does for a missing key; otherwise the value comes back with a newline.
        ScriptedProcess reply = value.isEmpty() ? ScriptedProcess{.exitCode = 1}
                                                : ScriptedProcess{.standardOutput = value.toUtf8() + "\n"};
        runner.expect(git, {"config", "--file", configFile, key}).repeatedly().reply(reply);
    }
    void gitVersion(ScriptedProcess reply)
    {
        // Every `git --version` call gets the same reply, which may also be a failure.
        runner.expect(git, {"--version"}).repeatedly().reply(std::move(reply));
    }
};

// The outer optional stays empty until the lookup completes, letting a test poll a coroutine that
// is still pending.
QCoro::Task<> noteAnswer(QCoro::Task<std::optional<QString>> task,
                         std::optional<std::optional<QString>> &answer)
{
    answer = co_await std::move(task);
}

// `git config --file` on a real file, as the workspace's set-up writes it.
void writeGitConfig(const QString &file, const QString &key, const QString &value)
{
    // Makes the file's folder first, because the file lies in folders below home that may not
    // exist yet.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QProcess process;
    process.start("git", {"config", "--file", file, key, value});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

} // namespace

// Registers ScriptedProcess as a metatype so it can be a QTest data column.
Q_DECLARE_METATYPE(quorrel::test::ScriptedProcess)

class GitToolTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Git reads no configuration of this computer, only the files the tests give it.
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        QVERIFY(m_home.isValid());
        // HOME and XDG_CONFIG_HOME point into m_home, which lives as long as the test object, so
        // git's per-user config lookups find only this empty temporary folder.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("xdg")));
    }

    // Each row leaves out git, Git Bash or both; when git is missing, its label is shown even if
    // Git Bash is missing too.
    void missingGitOrBash_data()
    {
        QTest::addColumn<bool>("gitInstalled");
        QTest::addColumn<bool>("bashInstalled");
        QTest::addColumn<QString>("versionLabel");
        QTest::newRow("git missing") << false << true << "Nicht installiert";
        QTest::newRow("git bash missing") << true << false << "Git Bash fehlt";
        QTest::newRow("both missing") << false << false << "Nicht installiert";
    }
    void missingGitOrBash()
    {
        QFETCH(bool, gitInstalled);
        QFETCH(bool, bashInstalled);
        QFETCH(QString, versionLabel);

        Computer computer;
        if (gitInstalled)
            computer.installGit();
        else
            computer.whereFindsNothing("git");
        if (bashInstalled)
            computer.installGitBash();
        else
            computer.whereFindsNothing("bash");

        // Whatever is missing, the status reports not installed, with no path, no attention and
        // the same install offer; only the version label tells the rows apart.
        const DeveloperToolStatus status = runTask(computer.gitTool.inspectGitTool(std::nullopt));
        QCOMPARE(status.name, "Git");
        QCOMPARE(status.executable, "git");
        QCOMPARE(status.category, DeveloperToolCategory::system);
        QCOMPARE(status.installLabel, "Git installieren");
        QCOMPARE(status.installed, false);
        QCOMPARE(status.versionLabel, versionLabel);
        QCOMPARE(status.installHint,
                 "Versionsverwaltung, Klonen und Installationen (Git Bash unter Windows inklusive)");
        QCOMPARE(status.required, true);
        QCOMPARE(status.installEnabled, true);
        QCOMPARE(status.executablePath, std::nullopt);
        QCOMPARE(status.infoText,
                 QString("Git for Windows installiert Git und Git Bash. Git Bash wird für "
                         "Tool-Installationen und weitere Aktionen in der Trelvix benötigt."));
        QCOMPARE(status.needsAttention, false);
        QVERIFY(status.metadata.isEmpty());
        // Neither answer is read from Git itself.
        QVERIFY(computer.callsOf(git).isEmpty());
    }

    // Name and e-mail must both be set locally, otherwise the missing label shows and attention is
    // needed. An expected identity is compared after trimming blanks, the e-mail without regard to
    // letter case and the name with it, and an expected e-mail left empty raises no attention.
    void identityAndAttention_data()
    {
        QTest::addColumn<QString>("localName");
        QTest::addColumn<QString>("localEmail");
        QTest::addColumn<bool>("hasExpected");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QString>("expectedEmail");
        QTest::addColumn<QString>("identityLabel");
        QTest::addColumn<bool>("needsAttention");

        const QString ada = "Ada Lovelace <ada@example.org>";
        const QString missing = "Name und E-Mail fehlen";
        QTest::newRow("configured, nothing expected")
            << "Ada Lovelace" << "ada@example.org" << false << "" << "" << ada << false;
        QTest::newRow("not configured, nothing expected")
            << "" << "" << false << "" << "" << missing << true;
        QTest::newRow("name without e-mail, nothing expected")
            << "Ada Lovelace" << "" << false << "" << "" << missing << true;
        QTest::newRow("not configured, an expected identity")
            << "" << "" << true << "Ada Lovelace" << "ada@example.org" << missing << true;
        QTest::newRow("configured, expected not configured")
            << "Ada Lovelace" << "ada@example.org" << true << "Ada Lovelace" << "" << ada << false;
        QTest::newRow("equal but for letter case of the e-mail and blanks")
            << "Ada Lovelace" << "ada@example.org" << true << "  Ada Lovelace "
            << " ADA@Example.ORG" << ada << false;
        QTest::newRow("different name")
            << "Ada Lovelace" << "ada@example.org" << true << "Ada King" << "ada@example.org"
            << ada << true;
        QTest::newRow("name differing in letter case")
            << "Ada Lovelace" << "ada@example.org" << true << "ada lovelace" << "ada@example.org"
            << ada << true;
        QTest::newRow("different e-mail")
            << "Ada Lovelace" << "ada@example.org" << true << "Ada Lovelace" << "ada@example.com"
            << ada << true;
    }
    void identityAndAttention()
    {
        QFETCH(QString, localName);
        QFETCH(QString, localEmail);
        QFETCH(bool, hasExpected);
        QFETCH(QString, expectedName);
        QFETCH(QString, expectedEmail);
        QFETCH(QString, identityLabel);
        QFETCH(bool, needsAttention);

        // Git, Git Bash and the config file all exist, so only the config values and the expected
        // identity vary between rows.
        Computer computer;
        computer.installGit();
        computer.installGitBash();
        computer.fileSystem.addFile(configFile);
        computer.configValue("user.name", localName);
        computer.configValue("user.email", localEmail);
        computer.gitVersion({.standardOutput = "git version 2.47.1.windows.1\r\n"});

        std::optional<GitIdentity> expected;
        if (hasExpected)
            expected = GitIdentity{.name = expectedName, .email = expectedEmail};
        const DeveloperToolStatus status = runTask(computer.gitTool.inspectGitTool(expected));
        QCOMPARE(status.installed, true);
        QCOMPARE(status.installLabel, "Konfigurieren");
        // The version label is the git version line joined to the identity label by a middle dot.
        QCOMPARE(status.versionLabel, "git version 2.47.1.windows.1 · " + identityLabel);
        QCOMPARE(status.needsAttention, needsAttention);
        QCOMPARE(status.executablePath, std::optional<QString>(git));
        QCOMPARE(status.infoText, QString("Git und Git Bash sind installiert. Über „Konfigurieren“ "
                                          "kannst du Name und E-Mail für Commits setzen."));
        QCOMPARE(status.required, true);
        QCOMPARE(status.installEnabled, true);
        QVERIFY(status.metadata.isEmpty());
    }

    // Only the first line of output is used, trimmed; empty output, a non-zero exit even with
    // output, and a process that fails to start all fall back to the installed label.
    void versionLine_data()
    {
        QTest::addColumn<ScriptedProcess>("reply");
        QTest::addColumn<QString>("versionLabel");
        const QString ada = " · Ada Lovelace <ada@example.org>";
        QTest::newRow("first line of several")
            << ScriptedProcess{.standardOutput = "  git version 2.43.0  \r\nsecond line\r\n"}
            << "git version 2.43.0" + ada;
        QTest::newRow("empty output") << ScriptedProcess{} << "Installiert" + ada;
        QTest::newRow("non-zero exit")
            << ScriptedProcess{.exitCode = 1, .standardOutput = "git version 2.43.0\n"}
            << "Installiert" + ada;
        QTest::newRow("does not start")
            << ScriptedProcess{.outcome = quorrel::core::ProcessOutcome::FailedToStart}
            << "Installiert" + ada;
    }
    void versionLine()
    {
        QFETCH(ScriptedProcess, reply);
        QFETCH(QString, versionLabel);

        Computer computer;
        computer.installGit();
        computer.installGitBash();
        computer.fileSystem.addFile(configFile);
        computer.configValue("user.name", "Ada Lovelace");
        computer.configValue("user.email", "ada@example.org");
        computer.gitVersion(reply);

        const DeveloperToolStatus status = runTask(computer.gitTool.inspectGitTool(std::nullopt));
        QCOMPARE(status.versionLabel, versionLabel);
        // A complete local identity with none expected keeps attention off whatever the version
        // reply.
        QCOMPARE(status.needsAttention, false);
    }

    // Each row removes one prerequisite: git, the config file, or a known home from which the file
    // path is derived.
    void identityNeedsGitAndTheFile_data()
    {
        QTest::addColumn<bool>("gitInstalled");
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QString>("home");
        QTest::newRow("no git") << false << true << "C:\\Users\\dev";
        QTest::newRow("no file") << true << false << "C:\\Users\\dev";
        QTest::newRow("home unknown") << true << true << "";
    }
    void identityNeedsGitAndTheFile()
    {
        QFETCH(bool, gitInstalled);
        QFETCH(bool, fileExists);
        QFETCH(QString, home);

        Computer computer;
        computer.paths.home = home;
        if (gitInstalled)
            computer.installGit();
        else
            computer.whereFindsNothing("git");
        if (fileExists)
            computer.fileSystem.addFile(configFile);

        // Each missing prerequisite yields a default GitIdentity rather than an error.
        QCOMPARE(runTask(computer.gitTool.loadGitIdentity()), GitIdentity{});
        // Git is never asked for a value then.
        for (const auto &call : computer.runner.calls())
            QVERIFY(!call.command.arguments.contains("config"));
    }

    // The current folder is chosen unless only the earlier one exists; with neither, the current
    // folder's path is still returned.
    void configFolderOnWindows_data()
    {
        QTest::addColumn<bool>("current");
        QTest::addColumn<bool>("earlier");
        QTest::addColumn<QString>("folder");
        const QString trelvix = "C:\\Users\\dev\\.config\\trelvix";
        const QString olmuth = "C:\\Users\\dev\\.config\\olmuth";
        QTest::newRow("neither") << false << false << trelvix;
        QTest::newRow("only the current") << true << false << trelvix;
        QTest::newRow("only the earlier") << false << true << olmuth;
        QTest::newRow("both") << true << true << trelvix;
    }
    void configFolderOnWindows()
    {
        QFETCH(bool, current);
        QFETCH(bool, earlier);
        QFETCH(QString, folder);

        Computer computer;
        if (current)
            computer.fileSystem.addFolder("C:\\Users\\dev\\.config\\trelvix");
        if (earlier)
            computer.fileSystem.addFolder("C:\\Users\\dev\\.config\\olmuth");
        QCOMPARE(computer.gitTool.platformGitConfigDirectory(), folder);
        QCOMPARE(computer.gitTool.platformGitConfigPath(), folder + "\\workspace-git.config");
        // Asking for the folder creates nothing: afterwards it exists only if the row created it.
        QCOMPARE(computer.fileSystem.exists(folder), current || earlier);
    }

    // Rows use real git to write a config file into one folder below home and may create other,
    // empty folders; the folder read from follows the same choice as on Windows, so a file in the
    // earlier folder is ignored once the current folder exists.
    void identityFromRealGit_data()
    {
        QTest::addColumn<QString>("writtenTo"); // below home; empty: no file
        QTest::addColumn<QStringList>("otherFolders");
        QTest::addColumn<QString>("readFrom");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");

        QTest::newRow("current folder")
            << ".config/trelvix" << QStringList() << ".config/trelvix" << "Jürgen Groß"
            << "juergen@example.org";
        QTest::newRow("values with blanks around")
            << ".config/trelvix" << QStringList() << ".config/trelvix" << "  Ada Lovelace "
            << " ada@example.org  ";
        QTest::newRow("only the earlier folder")
            << ".config/olmuth" << QStringList() << ".config/olmuth" << "Ada Lovelace"
            << "ada@example.org";
        QTest::newRow("earlier folder's file ignored beside the current folder")
            << ".config/olmuth" << QStringList{".config/trelvix"} << ".config/trelvix" << ""
            << "";
        QTest::newRow("no folder") << "" << QStringList() << ".config/trelvix" << "" << "";
    }
    void identityFromRealGit()
    {
        QFETCH(QString, writtenTo);
        QFETCH(QStringList, otherFolders);
        QFETCH(QString, readFrom);
        QFETCH(QString, name);
        QFETCH(QString, email);

        QTemporaryDir home;
        QVERIFY(home.isValid());
        if (!writtenTo.isEmpty()) {
            const QString file = home.filePath(writtenTo + "/workspace-git.config");
            writeGitConfig(file, "user.name", name);
            writeGitConfig(file, "user.email", email);
        }
        for (const QString &folder : otherFolders)
            QVERIFY(QDir(home.path()).mkpath(folder));

        quorrel::core::QProcessRunner runner;
        quorrel::core::LocalFileSystem fileSystem;
        quorrel::core::SystemEnvironment environment;
        quorrel::core::SystemClock clock;
        FixedPlatformPaths paths;
        paths.home = home.path();
        // Real runner, file system, environment and clock under Posix rules, with home pointing at
        // the temporary folder.
        ExecutableResolver resolver(runner, fileSystem, environment, clock,
                                    ExecutableSearchRules::Posix);
        GitTool gitTool(resolver, runner, fileSystem, environment, paths, clock);

        QCOMPARE(gitTool.platformGitConfigDirectory(), home.filePath(readFrom));
        QCOMPARE(gitTool.platformGitConfigPath(), home.filePath(readFrom + "/workspace-git.config"));
        const GitIdentity identity = runTask(gitTool.loadGitIdentity());
        // Values come back only when the file was written to the folder that is read, and then
        // trimmed of surrounding blanks.
        const bool fromFile = writtenTo == readFrom;
        QCOMPARE(identity.name, fromFile ? name.trimmed() : QString());
        QCOMPARE(identity.email, fromFile ? email.trimmed() : QString());
        // Reading creates nothing.
        if (writtenTo.isEmpty())
            QVERIFY(!QFileInfo::exists(home.filePath(".config")));
    }

    // Without a `where` answer, known places are tried, Git's bin before usr\bin, with the 32-bit
    // install also found. A `where` line that is a Git bash wins over those places, whatever its
    // slash direction, letter case, dot-dot segments or surrounding blanks, and is returned as
    // printed minus blanks; the System32 bash and the other two paths in the rejecting row are
    // refused.
    void gitBashOnWindows_data()
    {
        QTest::addColumn<QByteArray>("whereOutput"); // empty: `where bash` finds nothing
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("found"); // empty: none

        QTest::newRow("Git's bin folder") << QByteArray() << QStringList{gitBash} << gitBash;
        QTest::newRow("Git's usr\\bin folder")
            << QByteArray() << QStringList{gitUsrBash} << gitUsrBash;
        QTest::newRow("32-bit Git") << QByteArray() << QStringList{gitX86Bash} << gitX86Bash;
        QTest::newRow("bin before usr\\bin")
            << QByteArray() << QStringList{gitUsrBash, gitBash} << gitBash;
        QTest::newRow("where's Git bash wins over the known places")
            << QByteArray("C:\\Windows\\System32\\bash.exe\r\nD:\\Tools\\Git\\usr\\bin\\bash.exe\r\n")
            << QStringList{gitBash} << "D:\\Tools\\Git\\usr\\bin\\bash.exe";
        QTest::newRow("forward slashes and any case")
            << QByteArray("  d:/PortableGit/../GIT/bin/BASH.EXE  \r\n") << QStringList()
            << "d:/PortableGit/../GIT/bin/BASH.EXE";
        QTest::newRow("WSL and MSYS2 bash do not count")
            << QByteArray("C:\\Windows\\System32\\bash.exe\r\nC:\\msys64\\usr\\bin\\bash.exe\r\n"
                          "C:\\Tools\\mingit\\bin\\bash.exe\r\n")
            << QStringList() << "";
        QTest::newRow("nothing anywhere") << QByteArray() << QStringList() << "";
    }
    void gitBashOnWindows()
    {
        QFETCH(QByteArray, whereOutput);
        QFETCH(QStringList, files);
        QFETCH(QString, found);

        Computer computer;
        if (whereOutput.isEmpty())
            computer.whereFindsNothing("bash");
        else
            computer.runner.expect("where", {"bash"}).repeatedly().reply(
                {.standardOutput = whereOutput});
        for (const QString &file : files)
            computer.fileSystem.addFile(file);

        const std::optional<QString> bash = runTask(computer.gitTool.resolveGitBashExecutable());
        QCOMPARE(bash, found.isEmpty() ? std::nullopt : std::optional<QString>(found));
        // Availability agrees with whether a path was found.
        QCOMPARE(runTask(computer.gitTool.isGitBashAvailable()), !found.isEmpty());
        // Known places are tested as files; only the bare name is asked of `where`.
        for (const auto &call : computer.runner.calls())
            QCOMPARE(call.command.arguments, QStringList{"bash"});
    }

    void gitBashLookUpMovesOnAfterTimeOut()
    {
        Computer computer;
        // `where bash` is scripted to answer after ten minutes; once the fake clock passes the 15
        // s limit the lookup gives up on it and returns the usr\bin copy from its known place, not
        // the bin path `where` would have printed.
        computer.runner.expect("where", {"bash"})
            .reply({.standardOutput = "C:\\Other\\Git\\bin\\bash.exe\r\n", .delay = 10min});
        computer.fileSystem.addFile(gitUsrBash);

        std::optional<std::optional<QString>> answer;
        auto lookUp = noteAnswer(computer.gitTool.resolveGitBashExecutable(), answer);
        processEventsFor(20ms);
        QVERIFY(!answer.has_value());
        computer.clock.advance(15s);
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, std::optional<QString>(gitUsrBash));
    }

    // Under Posix rules Git Bash is the bash on PATH; this case fails rather than skips when bash
    // is not installed, and FixedPlatformPaths keeps its defaults, so no home is set.
    void gitBashUnderPosixRulesIsBashOnPath()
    {
        quorrel::core::QProcessRunner runner;
        quorrel::core::LocalFileSystem fileSystem;
        quorrel::core::SystemEnvironment environment;
        quorrel::core::SystemClock clock;
        FixedPlatformPaths paths;
        ExecutableResolver resolver(runner, fileSystem, environment, clock,
                                    ExecutableSearchRules::Posix);
        GitTool gitTool(resolver, runner, fileSystem, environment, paths, clock);

        const QString bash = QStandardPaths::findExecutable("bash");
        QVERIFY(!bash.isEmpty());
        QCOMPARE(runTask(gitTool.resolveGitBashExecutable()), std::optional<QString>(bash));
    }

private:
    // Temporary home for the real-git cases, made with the test object and removed with it;
    // initTestCase points HOME and XDG_CONFIG_HOME into it.
    QTemporaryDir m_home;
};

QTEST_GUILESS_MAIN(GitToolTest)
#include "tst_git_tool.moc"
