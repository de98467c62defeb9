/*
 * Table-driven QtTest cases pin how a clone repository record becomes a local folder path, how
 * such a path is judged safe, how a GitLab path splits into segments, how the clone group path is
 * chosen, and how progress log lines map to step statuses and events. Each *_data slot builds
 * rows, often with the repository factory below. The matching slot fetches the row's columns and
 * compares one workspace function's result with the expected column. The optional aliases and
 * metatype declarations let std::optional values travel through QTest data columns, and the
 * toString specialisation makes a failed event comparison print readable text.
 */
#include "workspace/clone_target_paths.h"
#include "workspace/project_clone_progress.h"

#include "account/project_clone_repositories.h"

#include <QTest>

using namespace quorrel;
using namespace quorrel::workspace;
using Status = InstallProgressStepStatus;
using OptionalStatus = std::optional<InstallProgressStepStatus>;
using OptionalEvent = std::optional<ProjectCloneProgressEvent>;
using OptionalText = std::optional<QString>;

// addColumn and QFETCH need every column type registered as a metatype; these lines cover the
// repository record and the three optional aliases used as columns.
Q_DECLARE_METATYPE(quorrel::account::ProjectCloneRepository)
Q_DECLARE_METATYPE(OptionalStatus)
Q_DECLARE_METATYPE(OptionalEvent)
Q_DECLARE_METATYPE(OptionalText)

namespace QTest {
// QCOMPARE calls this to print both sides of a mismatching OptionalEvent; QTest frees the returned
// buffer, which is why the text is copied with qstrdup.
template<>
char *toString(const OptionalEvent &event)
{
    if (!event)
        return qstrdup("none");
    // The status is printed as its integer value, so a row shows the path, " / " and a number.
    return qstrdup(qPrintable(event->repositoryPath + " / " +
                              QString::number(static_cast<int>(event->status))));
}
} // namespace QTest

namespace {

// Builds the record for one row; every optional argument left out stays an empty optional, so a
// row spells out only the fields its case depends on.
account::ProjectCloneRepository repository(const QString &name, OptionalText componentType = {},
                                           OptionalText techStack = {},
                                           OptionalText readAccessScope = {},
                                           OptionalText gitlabPath = {})
{
    account::ProjectCloneRepository result;
    result.name = name;
    result.componentType = std::move(componentType);
    result.techStack = std::move(techStack);
    result.readAccessScope = std::move(readAccessScope);
    result.gitlabPath = std::move(gitlabPath);
    return result;
}

} // namespace

