/*
 * Tests how linkLocalConfigurationEntries turns each entry of a project's local-configuration
 * folder into a link beside it. It also tests the helpers that filter names, sort them and list
 * obsolete link names. POSIX cases run in a real temporary folder through RefusingFileSystem,
 * which can refuse chosen hard links, symbolic links or removals. Windows cases run on
 * WindowsTestComputer, whose runner is scripted with the exact cmd.exe lines and exit codes. Both
 * project helpers read the same "key:path>value" text through parseEntry: lay builds the starting
 * layout, link runs the linking and collects its message lines, and verify checks the resulting
 * state.
 */
#include "workspace/project_configuration_links.h"

#include "core/errors.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "support/coro_test.h"
#include "support/fake_process_runner.h"
#include "support/windows_test_computer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace quorrel::workspace;
using quorrel::core::FileKind;
using quorrel::test::FakeProcessRunner;
using quorrel::test::runTask;
using quorrel::test::WindowsTestComputer;

namespace {

// Expected message texts. The received lines are compared word for word, so these must match what
// ProjectConfigurationLinks reports. missingSource is reported when local-configuration is absent;
// noEntries when it holds nothing linkable.
const QString missingSource = "local-configuration nicht gefunden – Links werden übersprungen.";
const QString noEntries = "Keine Einträge in local-configuration gefunden.";
// The reason reported on Windows once both mklink /J and mklink /D have failed for a folder (see
// the "both refused" row).
const QString folderLinkFailed =
    "Verzeichnis-Link konnte nicht erstellt werden. Bitte Windows-Entwicklermodus aktivieren "
    "oder die App als Administrator starten.";
// The reason reported for a path rejected before cmd.exe is started, as in the row with % in the
// names.
const QString notLiteral =
    "The path holds a character cmd.exe would not take literally (%, \", CR, LF or NUL).";

// Line for a linked entry, on both platforms with a backslash, e.g. ok("Beta") gives "OK Beta ->
// local-configuration\Beta".
QString ok(const QString &name)
{
    return "OK " + name + " -> local-configuration\\" + name;
}

// Line reported after an obsolete link in the project folder was deleted.
QString removed(const QString &name)
{
    return "Entfernt: veralteter Link " + name;
}

// Line for an entry whose linking threw; reason is the error's message, and the run goes on with
// the next entry.
QString failed(const QString &name, const QString &reason)
{
    return "Link fehlgeschlagen für " + name + ": " + reason;
}

// linkPath is the full path; POSIX rows write "{p}/config", and linksOnPosix replaces {p} with the
// project folder.
QString stopped(const QString &linkPath)
{
    return "Abbruch: " + linkPath + " existiert bereits und ist kein Link.";
}

// "key:rest" of a layout or state entry, and "left>right" or "left=right" of its rest.
struct Entry
{
    // Text before the first colon, e.g. "file", "dir", "link", "missing".
    QString key;
    // The rest after the colon, cut at the value separator if there is one.
    QString path;
    // Text after the separator, or empty when the rest holds neither '>' nor '='.
    QString value;
};

// '>' is tried before '=', and only the first occurrence splits. So "file:p/.env=A=1" gives path
// "p/.env" and value "A=1", and "file:p/x=a>b" gives path "p/x=a" and value "b".
Entry parseEntry(const QString &text)
{
    const qsizetype colon = text.indexOf(':');
    Entry entry{text.left(colon), text.mid(colon + 1), {}};
    for (const QChar separator : {QChar('>'), QChar('=')}) {
        const qsizetype at = entry.path.indexOf(separator);
        if (at >= 0) {
            entry.value = entry.path.mid(at + 1);
            entry.path = entry.path.left(at);
            break;
        }
    }
    return entry;
}

// Returns 0 when stat fails. verify compares inodes to tell a hard link (same inode) from a copy;
// stat follows symbolic links.
quint64 inodeOf(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_ino;
}

// The real file system, with chosen operations refused as a full volume or a locked file would.
class RefusingFileSystem final : public quorrel::core::FileSystem
{
public:
    // Each set holds exact path strings as the links class passes them, e.g.
    // project.path("p/.env"); a listed path makes the call throw instead of acting.
    QSet<QString> refusedHardLinks; // link paths
    QSet<QString> refusedRemovals;
    QSet<QString> refusedSymbolicLinks; // link paths