class CloneTargetPathsTest : public QObject
{
    Q_OBJECT
private slots:
    // A non-package maps to its sanitised name, while a package maps to
    // packages\<scope>\<category>\<name>; the scope comes from readAccessScope or the GitLab
    // path's first segment, and the category comes from techStack or the segment after "packages".
    void relativePath_data()
    {
        QTest::addColumn<account::ProjectCloneRepository>("repository");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("package");

        // A non-package keeps its name as the whole relative path, with no packages prefix.
        QTest::newRow("service below the project") << repository("api", "service") << "api" << false;
        // Scope "Public" maps to open-source, and techStack npm is used unchanged as the category.
        QTest::newRow("npm package, public scope")
            << repository("utils", "package", "npm", "Public") << "packages\\open-source\\npm\\utils"
            << true;
        // With no componentType, the "packages" segment in the GitLab path alone marks a package;
        // the segment after it becomes the category, and with no scope given the scope is project.
        QTest::newRow("package by its GitLab path")
            << repository("ui-kit", {}, {}, {}, "org/packages/charts/ui-kit")
            << "packages\\project\\charts\\ui-kit" << true;
        // Nothing follows "packages", so the category falls back to misc.
        QTest::newRow("path ending in packages: misc")
            << repository("tool", {}, {}, {}, "org/packages") << "packages\\project\\misc\\tool"
            << true;
        // A known tech stack is mapped to a category name, here its plural form.
        QTest::newRow("terraform module category is plural")
            << repository("net", "package", "terraform-module")
            << "packages\\project\\terraform-modules\\net" << true;
        // The mapping is case-sensitive: this capitalised spelling is not recognised and passes
        // through exactly as written.
        QTest::newRow("unknown tech stack keeps its case")
            << repository("net", "package", "Terraform-Module")
            << "packages\\project\\Terraform-Module\\net" << true;
        // Scope names are normalised, so the British spelling lands in the organization folder.
        QTest::newRow("organisation spelled the British way")
            << repository("lib", "package", "go", "organisation")
            << "packages\\organization\\go\\lib" << true;
        // The scope is trimmed and matched without regard to letter case, so " SYSTEM " gives
        // internal-share; docker-image maps to the category docker.
        QTest::newRow("system scope")
            << repository("img", "package", "docker-image", " SYSTEM ")
            << "packages\\internal-share\\docker\\img" << true;
        // With no readAccessScope, the first GitLab path segment supplies the scope;
        // open-source-libs counts as open-source.
        QTest::newRow("scope from the first segment")
            << repository("lib", "package", "pypi", {}, "open-source-libs/lib")
            << "packages\\open-source\\pypi\\lib" << true;
        // Scope "whatever" is not a known scope, yet the first path segment Internal-Share,
        // matched without regard to case, still gives internal-share.
        QTest::newRow("internal-share from the first segment")
            << repository("lib", "package", "pypi", "whatever", "Internal-Share/x/lib")
            << "packages\\internal-share\\pypi\\lib" << true;
        // A separator in a name becomes a dash, so here the name adds no extra folder level.
        QTest::newRow("slash in the name") << repository("team/api") << "team-api" << false;
        QTest::newRow("backslash in the name") << repository("team\\api") << "team-api" << false;
        // componentType is matched exactly: "Package" does not mark a package, and the record
        // keeps its plain name.
        QTest::newRow("Package with a capital is no package")
            << repository("x", "Package") << "x" << false;
        // An empty name gives an empty path even for a package; the safeRelativePath rows show
        // that isSafeCloneRelativePath rejects it.
        QTest::newRow("empty name stays empty") << repository("", "package", "npm") << "" << true;
        // gitlabPathSegments also splits on backslashes, so "we\b" becomes two segments and only
        // "we" follows packages as the category.
        QTest::newRow("category from the path through the safe segment")
            << repository("w", {}, {}, {}, "a/packages/we\\b/w") << "packages\\project\\we\\w"
            << true;
    }

    // Each row checks both the path and the package decision for the same record, so the two
    // functions must agree on what counts as a package.
    void relativePath()
    {
        QFETCH(account::ProjectCloneRepository, repository);
        QFETCH(QString, expected);
        QFETCH(bool, package);
        QCOMPARE(localRepositoryRelativePath(repository), expected);
        QCOMPARE(isPackageCloneRepository(repository), package);
    }

    // Segments are split on both / and \, each part is trimmed, and empty parts are dropped; an
    // absent or blank input gives an empty list.
    void gitlabSegments_data()
    {
        QTest::addColumn<OptionalText>("path");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("absent") << OptionalText() << QStringList();
        QTest::newRow("blank") << OptionalText("  ") << QStringList();
        QTest::newRow("mixed separators, blanks and empty parts")
            << OptionalText(" org\\ Packages //x ") << QStringList{"org", "Packages", "x"};
    }

    void gitlabSegments()
    {
        QFETCH(OptionalText, path);
        QFETCH(QStringList, expected);
        QCOMPARE(gitlabPathSegments(path), expected);
    }