    // Every operation not named in one of the refused sets forwards unchanged to m_inner.
    bool exists(const QString &path) const override { return m_inner.exists(path); }
    FileKind kind(const QString &path) const override { return m_inner.kind(path); }
    QStringList list(const QString &folder) const override { return m_inner.list(folder); }
    QCoro::Task<quorrel::core::FolderWalk> walk(QString folder,
                                                quorrel::core::WalkOptions options) const override
    {
        return m_inner.walk(std::move(folder), std::move(options));
    }
    QByteArray readFile(const QString &path) const override { return m_inner.readFile(path); }
    void writeFileAtomically(const QString &path, const QByteArray &content,
                             quorrel::core::FileAccess access) override
    {
        m_inner.writeFileAtomically(path, content, access);
    }
    void createFolders(const QString &path) override { m_inner.createFolders(path); }
    // Throws before touching the disk, so a refused obsolete link stays in place, as
    // obsoleteLinkThatCannotGoIsReported checks.
    void remove(const QString &path) override
    {
        if (refusedRemovals.contains(path))
            throw quorrel::core::Error("Could not remove " + path + ": Permission denied.");
        m_inner.remove(path);
    }
    bool removeIfEmpty(const QString &folder) override { return m_inner.removeIfEmpty(folder); }
    void copyFile(const QString &source, const QString &destination) override
    {
        m_inner.copyFile(source, destination);
    }
    QString createTemporaryFolder(const QString &parent, const QString &prefix) override
    {
        return m_inner.createTemporaryFolder(parent, prefix);
    }
    // failedEntryIsReportedAndTheNextFollows expects exactly this message inside its failed()
    // line.
    void createSymbolicLink(const QString &target, const QString &linkPath) override
    {
        if (refusedSymbolicLinks.contains(linkPath))
            throw quorrel::core::Error("Could not create the link " + linkPath +
                                       ": Read-only file system.");
        m_inner.createSymbolicLink(target, linkPath);
    }
    // Junctions are never refused here.
    void createJunction(const QString &target, const QString &linkPath) override
    {
        m_inner.createJunction(target, linkPath);
    }
    // A refused hard link drives the links class to its copy fallback, checked in
    // refusedHardLinkGivesCopy.
    void createHardLink(const QString &existingFile, const QString &linkPath) override
    {
        if (refusedHardLinks.contains(linkPath))
            throw quorrel::core::Error("Could not create the hard link " + linkPath +
                                       ": Invalid cross-device link.");
        m_inner.createHardLink(existingFile, linkPath);
    }
    QString linkTarget(const QString &path) const override { return m_inner.linkTarget(path); }
    void ensureOwnerOnlyFolder(const QString &path) override
    {
        m_inner.ensureOwnerOnlyFolder(path);
    }

private:
    // The real local file system that does all allowed work.
    quorrel::core::LocalFileSystem m_inner;
};

// A project folder "p" in a real temporary folder; layout and state paths are relative to the
// temporary folder, so links may point outside the project. No program may be started here: the
// runner has no expectations.
struct PosixProject
{
    // Joins with '/', so relative may name nested items such as "p/local-configuration/Beta"; "p"
    // is the project folder.
    QString path(const QString &relative) const { return root.path() + "/" + relative; }
    QString project() const { return path("p"); }

    // QVERIFY and QFAIL only leave lay, not the test, so callers check QTest::currentTestFailed
    // afterwards.
    void lay(const QStringList &layout)
    {
        for (const QString &text : layout) {
            const Entry entry = parseEntry(text);
            const QString target = path(entry.path);
            // Creates the parent first, so any entry can sit at any depth without a separate dir
            // entry.
            QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
            if (entry.key == "dir") {
                QVERIFY(QDir().mkpath(target));
            } else if (entry.key == "file") {
                QFile file(target);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(entry.value.toUtf8());
            } else if (entry.key == "link") {
                // QFile::link(target, linkName): value is what the link points to, path is the
                // link. The target may be absent, e.g. "link:p/.codex>outside/gone" makes a
                // dangling link.
                QVERIFY(QFile::link(path(entry.value), target));
            } else if (entry.key == "hardlink") {
                // QFile has no hard link call, so the file system's own one makes it.
                fileSystem.createHardLink(path(entry.value), target);
            } else {
                QFAIL(qPrintable("unknown layout entry " + text));
            }
        }
    }

    // Checks each entry and reports the failing entry text; "missing" only needs the path to be
    // absent, and files compare their UTF-8 content.
    void verify(const QStringList &state) const
    {
        for (const QString &text : state) {
            const Entry entry = parseEntry(text);
            const QString target = path(entry.path);
            const FileKind kind = fileSystem.kind(target);
            const auto content = [](const QString &file) {
                QFile reading(file);
                return reading.open(QIODevice::ReadOnly) ? reading.readAll() : QByteArray("<none>");
            };
            if (entry.key == "missing") {
                QVERIFY2(kind == FileKind::Missing, qPrintable(text));
            } else if (entry.key == "dir") {
                QVERIFY2(kind == FileKind::Directory, qPrintable(text));
            } else if (entry.key == "file") {
                QVERIFY2(kind == FileKind::File, qPrintable(text));
                QCOMPARE(content(target), entry.value.toUtf8());
            } else if (entry.key == "symlink") {
                QVERIFY2(kind == FileKind::Link, qPrintable(text));
                // The expected target is the absolute path(value), not the relative text.
                QCOMPARE(fileSystem.linkTarget(target), path(entry.value));
            } else if (entry.key == "hardlink" || entry.key == "copy") {
                QVERIFY2(kind == FileKind::File, qPrintable(text));
                // A "hardlink" must share the inode with value's file; a "copy" must not, yet both
                // need equal content.
                const bool shared = inodeOf(target) == inodeOf(path(entry.value));
                QVERIFY2(shared == (entry.key == "hardlink"), qPrintable(text));
                QCOMPARE(content(target), content(path(entry.value)));
            } else {
                QFAIL(qPrintable("unknown state entry " + text));
            }
        }
    }

    // Runs the linking to completion with a callback that appends each reported line in order, and
    // returns the result code: 0 in clean runs, 1 in the rows where an entry failed or linking
    // stopped.
    int link(QStringList &lines)
    {
        const ProjectConfigurationLinks::MessageCallback onLine = [&lines](const QString &line) {
            lines.append(line);
        };
        return runTask(links.linkLocalConfigurationEntries(onLine, project()));
    }

    // Members are built in declaration order, so fileSystem, runner and environment exist before
    // links takes them.
    QTemporaryDir root;
    RefusingFileSystem fileSystem;
    // Given no expectations; linksOnPosix checks that it was never called.
    FakeProcessRunner runner;
    quorrel::core::MemoryEnvironment environment;
    // POSIX search rules; links here come from the file system, not from a started program.
    ProjectConfigurationLinks links{fileSystem, runner, environment, ExecutableSearchRules::Posix};
};

// Project folder used by every Windows case; inProject resolves relative entry paths against it.
const QString windowsProject = "C:\\Users\\dev\\Projekte\\shop";
const QString commandShell = "C:\\Windows\\System32\\cmd.exe";

// Paths starting with "C:" pass unchanged; others join with a backslash, e.g. "alpha" gives
// "C:\Users\dev\Projekte\shop\alpha".
QString inProject(const QString &relative)
{
    return relative.startsWith("C:") ? relative : windowsProject + "\\" + relative;
}

// cmd.exe's line for a builtin working on the project's entry: "J Beta" links
// shop\Beta to shop\local-configuration\Beta with mklink /J, "rmdir Beta" removes shop\Beta.
QString commandLine(const QString &call)
{
    // The first word is the action (J, D, H or rmdir). section(' ', 1) keeps everything after the
    // first blank, so "H R&D ^1 !x.txt" keeps the whole name.
    const QString action = call.section(' ', 0, 0);
    const QString name = call.section(' ', 1);
    const QString linkPath = inProject(name);
    // /d skips cmd's AutoRun commands, /v:off turns delayed expansion off, and /s with /c strips
    // only the outermost quotes, leaving each path in its own quotes.
    if (action == "rmdir")
        return "/d /v:off /s /c \"rmdir \"" + linkPath + "\"\"";
    // E.g. "H alpha" gives: mklink /H "…\shop\alpha" "…\shop\local-configuration\alpha", link
    // first and target second.
    return "/d /v:off /s /c \"mklink /" + action + " \"" + linkPath + "\" \"" +
           inProject("local-configuration\\" + name) + "\"\"";
}

// A Windows computer holding the project folder C:\Users\dev\Projekte\shop.
struct WindowsProject : WindowsTestComputer
{
    // Always adds the project folder first. For "junction:" entries the path is the junction and
    // the value its target.
    void lay(const QStringList &layout)
    {
        fileSystem.addFolder(windowsProject);
        for (const QString &text : layout) {
            const Entry entry = parseEntry(text);
            if (entry.key == "dir")
                fileSystem.addFolder(inProject(entry.path));
            else if (entry.key == "file")
                fileSystem.addFile(inProject(entry.path), entry.value.toUtf8());
            else if (entry.key == "junction")
                fileSystem.createJunction(inProject(entry.value), inProject(entry.path));
            else
                QFAIL(qPrintable("unknown layout entry " + text));
        }
    }

    // "J Beta=0": the call and the exit code cmd.exe gives.
    void script(const QStringList &calls)
    {
        for (const QString &call : calls) {
            const qsizetype at = call.lastIndexOf('=');
            runner.expect(commandShell, QStringList())
                .withNativeArguments(commandLine(call.left(at)))
                .reply({.exitCode = call.mid(at + 1).toLongLong()});
        }
    }