    // A safe path is made of backslash-separated segments, and every segment must pass the checks
    // in these rows.
    void safeRelativePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "api" << true;
        QTest::newRow("package tree") << "packages\\open-source\\npm\\utils" << true;
        QTest::newRow("dots inside a name") << "my.app" << true;
        QTest::newRow("empty") << "" << false;
        // A segment of . or .. would step out of the tree, so either is refused on its own or
        // inside a longer path, as the later rows show.
        QTest::newRow("parent folder") << ".." << false;
        QTest::newRow("current folder") << "." << false;
        // A path beginning with a dash is refused, whatever follows the dash.
        QTest::newRow("option") << "--config=core.sshCommand=x" << false;
        QTest::newRow("leading dash") << "-x" << false;
        // A colon anywhere is refused, both as a drive and between two names.
        QTest::newRow("drive") << "c:" << false;
        QTest::newRow("stream name") << "app:evil" << false;
        // Percent signs are refused.
        QTest::newRow("percent for cmd.exe") << "%PATH%" << false;
        // A reserved device name is refused, and so is a segment that ends in a dot.
        QTest::newRow("device name") << "NUL" << false;
        QTest::newRow("trailing dot") << "app." << false;
        // A doubled backslash leaves an empty segment, which is refused.
        QTest::newRow("empty segment") << "packages\\\\x" << false;
        QTest::newRow("parent inside the tree") << "packages\\project\\..\\x" << false;
        QTest::newRow("dash segment inside the tree") << "packages\\project\\-c\\x" << false;
        // Only backslash separates segments, so "a/b" is one segment containing a slash, and it is
        // refused.
        QTest::newRow("slash is no separator here") << "a/b" << false;
    }

    void safeRelativePath()
    {
        QFETCH(QString, path);
        QFETCH(bool, safe);
        QCOMPARE(isSafeCloneRelativePath(path), safe);
    }

    // Backend values that would climb up or begin with a dash are not repaired by the mapping: the
    // built path keeps the bad segment, so the safety check still rejects it.
    void unsafeBackendValuesGiveUnsafePaths_data()
    {
        QTest::addColumn<account::ProjectCloneRepository>("repository");
        QTest::newRow("name ..") << repository("..");
        QTest::newRow("name as option") << repository("--config=x");
        QTest::newRow("tech stack ..") << repository("lib", "package", "..");
        QTest::newRow("tech stack as option") << repository("lib", "package", "-u");
        // A colon in the category taken from the GitLab path is carried into the result, so that
        // path is rejected as well.
        QTest::newRow("category from the path with a colon")
            << repository("lib", {}, {}, {}, "org/packages/c:/lib");
    }

    void unsafeBackendValuesGiveUnsafePaths()
    {
        QFETCH(account::ProjectCloneRepository, repository);
        QVERIFY(!isSafeCloneRelativePath(localRepositoryRelativePath(repository)));
    }

    // A non-blank backend group path is trimmed and used as given; otherwise the default is
    // orgs-local/<organization>/<project> from the trimmed slugs, and a blank slug on either side
    // gives an empty result.
    void groupPath_data()
    {
        QTest::addColumn<QString>("groupPath");
        QTest::addColumn<QString>("organization");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("expected");
        QTest::newRow("backend's group path wins") << " acme/shop " << "o" << "p" << "acme/shop";
        QTest::newRow("default from the slugs") << "" << " acme " << "shop" << "orgs-local/acme/shop";
        QTest::newRow("no project slug") << "" << "acme" << " " << "";
        QTest::newRow("no organisation slug") << "  " << "" << "shop" << "";
    }

    void groupPath()
    {
        QFETCH(QString, groupPath);
        QFETCH(QString, organization);
        QFETCH(QString, project);
        QFETCH(QString, expected);
        QCOMPARE(resolveGitlabGroupPathForClone(groupPath, organization, project), expected);
    }

    // Status words are checked in priority order: Übersprungen gives skipped even beside
    // fehlgeschlagen, fehlgeschlagen gives failed even beside Abgeschlossen, then Abgeschlossen
    // gives done, and "Klonen:" or "Aktualisiere" gives running; any other line gives no status.
    void statusFromLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<OptionalStatus>("expected");
        QTest::newRow("skipped") << "  Übersprungen (lokale Änderungen): app" << OptionalStatus(Status::skipped);
        QTest::newRow("skipped before failed")
            << "Übersprungen, fehlgeschlagen" << OptionalStatus(Status::skipped);
        QTest::newRow("failed anywhere")
            << "Aktualisieren fehlgeschlagen: app" << OptionalStatus(Status::failed);
        QTest::newRow("failed before done")
            << "Abgeschlossen, aber fehlgeschlagen" << OptionalStatus(Status::failed);
        QTest::newRow("done") << "Abgeschlossen: app" << OptionalStatus(Status::done);
        QTest::newRow("clone running") << "Klonen: g/app -> app" << OptionalStatus(Status::running);
        QTest::newRow("update running") << "Aktualisiere: app" << OptionalStatus(Status::running);
        // "Klonen" counts as running only when a colon follows it, so this line gives no status.
        QTest::newRow("Klonen without colon") << "Klonen app" << OptionalStatus();
        QTest::newRow("git's own text") << "fatal: repository not found" << OptionalStatus();
        // A line refusing an unsafe folder name carries none of the status words, so it marks no
        // step.
        QTest::newRow("refused folder") << "Ungültiger Ordnername, Repository nicht geklont: .."
                                        << OptionalStatus();
    }

    void statusFromLine()
    {
        QFETCH(QString, line);
        QFETCH(OptionalStatus, expected);
        QCOMPARE(cloneProgressStatusFromLine(line), expected);
    }

    // An event needs both a status and a known path somewhere in the line; when several paths
    // occur, the longest one wins, a tie goes to the earlier list entry, and an empty list entry
    // never matches.
    void parseLine_data()
    {
        const QStringList paths{"app", "app-admin", "packages\\project\\npm\\app", "api"};
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<OptionalEvent>("expected");
        // Both app and app-admin occur in the line; the longer app-admin wins.
        QTest::newRow("longest match wins")
            << "Abgeschlossen: app-admin" << paths
            << OptionalEvent(ProjectCloneProgressEvent{"app-admin", Status::done});
        QTest::newRow("short path alone")
            << "Abgeschlossen: app" << paths
            << OptionalEvent(ProjectCloneProgressEvent{"app", Status::done});
        // The GitLab path contains app-admin and app, but the folder after the arrow is the
        // longest match, so the event names it.
        QTest::newRow("clone line names the GitLab path too")
            << "Klonen: group/app-admin/app -> packages\\project\\npm\\app" << paths
            << OptionalEvent(
                   ProjectCloneProgressEvent{"packages\\project\\npm\\app", Status::running});
        // ab and cd both have length 2; cd is earlier in the list, so it wins even though ab comes
        // first in the line.
        QTest::newRow("equal length: the first in the list")
            << "Abgeschlossen: ab cd" << QStringList{"cd", "ab"}
            << OptionalEvent(ProjectCloneProgressEvent{"cd", Status::done});
        QTest::newRow("no status word") << "fatal: app not found" << paths << OptionalEvent();
        QTest::newRow("no known path") << "Abgeschlossen: web" << paths << OptionalEvent();
        QTest::newRow("empty paths are no match")
            << "Abgeschlossen: web" << QStringList{""} << OptionalEvent();
        QTest::newRow("blank line") << "   " << paths << OptionalEvent();
        // The line is trimmed first, and "Klonen fehlgeschlagen" gives failed rather than running.
        QTest::newRow("failure of a trimmed line")
            << "  Klonen fehlgeschlagen: api \n" << paths
            << OptionalEvent(ProjectCloneProgressEvent{"api", Status::failed});
    }

    void parseLine()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, paths);
        QFETCH(OptionalEvent, expected);
        QCOMPARE(parseProjectCloneProgressLine(line, paths), expected);
    }

    // A line counts as a failure only through the phrase Klonen fehlgeschlagen or Aktualisieren
    // fehlgeschlagen, with leading space allowed; fehlgeschlagen after any other word, as in the
    // third row, does not count.
    void failureLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("failure");
        QTest::newRow("clone failed") << " Klonen fehlgeschlagen: app" << true;
        QTest::newRow("update failed") << "Aktualisieren fehlgeschlagen: app" << true;
        QTest::newRow("failed elsewhere in the line") << "Projekt fehlgeschlagen" << false;
        QTest::newRow("done") << "Abgeschlossen: app" << false;
    }

    void failureLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, failure);
        QCOMPARE(isProjectCloneFailureLogLine(line), failure);
    }

    // A step id is the relative path with a "repo:" prefix, and its backslashes are kept.
    void stepId() { QCOMPARE(repoStepId("packages\\project\\npm\\x"), "repo:packages\\project\\npm\\x"); }
};

// Runs the slots without a GUI application object; the moc include provides the Q_OBJECT code for
// a class declared in this .cpp file.
QTEST_GUILESS_MAIN(CloneTargetPathsTest)
#include "tst_clone_target_paths.moc"