    // "link" only checks the kind; the Windows state does not check junction targets.
    void verify(const QStringList &state) const
    {
        for (const QString &text : state) {
            const Entry entry = parseEntry(text);
            const QString path = inProject(entry.path);
            const FileKind kind = fileSystem.kind(path);
            if (entry.key == "missing") {
                QVERIFY2(kind == FileKind::Missing, qPrintable(text));
            } else if (entry.key == "dir") {
                QVERIFY2(kind == FileKind::Directory, qPrintable(text));
            } else if (entry.key == "link") {
                QVERIFY2(kind == FileKind::Link, qPrintable(text));
            } else if (entry.key == "file") {
                QVERIFY2(kind == FileKind::File, qPrintable(text));
                QCOMPARE(fileSystem.readFile(path), entry.value.toUtf8());
            } else {
                QFAIL(qPrintable("unknown state entry " + text));
            }
        }
    }

    int link(QStringList &lines)
    {
        const ProjectConfigurationLinks::MessageCallback onLine = [&lines](const QString &line) {
            lines.append(line);
        };
        // Links within the fixed Windows project path.
        return runTask(links.linkLocalConfigurationEntries(onLine, windowsProject));
    }

    // Windows search rules, so links are made through cmd.exe and mklink.
    ProjectConfigurationLinks links{fileSystem, runner, environment,
                                    ExecutableSearchRules::Windows};
};

} // namespace

class ProjectConfigurationLinksTest : public QObject
{
    Q_OBJECT
private slots:
    // The names listed first must never be linked, including the empty name (its row is labelled
    // "empty"). The second list shows the match is exact and case-sensitive: "agents.md",
    // "Scripts", ".Cursor" and ".git2" are linkable.
    void entryFilter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("linkable");
        for (const char *name : {".git", "scripts", "AGENTS.md", "CLAUDE.md", ".cursor", ".claude",
                                 ".codex", ".antigravity", ".opencode", ""})
            QTest::newRow(name[0] ? name : "empty") << QString(name) << false;
        for (const char *name :
             {"agents.md", "Scripts", ".Cursor", ".git2", ".env", "config", ".vscode", "claude.md"})
            QTest::newRow(name) << QString(name) << true;
    }
    void entryFilter()
    {
        QFETCH(QString, name);
        QFETCH(bool, linkable);
        QCOMPARE(isLinkableConfigurationEntry(name), linkable);
    }

    // Order ignores case, so "Beta" sits between "Alpha2" and "beta2", a shorter prefix comes
    // first, and ".env" and "_x" come before the letters.
    void entryOrderAndObsoleteNames()
    {
        QStringList names{"Zeta", "alpha", "Beta", ".env", "_x", "beta2", "Alpha2"};
        sortConfigurationEntryNames(names);
        QCOMPARE(names, (QStringList{".env", "_x", "alpha", "Alpha2", "Beta", "beta2", "Zeta"}));
        // The obsolete names are the never-linked names without ".git" and the empty name, in this
        // exact order.
        QCOMPARE(obsoleteProjectConfigurationLinkNames(),
                 (QStringList{"scripts", "AGENTS.md", "CLAUDE.md", ".cursor", ".claude", ".codex",
                              ".antigravity", ".opencode"}));
    }

    void linksOnPosix_data()
    {
        QTest::addColumn<QStringList>("layout");
        // Lines are the messages expected in order; state is checked after the run.
        QTest::addColumn<QStringList>("lines"); // {p} stands for the project folder
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("state");

        // Without local-configuration nothing is removed, not even the obsolete .cursor link.
        QTest::newRow("no local-configuration: nothing removed or linked")
            << QStringList{"file:p/README.md=x", "dir:elsewhere", "link:p/.cursor>elsewhere"}
            << QStringList{missingSource} << 0
            << QStringList{"file:p/README.md=x", "symlink:p/.cursor>elsewhere"};
        // Files become hard links and folders symbolic links; "agents.md" comes before "alpha"
        // since case is ignored. Zeta's content is reachable through its link, and none of the
        // never-linked names appear in p.
        QTest::newRow("alpha, Beta, Zeta in order; never-linked names left out")
            << QStringList{"file:p/local-configuration/Zeta/z.json={}",
                           "file:p/local-configuration/alpha=a",
                           "dir:p/local-configuration/Beta",
                           "dir:p/local-configuration/.git",
                           "dir:p/local-configuration/scripts",
                           "file:p/local-configuration/AGENTS.md=A",
                           "file:p/local-configuration/CLAUDE.md=C",
                           "dir:p/local-configuration/.cursor",
                           "dir:p/local-configuration/.claude",
                           "file:p/local-configuration/.codex=c",
                           "dir:p/local-configuration/.antigravity",
                           "dir:p/local-configuration/.opencode",
                           "file:p/local-configuration/agents.md=lower"}
            << QStringList{ok("agents.md"), ok("alpha"), ok("Beta"), ok("Zeta")} << 0
            << QStringList{"hardlink:p/agents.md>p/local-configuration/agents.md",
                           "hardlink:p/alpha>p/local-configuration/alpha",
                           "symlink:p/Beta>p/local-configuration/Beta",
                           "symlink:p/Zeta>p/local-configuration/Zeta",
                           "file:p/Zeta/z.json={}",
                           "missing:p/.git",
                           "missing:p/scripts",
                           "missing:p/AGENTS.md",
                           "missing:p/CLAUDE.md",
                           "missing:p/.cursor",
                           "missing:p/.claude",
                           "missing:p/.codex",
                           "missing:p/.antigravity",
                           "missing:p/.opencode"};
        // Obsolete names go only when they are links, even dangling ones like .codex, and their
        // targets survive. A real .claude folder, an own CLAUDE.md and a hard-linked AGENTS.md
        // stay. Removal lines come first, in the obsolete-name order.
        QTest::newRow("obsolete links go as links; real folders, files and hard links stay")
            << QStringList{"file:outside/skripte/run.sh=echo",
                           "file:outside/cursor/rules=r",
                           "file:outside/agents=shared",
                           "link:p/scripts>outside/skripte",
                           "link:p/.cursor>outside/cursor",
                           "link:p/.codex>outside/gone",
                           "file:p/.claude/settings.json={}",
                           "file:p/CLAUDE.md=own",
                           "hardlink:p/AGENTS.md>outside/agents",
                           "file:p/local-configuration/.editorconfig=root = true"}
            << QStringList{removed("scripts"), removed(".cursor"), removed(".codex"),
                           ok(".editorconfig")}
            << 0
            << QStringList{"missing:p/scripts",
                           "file:outside/skripte/run.sh=echo",
                           "missing:p/.cursor",
                           "file:outside/cursor/rules=r",
                           "missing:p/.codex",
                           "dir:p/.claude",
                           "file:p/.claude/settings.json={}",
                           "file:p/CLAUDE.md=own",
                           "hardlink:p/AGENTS.md>outside/agents",
                           "hardlink:p/.editorconfig>p/local-configuration/.editorconfig"};
        // Old links at the places are replaced, and the files and folders they pointed to remain.
        QTest::newRow("previous links replaced, their targets kept")
            << QStringList{"file:outside/old/keep=1",        "file:outside/old-alpha=old",
                           "link:p/Beta>outside/old",        "link:p/alpha>outside/old-alpha",
                           "dir:p/local-configuration/Beta", "file:p/local-configuration/alpha=new"}
            << QStringList{ok("alpha"), ok("Beta")} << 0
            << QStringList{"symlink:p/Beta>p/local-configuration/Beta", "file:outside/old/keep=1",
                           "hardlink:p/alpha>p/local-configuration/alpha",
                           "file:outside/old-alpha=old"};
        // An empty folder or a plain file at a place gives way; p/config, a file, becomes a
        // symbolic link because its source is a folder.
        QTest::newRow("an empty folder and files at the places are replaced")
            << QStringList{"dir:p/Beta",
                           "file:p/alpha=old",
                           "file:p/config=plain",
                           "dir:p/local-configuration/Beta",
                           "dir:p/local-configuration/config",
                           "file:p/local-configuration/alpha=new"}
            << QStringList{ok("alpha"), ok("Beta"), ok("config")} << 0
            << QStringList{"symlink:p/Beta>p/local-configuration/Beta",
                           "symlink:p/config>p/local-configuration/config",
                           "hardlink:p/alpha>p/local-configuration/alpha"};
        QTest::newRow(".env and config linked, scripts left out")
            << QStringList{"file:p/local-configuration/.env=A=1",
                           "file:p/local-configuration/scripts/run.sh=x",
                           "file:p/local-configuration/config/app.json={}"}
            << QStringList{ok(".env"), ok("config")} << 0
            << QStringList{"hardlink:p/.env>p/local-configuration/.env",
                           "symlink:p/config>p/local-configuration/config", "missing:p/scripts"};
        // A non-empty folder at p/config ends the run with result 1 after alpha is linked; zeta,
        // later in order, is never linked and own.txt stays.
        QTest::newRow("a folder with content stops the links")
            << QStringList{"file:p/config/own.txt=mine", "file:p/local-configuration/alpha=a",
                           "dir:p/local-configuration/config", "file:p/local-configuration/zeta=z"}
            << QStringList{ok("alpha"), stopped("{p}/config")} << 1
            << QStringList{"hardlink:p/alpha>p/local-configuration/alpha", "dir:p/config",
                           "file:p/config/own.txt=mine", "missing:p/zeta"};
        // Never-linked entries only count as no entries at all.
        QTest::newRow("only never-linked entries")
            << QStringList{"dir:p/local-configuration/.git", "file:p/local-configuration/AGENTS.md",
                           "dir:p/local-configuration/scripts"}
            << QStringList{noEntries} << 0
            << QStringList{"missing:p/AGENTS.md", "missing:p/scripts"};
        QTest::newRow("an empty local-configuration")
            << QStringList{"dir:p/local-configuration"} << QStringList{noEntries} << 0
            << QStringList{};
    }
    // Layout errors end the test before linking. Zero runner calls confirm that POSIX linking
    // starts no program.
    void linksOnPosix()
    {
        QFETCH(QStringList, layout);
        QFETCH(QStringList, lines);
        QFETCH(int, result);
        QFETCH(QStringList, state);

        PosixProject project;
        QVERIFY(project.root.isValid());
        QVERIFY(QDir().mkpath(project.project()));
        project.lay(layout);
        if (QTest::currentTestFailed())
            return;
        for (QString &line : lines)
            line.replace("{p}", project.project());

        QStringList received;
        QCOMPARE(project.link(received), result);
        QCOMPARE(received, lines);
        project.verify(state);
        QCOMPARE(project.runner.calls().size(), 0);
    }

    // Running again over existing links reports every entry as OK and keeps hard link and symbolic
    // link as they were, with the sources unchanged.
    void linksAgainKeepsTheLinks()
    {
        PosixProject project;
        QVERIFY(project.root.isValid());
        project.lay({"file:p/local-configuration/alpha=a", "dir:p/local-configuration/Beta"});
        QStringList first;
        QCOMPARE(project.link(first), 0);
        QStringList second;
        QCOMPARE(project.link(second), 0);
        QCOMPARE(second, (QStringList{ok("alpha"), ok("Beta")}));
        project.verify({"hardlink:p/alpha>p/local-configuration/alpha",
                        "symlink:p/Beta>p/local-configuration/Beta",
                        "file:p/local-configuration/alpha=a", "dir:p/local-configuration/Beta"});
    }

    // A refused hard link still reports OK and gives a separate copy with the same content.
    void refusedHardLinkGivesCopy()
    {
        PosixProject project;
        QVERIFY(project.root.isValid());
        project.lay({"file:p/local-configuration/.env=A=1"});
        project.fileSystem.refusedHardLinks.insert(project.path("p/.env"));
        QStringList lines;
        QCOMPARE(project.link(lines), 0);
        QCOMPARE(lines, QStringList{ok(".env")});
        project.verify({"copy:p/.env>p/local-configuration/.env"});
    }

    // The old file at p/Beta is removed before the refused link, so Beta ends absent. The failure
    // makes the result 1, yet Zeta is still linked afterwards.
    void failedEntryIsReportedAndTheNextFollows()
    {
        PosixProject project;
        QVERIFY(project.root.isValid());
        project.lay({"dir:p/local-configuration/Beta", "dir:p/local-configuration/Zeta",
                     "file:p/Beta=old"});
        project.fileSystem.refusedSymbolicLinks.insert(project.path("p/Beta"));
        QStringList lines;
        QCOMPARE(project.link(lines), 1);
        QCOMPARE(lines,
                 (QStringList{failed("Beta", "Could not create the link " + project.path("p/Beta") +
                                                 ": Read-only file system."),
                              ok("Zeta")}));
        project.verify({"missing:p/Beta", "symlink:p/Zeta>p/local-configuration/Zeta"});
    }

    // A removal that throws is reported in its own line but leaves the result at 0. The run goes
    // on to .claude, which points at the same folder, and to alpha; the shared target folder
    // stays.
    void obsoleteLinkThatCannotGoIsReported()
    {
        PosixProject project;
        QVERIFY(project.root.isValid());
        project.lay({"dir:outside/cursor", "link:p/.cursor>outside/cursor",
                     "link:p/.claude>outside/cursor", "file:p/local-configuration/alpha=a"});
        project.fileSystem.refusedRemovals.insert(project.path("p/.cursor"));
        QStringList lines;
        QCOMPARE(project.link(lines), 0);
        QCOMPARE(lines, (QStringList{"Veralteter Link .cursor konnte nicht entfernt werden: "
                                     "Could not remove " +
                                         project.path("p/.cursor") + ": Permission denied.",
                                     removed(".claude"), ok("alpha")}));
        project.verify(
            {"symlink:p/.cursor>outside/cursor", "missing:p/.claude", "dir:outside/cursor"});
    }

    void linksOnWindows_data()
    {
        QTest::addColumn<QStringList>("layout");
        // Each call is "action name=exit code"; script() turns it into an expected cmd.exe line.
        QTest::addColumn<QStringList>("calls"); // "J Beta=0": see commandLine()
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("state");

        // The scripted runner only answers with exit codes, so the expected calls, in sorted
        // order, are the check here, not the state.
        QTest::newRow("a junction for a folder, a hard link for a file, in order")
            << QStringList{"dir:local-configuration\\Zeta", "file:local-configuration\\alpha=a",
                           "dir:local-configuration\\Beta", "dir:local-configuration\\.git"}
            << QStringList{"H alpha=0", "J Beta=0", "J Zeta=0"}
            << QStringList{ok("alpha"), ok("Beta"), ok("Zeta")} << 0 << QStringList{};
        // Exit 1 from mklink /J makes the next try a directory symbolic link with /D.
        QTest::newRow("junction refused: a directory symbolic link")
            << QStringList{"dir:local-configuration\\Beta"} << QStringList{"J Beta=1", "D Beta=0"}
            << QStringList{ok("Beta")} << 0 << QStringList{};
        // When /D also fails (1314), Beta is reported with folderLinkFailed and result 1, and Zeta
        // is still tried.
        QTest::newRow("both refused: the entry fails, the next follows")
            << QStringList{"dir:local-configuration\\Beta", "dir:local-configuration\\Zeta"}
            << QStringList{"J Beta=1", "D Beta=1314", "J Zeta=0"}
            << QStringList{failed("Beta", folderLinkFailed), ok("Zeta")} << 1 << QStringList{};
        // After mklink /H fails, the file is copied, so .env holds the source content.
        QTest::newRow("hard link refused: a copy")
            << QStringList{"file:local-configuration\\.env=A=1"} << QStringList{"H .env=1"}
            << QStringList{ok(".env")} << 0 << QStringList{"file:.env=A=1"};
        // An empty folder at the place is removed with rmdir through cmd.exe before the junction.
        QTest::newRow("an empty folder at the place: rmdir")
            << QStringList{"dir:Beta", "dir:local-configuration\\Beta"}
            << QStringList{"rmdir Beta=0", "J Beta=0"} << QStringList{ok("Beta")} << 0
            << QStringList{};
        // Exit 145 from rmdir stops everything: result 1, the own file stays, and zeta gets no
        // call.
        QTest::newRow("a folder rmdir refuses stops the links")
            << QStringList{"file:config\\own.txt=mine", "dir:local-configuration\\config",
                           "file:local-configuration\\zeta=z"}
            << QStringList{"rmdir config=145"} << QStringList{stopped(windowsProject + "\\config")}
            << 1 << QStringList{"file:config\\own.txt=mine", "missing:zeta"};
        // Obsolete junctions are removed without any cmd.exe call, a real .cursor folder is kept,
        // and never-linked entries in local-configuration get no call.
        QTest::newRow("obsolete junctions removed, a real .cursor folder kept")
            << QStringList{"dir:C:\\Users\\dev\\alt\\scripts",
                           "junction:scripts>C:\\Users\\dev\\alt\\scripts",
                           "junction:.codex>C:\\Users\\dev\\alt\\scripts",
                           "file:.cursor\\rules.mdc=r",
                           "file:local-configuration\\.cursor\\x=x",
                           "file:local-configuration\\AGENTS.md=A",
                           "dir:local-configuration\\vscode"}
            << QStringList{"J vscode=0"}
            << QStringList{removed("scripts"), removed(".codex"), ok("vscode")} << 0
            << QStringList{"missing:scripts", "missing:.codex", "dir:C:\\Users\\dev\\alt\\scripts",
                           "file:.cursor\\rules.mdc=r"};
        // The old junction and the file are removed without cmd.exe; the scripted mklink creates
        // nothing, so both places end absent while the old target stays.
        QTest::newRow("a previous junction and a file at the places are replaced")
            << QStringList{"file:C:\\Users\\dev\\alt\\Beta\\keep=1",
                           "junction:Beta>C:\\Users\\dev\\alt\\Beta", "file:alpha=old",
                           "dir:local-configuration\\Beta", "file:local-configuration\\alpha=new"}
            << QStringList{"H alpha=0", "J Beta=0"} << QStringList{ok("alpha"), ok("Beta")} << 0
            << QStringList{"missing:Beta", "missing:alpha",
                           "file:C:\\Users\\dev\\alt\\Beta\\keep=1"};
        // "%USERPROFILE%" sorts before "50%rabatt" since '%' precedes '5'. Both fail with
        // notLiteral before anything is removed or run, so the own 50%rabatt file stays and only
        // Zeta gets a call.
        QTest::newRow("a name with % fails before anything is touched, the next follows")
            << QStringList{"file:50%rabatt=own", "file:local-configuration\\50%rabatt=x",
                           "dir:local-configuration\\%USERPROFILE%",
                           "dir:local-configuration\\Zeta"}
            << QStringList{"J Zeta=0"}
            << QStringList{failed("%USERPROFILE%", notLiteral), failed("50%rabatt", notLiteral),
                           ok("Zeta")}
            << 1 << QStringList{"file:50%rabatt=own", "missing:%USERPROFILE%"};
        // The name keeps &, ^, ! and blanks inside the quoted paths of the expected line.
        QTest::newRow("&, ^, ! and blanks stay inside the quotes")
            << QStringList{"file:local-configuration\\R&D ^1 !x.txt=x"}
            << QStringList{"H R&D ^1 !x.txt=0"} << QStringList{ok("R&D ^1 !x.txt")} << 0
            << QStringList{};
        QTest::newRow("only never-linked entries")
            << QStringList{"dir:local-configuration\\scripts",
                           "file:local-configuration\\CLAUDE.md"}
            << QStringList{} << QStringList{noEntries} << 0 << QStringList{};
        // Without a source even an obsolete junction stays in place.
        QTest::newRow("no local-configuration")
            << QStringList{"junction:.cursor>C:\\Users\\dev"} << QStringList{}
            << QStringList{missingSource} << 0 << QStringList{"link:.cursor"};
    }
    void linksOnWindows()
    {
        QFETCH(QStringList, layout);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, lines);
        QFETCH(int, result);
        QFETCH(QStringList, state);

        WindowsProject computer;
        computer.lay(layout);
        computer.script(calls);
        QStringList received;
        QCOMPARE(computer.link(received), result);
        QCOMPARE(received, lines);
        // No expectation left over and a matching call count mean each scripted call happened, in
        // order, and no other.
        QCOMPARE(computer.runner.unconsumedExpectations(), QStringList());
        QCOMPARE(computer.runner.calls().size(), calls.size());
        computer.verify(state);
    }

    // Checks the exact quoting for a path with a blank and '&'. rmdir's exit 145 makes
    // removeExistingConfigurationLink return false, and the folder's content stays.
    void windowsCommandLinesAreExact()
    {
        WindowsProject computer;
        computer.runner.expect(commandShell, QStringList())
            .withNativeArguments("/d /v:off /s /c \"mklink /J \"C:\\Work\\a b&c\" "
                                 "\"C:\\Work\\local-configuration\\a b&c\"\"")
            .reply({.exitCode = 0});
        computer.runner.expect(commandShell, QStringList())
            .withNativeArguments("/d /v:off /s /c \"rmdir \"C:\\Work\\a b&c\"\"")
            .reply({.exitCode = 145});
        computer.fileSystem.addFolder("C:\\Work\\a b&c\\inside");

        QCOMPARE(runTask(computer.links.runWindowsMklink("C:\\Work\\local-configuration\\a b&c",
                                                         "C:\\Work\\a b&c", "/J")),
                 0);
        QCOMPARE(runTask(computer.links.removeExistingConfigurationLink("C:\\Work\\a b&c")), false);
        QCOMPARE(computer.runner.unconsumedExpectations(), QStringList());
        QCOMPARE(computer.runner.calls().size(), 2);
        QCOMPARE(computer.fileSystem.kind("C:\\Work\\a b&c\\inside"), FileKind::Directory);
    }

    // Each row holds a character cmd.exe would read specially: %, a quote, or CR LF.
    void windowsMklinkRefusesWhatCmdWouldRead_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("linkPath");
        QTest::newRow("% in the link") << "C:\\p\\local-configuration\\x"
                                       << "C:\\p\\%PATH%";
        QTest::newRow("% in the target") << "C:\\p\\local-configuration\\%x"
                                         << "C:\\p\\x";
        QTest::newRow("a quote") << "C:\\p\\local-configuration\\x"
                                 << "C:\\p\\x\" & calc";
        QTest::newRow("a line end") << "C:\\p\\local-configuration\\x"
                                    << "C:\\p\\x\r\ncalc";
    }
    // runWindowsMklink must throw before any process is started, so no call is recorded.
    void windowsMklinkRefusesWhatCmdWouldRead()
    {
        QFETCH(QString, target);
        QFETCH(QString, linkPath);
        WindowsProject computer;
        QVERIFY_THROWS_EXCEPTION(quorrel::core::Error,
                                 runTask(computer.links.runWindowsMklink(target, linkPath, "/H")));
        QCOMPARE(computer.runner.calls().size(), 0);
    }

    // mklink /H fails, and the copy that follows finds no source file; the error carries the
    // expected message and nothing is left at alpha.
    void windowsFileWhoseSourceIsGone()
    {
        WindowsProject computer;
        computer.lay({});
        computer.script({"H alpha=1"});
        try {
            runTask(computer.links.createWindowsConfigurationLink(
                inProject("local-configuration\\alpha"), inProject("alpha"), false));
            QFAIL("no error");
        } catch (const quorrel::core::Error &error) {
            QCOMPARE(error.message(), QString("Quelldatei für Link nicht gefunden."));
        }
        QCOMPARE(computer.fileSystem.kind(inProject("alpha")), FileKind::Missing);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(ProjectConfigurationLinksTest)
#include "tst_project_configuration_links.moc"
