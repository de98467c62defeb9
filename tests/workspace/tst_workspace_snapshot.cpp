#include "workspace/developer_workspace_service.h"
#include "workspace/workspace_model.h"
#include "workspace/workspace_snapshot.h"

#include "account/account_models.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/http_client.h"
#include "core/platform/platform_paths.h"
#include "support/coro_test.h"
#include "support/fake_gitlab_access.h"
#include "support/memory_preferences_store.h"
#include "support/windows_test_computer.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(quorrel::workspace::WorkspaceHealth)

using namespace quorrel;
using namespace quorrel::workspace;
using quorrel::test::runTask;

namespace {

// Passes every call to the file system below and notes the path it was asked about; a folder
// marked failing throws on listing, as an unreadable folder does.
class ObservedFileSystem final : public core::FileSystem
{
public:
    explicit ObservedFileSystem(core::FileSystem &inner) : m_inner(inner) {}

    QStringList touched;
    QStringList listed;
    QSet<QString> failingFolders;

    bool exists(const QString &path) const override { return note(path), m_inner.exists(path); }
    core::FileKind kind(const QString &path) const override
    {
        return note(path), m_inner.kind(path);
    }
    QStringList list(const QString &folder) const override
    {
        note(folder);
        const_cast<ObservedFileSystem *>(this)->listed.append(folder);
        if (failingFolders.contains(folder))
            throw core::Error(u"Der Ordner "_qs + folder + u" kann nicht gelesen werden."_qs);
        return m_inner.list(folder);
    }
    QCoro::Task<core::FolderWalk> walk(QString folder, core::WalkOptions options) const override
    {
        note(folder);
        return m_inner.walk(std::move(folder), std::move(options));
    }
    QByteArray readFile(const QString &path) const override
    {
        return note(path), m_inner.readFile(path);
    }
    void writeFileAtomically(const QString &path, const QByteArray &content,
                             core::FileAccess access) override
    {
        note(path);
        m_inner.writeFileAtomically(path, content, access);
    }
    void createFolders(const QString &path) override { note(path), m_inner.createFolders(path); }
    void remove(const QString &path) override { note(path), m_inner.remove(path); }
    bool removeIfEmpty(const QString &folder) override
    {
        return note(folder), m_inner.removeIfEmpty(folder);
    }
    void copyFile(const QString &source, const QString &destination) override
    {
        note(source), note(destination), m_inner.copyFile(source, destination);
    }
    QString createTemporaryFolder(const QString &parent, const QString &prefix) override
    {
        return note(parent), m_inner.createTemporaryFolder(parent, prefix);
    }
    void createSymbolicLink(const QString &target, const QString &link) override
    {
        note(link), m_inner.createSymbolicLink(target, link);
    }
    void createJunction(const QString &target, const QString &link) override
    {
        note(link), m_inner.createJunction(target, link);
    }
    void createHardLink(const QString &existing, const QString &link) override
    {
        note(link), m_inner.createHardLink(existing, link);
    }
    QString linkTarget(const QString &path) const override
    {
        return note(path), m_inner.linkTarget(path);
    }
    void ensureOwnerOnlyFolder(const QString &path) override
    {
        note(path), m_inner.ensureOwnerOnlyFolder(path);
    }

private:
    void note(const QString &path) const
    {
        const_cast<ObservedFileSystem *>(this)->touched.append(path);
    }
    core::FileSystem &m_inner;
};

// The records logged while it lives.
struct LogCapture
{
    QList<core::LogRecord> records;
    core::LogSubscription subscription =
        core::KxLogger::addListener([this](const core::LogRecord &record) {
            records.append(record);
        });

    QStringList messages(core::LogLevel level) const
    {
        QStringList found;
        for (const core::LogRecord &record : records) {
            if (record.level == level)
                found.append(record.message);
        }
        return found;
    }
};

// One computer of either kind: Windows in memory (backslashes, USERPROFILE) or this one, with
// real folders in a temporary home and "/".
struct Machine
{
    explicit Machine(bool windowsRules) : windows(windowsRules)
    {
        if (windows) {
            computer = std::make_unique<test::WindowsTestComputer>();
            home = u"C:\\Users\\dev"_qs;
            paths.home = home;
            computer->fileSystem.addFolder(home);
        } else {
            QVERIFY(temporary.isValid());
            home = QDir::cleanPath(temporary.path() + u"/home"_qs);
            QDir().mkpath(home);
            paths.home = home;
        }
        files = std::make_unique<ObservedFileSystem>(inner());
    }

    core::FileSystem &inner()
    {
        return windows ? static_cast<core::FileSystem &>(computer->fileSystem) : local;
    }
    core::MemoryEnvironment &environment() { return windows ? computer->environment : posixEnv; }
    test::FakeProcessRunner &runner() { return windows ? computer->runner : posixRunner; }
    test::ManualClock &clock() { return windows ? computer->clock : posixClock; }

    DeveloperWorkspaceService &service()
    {
        if (!built) {
            built = std::make_unique<DeveloperWorkspaceService>(
                runner(), *files, environment(), paths, clock(), preferences, http, gitlab,
                windows ? ExecutableSearchRules::Windows : ExecutableSearchRules::Posix, nullptr,
                [this] { return workspaceRuntime; });
        }
        return *built;
    }

    QString path(const QStringList &segments) const
    {
        return segments.join(windows ? u'\\' : u'/');
    }
    QString below(const QString &folder, const QString &relative) const
    {
        QString native = relative;
        if (windows)
            native.replace(u'/', u'\\');
        return folder + (windows ? u"\\"_qs : u"/"_qs) + native;
    }
    void addFolder(const QString &folder)
    {
        if (windows)
            computer->fileSystem.addFolder(folder);
        else
            QVERIFY(QDir().mkpath(folder));
    }
    QString defaultRoot() const { return path({home, u"Documents"_qs, u"Trelvix"_qs}); }

    bool windows;
    std::unique_ptr<test::WindowsTestComputer> computer;
    QTemporaryDir temporary;
    core::LocalFileSystem local;
    core::MemoryEnvironment posixEnv{{}, core::MemoryEnvironment::Names::CaseSensitive};
    test::FakeProcessRunner posixRunner;
    test::ManualClock posixClock;
    std::unique_ptr<ObservedFileSystem> files;
    QString home;
    core::FixedPlatformPaths paths;
    test::MemoryPreferencesStore preferences;
    core::NetworkHttpClient http;
    test::FakeGitlabAccess gitlab;
    bool workspaceRuntime = false;
    std::unique_ptr<DeveloperWorkspaceService> built;
};

DeveloperToolStatus tool(const QString &executable)
{
    DeveloperToolStatus status;
    status.executable = executable;
    status.name = executable.toUpper();
    status.installed = true;
    return status;
}

// The tools a snapshot load takes over instead of inspecting anything.
SnapshotLoadOptions reusingTools()
{
    SnapshotLoadOptions options;
    options.reuseToolsFrom = DeveloperWorkspaceSnapshot{{}, {tool(u"git"_qs), tool(u"zv"_qs)}, {}};
    return options;
}

account::UserOrganization organization(const QString &slug)
{
    account::UserOrganization org;
    org.id = u"org-1"_qs;
    org.name = u"Acme"_qs;
    org.slug = slug;
    return org;
}

account::UserProject project(const QString &id, const QString &slug, const QString &name = {},
                             QDateTime created = QDateTime(QDate(2026, 1, 1), QTime(8, 0)))
{
    account::UserProject entry;
    entry.id = id;
    entry.slug = slug;
    entry.name = name.isEmpty() ? slug : name;
    entry.description = u"  Web shop  "_qs;
    entry.accessLevel = u"developer"_qs;
    entry.createdAt = created;
    return entry;
}

QStringList relativePaths(const WorkspaceProject &project)
{
    QStringList paths;
    for (const WorkspaceRepository &repository : project.repositories)
        paths.append(repository.relativePath);
    return paths;
}

QStringList names(const QList<WorkspaceProject> &projects)
{
    QStringList found;
    for (const WorkspaceProject &project : projects)
        found.append(project.name);
    return found;
}

void addFileSystems()
{
    QTest::addColumn<bool>("windows");
}

} // namespace

class WorkspaceSnapshotTest : public QObject
{
    Q_OBJECT
private slots:
    void withoutAnOrganisationNoFileIsTouched_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("hasOrganization");
        QTest::addColumn<QString>("slug");
        for (const bool windows : {true, false}) {
            const char *fs = windows ? "windows" : "posix";
            QTest::addRow("%s: none", fs) << windows << false << QString();
            QTest::addRow("%s: blank slug", fs) << windows << true << u"   "_qs;
            QTest::addRow("%s: empty slug", fs) << windows << true << QString();
        }
    }
    void withoutAnOrganisationNoFileIsTouched()
    {
        QFETCH(bool, windows);
        QFETCH(bool, hasOrganization);
        QFETCH(QString, slug);
        Machine machine(windows);
        std::optional<account::UserOrganization> org;
        if (hasOrganization)
            org = organization(slug);
        const QList<account::UserProject> projects{project(u"p1"_qs, u"web"_qs)};

        bool previewed = false;
        SnapshotLoadOptions options = reusingTools();
        options.onPreview = [&previewed](const DeveloperWorkspaceSnapshot &) { previewed = true; };
        const DeveloperWorkspaceSnapshot snapshot =
            runTask(machine.service().loadSnapshot(org, projects, options));

        QCOMPARE(snapshot.workspaceRoot, machine.defaultRoot());
        QCOMPARE(snapshot.tools, options.reuseToolsFrom->tools);
        QVERIFY(snapshot.projects.isEmpty());
        QVERIFY(!previewed);
        QCOMPARE(machine.files->touched, QStringList());
        QVERIFY(machine.runner().calls().isEmpty());
    }

    void repositoryFoldersOfAProject_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("rootBelowPackages");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("gitRepositories");
        QTest::addColumn<WorkspaceHealth>("health");
        for (const bool windows : {true, false}) {
            const char *fs = windows ? "windows" : "posix";
            QTest::addRow("%s: packages example", fs)
                << windows << false
                << QStringList{u"app/.git"_qs, u".idea"_qs, u"local-configuration"_qs,
                               u"packages/scope/ui/button/.git"_qs}
                << QStringList{}
                << QStringList{u"app"_qs, u"local-configuration"_qs,
                               u"packages/scope/ui/button"_qs}
                << QStringList{u"app"_qs, u"packages/scope/ui/button"_qs}
                << WorkspaceHealth::needsBootstrap;
            QTest::addRow("%s: packages with .git is one repository", fs)
                << windows << false
                << QStringList{u"packages/.git"_qs, u"packages/inner/.git"_qs, u"api/.git"_qs}
                << QStringList{} << QStringList{u"api"_qs, u"packages"_qs}
                << QStringList{u"api"_qs, u"packages"_qs} << WorkspaceHealth::ready;
            QTest::addRow("%s: root below a packages folder", fs)
                << windows << true
                << QStringList{u"app/.git"_qs, u"docs/inner/.git"_qs}
                << QStringList{} << QStringList{u"app"_qs, u"docs"_qs}
                << QStringList{u"app"_qs} << WorkspaceHealth::needsBootstrap;
            QTest::addRow("%s: links are ignored", fs)
                << windows << false << QStringList{u"app/.git"_qs}
                << QStringList{u"shortcut"_qs, u"packages"_qs} << QStringList{u"app"_qs}
                << QStringList{u"app"_qs} << WorkspaceHealth::ready;
            QTest::addRow("%s: nothing inside", fs)
                << windows << false << QStringList{} << QStringList{} << QStringList{}
                << QStringList{} << WorkspaceHealth::needsBootstrap;
        }
    }
    void repositoryFoldersOfAProject()
    {
        QFETCH(bool, windows);
        QFETCH(bool, rootBelowPackages);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, links);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, gitRepositories);
        QFETCH(WorkspaceHealth, health);
        Machine machine(windows);
        QString root = machine.defaultRoot();
        if (rootBelowPackages) {
            root = machine.path({machine.home, u"packages"_qs, u"ws"_qs});
            machine.preferences.presetString(DeveloperWorkspaceService::workspaceRootKey, root);
            QVERIFY(runTask(machine.service().initialize()));
        }
        const QString projectFolder = machine.path({root, u"acme"_qs, u"web"_qs});
        machine.addFolder(projectFolder);
        for (const QString &folder : folders)
            machine.addFolder(machine.below(projectFolder, folder));
        // A file beside the folders is no repository either.
        machine.inner().writeFileAtomically(machine.below(projectFolder, u"README.md"_qs), "x");
        for (const QString &link : links)
            machine.inner().createSymbolicLink(machine.below(projectFolder, u"app"_qs),
                                               machine.below(projectFolder, link));

        const DeveloperWorkspaceSnapshot snapshot = runTask(machine.service().loadSnapshot(
            organization(u" acme "_qs), {project(u"p1"_qs, u"web"_qs)}, reusingTools()));

        QCOMPARE(snapshot.workspaceRoot, root);
        QCOMPARE(snapshot.projects.size(), 1);
        const WorkspaceProject &found = snapshot.projects.first();
        QCOMPARE(found.workspaceRoot, projectFolder);
        QCOMPARE(found.organizationSlug, u"acme"_qs);
        QCOMPARE(found.description, u"Web shop"_qs);
        QCOMPARE(relativePaths(found), expected);
        QCOMPARE(found.health, health);
        for (const WorkspaceRepository &repository : found.repositories) {
            const bool git = gitRepositories.contains(repository.relativePath);
            QCOMPARE(repository.path, machine.below(projectFolder, repository.relativePath));
            QCOMPARE(repository.name, repository.relativePath.section(u'/', -1));
            QVERIFY(repository.exists);
            QCOMPARE(repository.isGitRepository, git);
            QCOMPARE(repository.branch, git ? u"unknown branch"_qs : u"not a git repo"_qs);
            QVERIFY(!repository.hasLocalChanges);
            QCOMPARE(repository.browserUrl, std::nullopt);
        }
        QVERIFY(machine.runner().calls().isEmpty());
    }

    void slugsBecomeFoldersOnlyWhenPlain_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("workspaceMode");
        QTest::addColumn<QString>("organizationSlug");
        QTest::addColumn<QString>("projectSlug");
        QTest::addColumn<QStringList>("expectedFolder"); // below the root; empty: none
        QTest::addColumn<QString>("refused");            // the slug the one error names
        for (const bool windows : {true, false}) {
            const char *fs = windows ? "windows" : "posix";
            const auto row = [&](const char *name, bool mode, const QString &org,
                                 const QString &slug, const QStringList &folder) {
                QString refused;
                if (folder.isEmpty())
                    refused = !mode && !isUsableFolderSlug(org) ? org : slug;
                QTest::addRow("%s: %s", fs, name) << windows << mode << org << slug << folder
                                                  << refused;
            };
            row("plain", false, u"acme"_qs, u"web"_qs, {u"acme"_qs, u"web"_qs});
            row("dots in a name", false, u"acme.io"_qs, u"web.v2"_qs,
                {u"acme.io"_qs, u"web.v2"_qs});
            row("project ..", false, u"acme"_qs, u".."_qs, {});
            row("project .", false, u"acme"_qs, u"."_qs, {});
            row("project with slash", false, u"acme"_qs, u"a/b"_qs, {});
            row("project with backslash", false, u"acme"_qs, u"a\\b"_qs, {});
            row("project with colon", false, u"acme"_qs, u"c:"_qs, {});
            row("project as option", false, u"acme"_qs, u"-rf"_qs, {});
            row("project with percent", false, u"acme"_qs, u"%PATH%"_qs, {});
            row("project device name", false, u"acme"_qs, u"CON"_qs, {});
            row("project trailing dot", false, u"acme"_qs, u"web."_qs, {});
            row("project empty", false, u"acme"_qs, QString(), {});
            row("organisation ..", false, u".."_qs, u"web"_qs, {});
            row("organisation with slash", false, u"a/b"_qs, u"web"_qs, {});
            row("organisation as option", false, u"-x"_qs, u"web"_qs, {});
            row("organisation with percent", false, u"a%b"_qs, u"web"_qs, {});
            row("workspace mode: by project slug", true, u"acme"_qs, u"web"_qs, {u"web"_qs});
            row("workspace mode: organisation unused", true, u".."_qs, u"web"_qs, {u"web"_qs});
            row("workspace mode: project ..", true, u"acme"_qs, u".."_qs, {});
        }
    }
    void slugsBecomeFoldersOnlyWhenPlain()
    {
        QFETCH(bool, windows);
        QFETCH(bool, workspaceMode);
        QFETCH(QString, organizationSlug);
        QFETCH(QString, projectSlug);
        QFETCH(QStringList, expectedFolder);
        QFETCH(QString, refused);
        Machine machine(windows);
        machine.workspaceRuntime = workspaceMode;
        QVERIFY(runTask(machine.service().ensureWorkspaceDefaults()));
        const QString root = machine.service().workspaceRoot();
        // What the slugs would reach if they were joined unchecked: it must stay untouched.
        machine.addFolder(machine.path({root, u"acme"_qs, u"web"_qs}));
        machine.addFolder(machine.path({root, u"web"_qs}));
        if (!expectedFolder.isEmpty())
            machine.addFolder(machine.path(QStringList{root} + expectedFolder));
        machine.files->touched.clear();

        LogCapture log;
        const DeveloperWorkspaceSnapshot snapshot = runTask(machine.service().loadSnapshot(
            organization(organizationSlug), {project(u"p1"_qs, projectSlug, u"Web"_qs)},
            reusingTools()));

        QCOMPARE(snapshot.projects.size(), 1);
        const WorkspaceProject &found = snapshot.projects.first();
        const QStringList errors = log.messages(core::LogLevel::Error);
        if (expectedFolder.isEmpty()) {
            QCOMPARE(found.workspaceRoot, QString());
            QCOMPARE(found.health, WorkspaceHealth::needsClone);
            QVERIFY(found.repositories.isEmpty());
            QCOMPARE(machine.files->touched, QStringList());
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.first().contains(u'"' + refused + u'"'), qPrintable(errors.first()));
        } else {
            QCOMPARE(errors, QStringList());
            QCOMPARE(found.workspaceRoot, machine.path(QStringList{root} + expectedFolder));
            QCOMPARE(found.health, WorkspaceHealth::needsBootstrap);
            QVERIFY(machine.files->touched.contains(found.workspaceRoot));
        }
    }

    void projectsSortByOpeningCreationAndName_data()
    {
        addFileSystems();
        QTest::newRow("windows") << true;
        QTest::newRow("posix") << false;
    }
    void projectsSortByOpeningCreationAndName()
    {
        QFETCH(bool, windows);
        Machine machine(windows);
        const QDateTime today(QDate(2026, 3, 4), QTime(9, 0));
        const QDateTime yesterday = today.addDays(-1);
        machine.preferences.presetString(u"platform_project_last_opened_a"_qs,
                                     formatLastOpenedTime(yesterday));
        machine.preferences.presetString(u"platform_project_last_opened_c"_qs,
                                     formatLastOpenedTime(today));
        // Unreadable times count as never opened.
        machine.preferences.presetString(u"platform_project_last_opened_d"_qs, u"gestern"_qs);
        const QList<account::UserProject> projects{
            project(u"e"_qs, u"e"_qs, u"beta"_qs, yesterday),
            project(u"a"_qs, u"a"_qs, u"A"_qs, yesterday),
            project(u"d"_qs, u"d"_qs, u"Alpha"_qs, yesterday),
            project(u"b"_qs, u"b"_qs, u"B"_qs, today),
            project(u"c"_qs, u"c"_qs, u"C"_qs, yesterday.addDays(-9)),
        };
        QStringList previewed;
        SnapshotLoadOptions options = reusingTools();
        options.onPreview = [&previewed](const DeveloperWorkspaceSnapshot &preview) {
            previewed = names(preview.projects);
        };
        const DeveloperWorkspaceSnapshot snapshot =
            runTask(machine.service().loadSnapshot(organization(u"acme"_qs), projects, options));
        const QStringList expected{u"C"_qs, u"A"_qs, u"B"_qs, u"Alpha"_qs, u"beta"_qs};
        QCOMPARE(names(snapshot.projects), expected);
        QCOMPARE(previewed, expected);

        // Opening one moves it to the front at the next load.
        machine.clock().setNow(today.addSecs(3600).toUTC());
        QVERIFY(runTask(machine.service().markProjectOpened(u"e"_qs)));
        const DeveloperWorkspaceSnapshot again =
            runTask(machine.service().loadSnapshot(organization(u"acme"_qs), projects,
                                                   reusingTools()));
        QCOMPARE(names(again.projects),
                 QStringList({u"beta"_qs, u"C"_qs, u"A"_qs, u"B"_qs, u"Alpha"_qs}));
        QCOMPARE(again.projects.first().lastOpenedAt, std::optional(today.addSecs(3600)));
    }

    void lastOpenedTimes_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QDateTime>("expected"); // invalid: none
        const QDateTime time(QDate(2026, 3, 4), QTime(10, 11, 12, 345), Qt::LocalTime);
        QTest::newRow("three digits") << u"2026-03-04T10:11:12.345"_qs << time;
        QTest::newRow("six digits") << u"2026-03-04T10:11:12.345678"_qs << time;
        QTest::newRow("six digits, zero milliseconds")
            << u"2026-03-04T10:11:12.000001"_qs
            << QDateTime(QDate(2026, 3, 4), QTime(10, 11, 12), Qt::LocalTime);
        QTest::newRow("no fraction") << u"2026-03-04T10:11:12"_qs
                                     << QDateTime(QDate(2026, 3, 4), QTime(10, 11, 12));
        QTest::newRow("words") << u"vorhin"_qs << QDateTime();
        QTest::newRow("empty") << QString() << QDateTime();
        QTest::newRow("date only in a longer text") << u"2026-03-04Tx"_qs << QDateTime();
    }
    void lastOpenedTimes()
    {
        QFETCH(QString, stored);
        QFETCH(QDateTime, expected);
        Machine machine(true);
        machine.preferences.presetString(u"platform_project_last_opened_p1"_qs, stored);
        const QHash<QString, QDateTime> times =
            machine.service().loadProjectLastOpenedMap({u"p1"_qs, u"p2"_qs});
        QVERIFY(!times.contains(u"p2"_qs));
        QCOMPARE(times.contains(u"p1"_qs), expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(times.value(u"p1"_qs), expected);
            QCOMPARE(times.value(u"p1"_qs).timeSpec(), Qt::LocalTime);
        }
    }

    void markProjectOpenedWritesLocalTimeWithMilliseconds()
    {
        Machine machine(true);
        const QDateTime now(QDate(2026, 7, 1), QTime(6, 5, 4, 30), Qt::UTC);
        machine.clock().setNow(now);
        QVERIFY(runTask(machine.service().markProjectOpened(u"p9"_qs)));
        const QString stored =
            machine.preferences.string(u"platform_project_last_opened_p9"_qs).value_or(QString());
        QCOMPARE(stored, now.toLocalTime().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_qs));
        QVERIFY(!stored.endsWith(u'Z'));
        QCOMPARE(machine.service().loadProjectLastOpenedMap({u"p9"_qs}).value(u"p9"_qs), now);
    }

    void patchingAToolKeepsItsPlaceAndPersists_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("known key keeps its place")
            << u"git"_qs << QStringList{u"zv"_qs, u"git*"_qs, u"docker"_qs};
        QTest::newRow("unknown key appended")
            << u"codex"_qs << QStringList{u"zv"_qs, u"git"_qs, u"docker"_qs, u"codex*"_qs};
        QTest::newRow("hidden key left out")
            << u"asdf"_qs << QStringList{u"zv"_qs, u"git"_qs, u"docker"_qs};
    }
    void patchingAToolKeepsItsPlaceAndPersists()
    {
        QFETCH(QString, executable);
        QFETCH(QStringList, expected);
        Machine machine(true);
        DeveloperWorkspaceSnapshot snapshot{
            u"C:\\Work"_qs,
            {tool(u"zv"_qs), tool(u"git"_qs), tool(u"docker"_qs)},
            {}};
        WorkspaceProject kept;
        kept.id = u"p1"_qs;
        snapshot.projects.append(kept);
        DeveloperToolStatus patch = tool(executable);
        patch.versionLabel = u"9.9"_qs;

        const DeveloperWorkspaceSnapshot patched =
            runTask(machine.service().snapshotWithPatchedTool(snapshot, patch));
        const auto describe = [](const QList<DeveloperToolStatus> &tools) {
            QStringList keys;
            for (const DeveloperToolStatus &entry : tools)
                keys.append(entry.executable + (entry.versionLabel == u"9.9"_qs ? u"*"_qs : u""_qs));
            return keys;
        };
        QCOMPARE(describe(patched.tools), expected);
        QCOMPARE(patched.workspaceRoot, snapshot.workspaceRoot);
        QCOMPARE(patched.projects, snapshot.projects);

        // Another service on the same preferences reads the patched list.
        DeveloperWorkspaceService later(machine.runner(), *machine.files, machine.environment(),
                                        machine.paths, machine.clock(), machine.preferences,
                                        machine.http, machine.gitlab,
                                        ExecutableSearchRules::Windows);
        const auto persisted = later.loadPersistedToolStatuses();
        QVERIFY(persisted);
        QCOMPARE(describe(*persisted), expected);
    }

    void toolsComeFromTheCacheUnlessInAWorkspace()
    {
        Machine machine(true);
        QVERIFY(runTask(machine.service().persistToolStatuses({tool(u"git"_qs), tool(u"asdf"_qs)})));
        const DeveloperWorkspaceSnapshot snapshot =
            runTask(machine.service().loadSnapshot(std::nullopt, {}));
        QCOMPARE(snapshot.tools.size(), 1);
        QCOMPARE(snapshot.tools.first().executable, u"git"_qs);
        QVERIFY(machine.runner().calls().isEmpty());
    }

    void aFailingPreviewOrScanIsLogged_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("failPreview");
        QTest::addColumn<bool>("failScan");
        for (const bool windows : {true, false}) {
            const char *fs = windows ? "windows" : "posix";
            QTest::addRow("%s: both fine", fs) << windows << false << false;
            QTest::addRow("%s: preview throws", fs) << windows << true << false;
            QTest::addRow("%s: folder unreadable", fs) << windows << false << true;
            QTest::addRow("%s: both fail", fs) << windows << true << true;
        }
    }
    void aFailingPreviewOrScanIsLogged()
    {
        QFETCH(bool, windows);
        QFETCH(bool, failPreview);
        QFETCH(bool, failScan);
        Machine machine(windows);
        const QString shop = machine.path({machine.defaultRoot(), u"acme"_qs, u"shop"_qs});
        const QString blog = machine.path({machine.defaultRoot(), u"acme"_qs, u"blog"_qs});
        machine.addFolder(machine.below(shop, u"app/.git"_qs));
        machine.addFolder(machine.below(blog, u"site/.git"_qs));
        if (failScan)
            machine.files->failingFolders.insert(shop);

        std::optional<DeveloperWorkspaceSnapshot> preview;
        QStringList listedAtPreview;
        SnapshotLoadOptions options = reusingTools();
        options.onPreview = [&](const DeveloperWorkspaceSnapshot &snapshot) {
            preview = snapshot;
            listedAtPreview = machine.files->listed;
            if (failPreview)
                throw core::Error(u"Die Liste ist schon geschlossen."_qs);
        };
        LogCapture log;
        const DeveloperWorkspaceSnapshot snapshot = runTask(machine.service().loadSnapshot(
            organization(u"acme"_qs),
            {project(u"p1"_qs, u"shop"_qs), project(u"p2"_qs, u"blog"_qs)}, options));

        // The preview comes before any folder is listed, with every project as built.
        QVERIFY(preview);
        QCOMPARE(listedAtPreview, QStringList());
        QCOMPARE(preview->projects.size(), 2);
        for (const WorkspaceProject &built : preview->projects) {
            QCOMPARE(built.health, WorkspaceHealth::ready);
            QVERIFY(built.repositories.isEmpty());
        }

        QStringList expectedErrors;
        if (failPreview)
            expectedErrors.append(u"[Workspace] Projektvorschau konnte nicht angezeigt werden"_qs);
        if (failScan)
            expectedErrors.append(
                u"[Workspace] Repository-Ordner von shop konnten nicht gelesen werden"_qs);
        QCOMPARE(log.messages(core::LogLevel::Error), expectedErrors);
        for (const core::LogRecord &record : log.records)
            QVERIFY(record.error);

        QCOMPARE(snapshot.projects.size(), 2);
        for (const WorkspaceProject &scanned : snapshot.projects) {
            if (scanned.slug == u"shop"_qs && failScan) {
                QCOMPARE(scanned, *std::find_if(preview->projects.cbegin(),
                                                preview->projects.cend(),
                                                [](const WorkspaceProject &p) {
                                                    return p.slug == u"shop"_qs;
                                                }));
            } else {
                QCOMPARE(scanned.repositories.size(), 1);
                QCOMPARE(scanned.health, WorkspaceHealth::ready);
            }
        }
    }

    void setWorkspaceRootStoresOnlyAChosenRoot_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("given");  // "<default>" for the local default root
        QTest::addColumn<QString>("stored"); // empty: removed
        for (const bool windows : {true, false}) {
            const char *fs = windows ? "windows" : "posix";
            QTest::addRow("%s: blanks", fs) << windows << u"   "_qs << QString();
            QTest::addRow("%s: empty", fs) << windows << QString() << QString();
            QTest::addRow("%s: the default", fs) << windows << u"<default>"_qs << QString();
            QTest::addRow("%s: the default with blanks", fs)
                << windows << u" <default> "_qs << QString();
            QTest::addRow("%s: another folder, trimmed", fs)
                << windows << u"  /srv/Projekte "_qs << u"/srv/Projekte"_qs;
            QTest::addRow("%s: a folder that does not exist", fs)
                << windows << u"Q:\\nirgends"_qs << u"Q:\\nirgends"_qs;
        }
    }
    void setWorkspaceRootStoresOnlyAChosenRoot()
    {
        QFETCH(bool, windows);
        QFETCH(QString, given);
        QFETCH(QString, stored);
        Machine machine(windows);
        if (windows)
            machine.computer->whereFindsNothing(u"git"_qs);
        given.replace(u"<default>"_qs, machine.defaultRoot());
        machine.preferences.presetString(DeveloperWorkspaceService::workspaceRootKey, u"R:\\alt"_qs);
        QVERIFY(runTask(machine.service().initialize()));
        QCOMPARE(machine.service().workspaceRoot(), u"R:\\alt"_qs);
        machine.files->touched.clear();

        QVERIFY(runTask(machine.service().setWorkspaceRoot(given)));
        QCOMPARE(machine.preferences.string(DeveloperWorkspaceService::workspaceRootKey),
                 stored.isEmpty() ? std::nullopt : std::optional(stored));
        QCOMPARE(machine.service().workspaceRoot(), stored.isEmpty() ? machine.defaultRoot() : stored);
        // Neither tested nor created.
        QVERIFY(!machine.files->touched.contains(stored.isEmpty() ? machine.defaultRoot() : stored));
    }

    void workspaceModeDefaults_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("workspaceMode");
        QTest::addColumn<QString>("stored"); // "<none>": absent
        QTest::addColumn<QString>("root");   // "<home>" is the home folder
        QTest::addColumn<QString>("storedAfter");
        QTest::addColumn<bool>("created");
        for (const bool windows : {true, false}) {
            const char *fs = windows ? "windows" : "posix";
            const QString ws = windows ? u"<home>\\workspace"_qs : u"<home>/workspace"_qs;
            const QString local = windows ? u"<home>\\Documents\\Trelvix"_qs
                                          : u"<home>/Documents/Trelvix"_qs;
            QTest::addRow("%s: workspace, nothing stored", fs)
                << windows << true << u"<none>"_qs << ws << ws << true;
            QTest::addRow("%s: workspace, blanks stored", fs)
                << windows << true << u"  "_qs << ws << ws << true;
            QTest::addRow("%s: workspace, a root stored", fs)
                << windows << true << u" /data/ws "_qs << u"/data/ws"_qs << u" /data/ws "_qs
                << false;
            QTest::addRow("%s: local, nothing stored", fs)
                << windows << false << u"<none>"_qs << local << u"<none>"_qs << false;
            QTest::addRow("%s: local, a root stored", fs)
                << windows << false << u"/data/mine"_qs << u"<none>"_qs << u"/data/mine"_qs
                << false;
        }
    }
    void workspaceModeDefaults()
    {
        QFETCH(bool, windows);
        QFETCH(bool, workspaceMode);
        QFETCH(QString, stored);
        QFETCH(QString, root);
        QFETCH(QString, storedAfter);
        QFETCH(bool, created);
        Machine machine(windows);
        machine.workspaceRuntime = workspaceMode;
        if (stored != u"<none>"_qs)
            machine.preferences.presetString(DeveloperWorkspaceService::workspaceRootKey, stored);
        QVERIFY(runTask(machine.service().initialize()));
        QVERIFY(runTask(machine.service().ensureWorkspaceDefaults()));

        if (root == u"<none>"_qs) // a stored root used as it is
            root = stored;
        root.replace(u"<home>"_qs, machine.home);
        storedAfter.replace(u"<home>"_qs, machine.home);
        QCOMPARE(machine.service().workspaceRoot(), root);
        QCOMPARE(machine.preferences.string(DeveloperWorkspaceService::workspaceRootKey)
                     .value_or(u"<none>"_qs),
                 storedAfter);
        if (created)
            QCOMPARE(machine.inner().kind(root), core::FileKind::Directory);
    }

    void withoutAKnownHomeThereIsNoRoot_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("profileSet");
        QTest::addColumn<bool>("homeKnown");
        QTest::addColumn<bool>("hasRoot");
        for (const bool windows : {true, false}) {
            const char *fs = windows ? "windows" : "posix";
            QTest::addRow("%s: profile and home", fs) << windows << true << true << true;
            QTest::addRow("%s: home only", fs) << windows << false << true << true;
            QTest::addRow("%s: neither", fs) << windows << false << false << false;
        }
    }
    void withoutAKnownHomeThereIsNoRoot()
    {
        QFETCH(bool, windows);
        QFETCH(bool, profileSet);
        QFETCH(bool, homeKnown);
        QFETCH(bool, hasRoot);
        Machine machine(windows);
        machine.environment().unset(u"USERPROFILE"_qs);
        if (profileSet)
            machine.environment().set(u"USERPROFILE"_qs, machine.home);
        if (!homeKnown)
            machine.paths.home.clear();
        machine.workspaceRuntime = true;
        const QString expectedRoot =
            hasRoot ? machine.path({machine.home, u"workspace"_qs}) : QString();

        LogCapture log;
        QVERIFY(runTask(machine.service().ensureWorkspaceDefaults()));
        QCOMPARE(machine.service().workspaceRoot(), expectedRoot);
        QCOMPARE(machine.preferences.contains(DeveloperWorkspaceService::workspaceRootKey),
                 hasRoot);
        const DeveloperWorkspaceSnapshot snapshot = runTask(machine.service().loadSnapshot(
            organization(u"acme"_qs), {project(u"p1"_qs, u"web"_qs)}, reusingTools()));
        QCOMPARE(snapshot.workspaceRoot, expectedRoot);
        QCOMPARE(snapshot.projects.size(), 1);
        if (hasRoot) {
            QCOMPARE(snapshot.projects.first().workspaceRoot, machine.path({expectedRoot, u"web"_qs}));
            QVERIFY(log.messages(core::LogLevel::Error).isEmpty());
        } else {
            // Nothing made in the working folder, nothing looked for anywhere.
            QCOMPARE(snapshot.projects.first().workspaceRoot, QString());
            QCOMPARE(snapshot.projects.first().health, WorkspaceHealth::needsClone);
            QCOMPARE(machine.files->touched, QStringList());
            QCOMPARE(log.messages(core::LogLevel::Error).size(), 2);
        }
    }

    void initializeGoesOnWhenTheHooksFail_data()
    {
        QTest::addColumn<bool>("brokenGitConfig");
        QTest::newRow("hooks re-applied") << false;
        QTest::newRow("unreadable ~/.gitconfig") << true;
    }
    void initializeGoesOnWhenTheHooksFail()
    {
        QFETCH(bool, brokenGitConfig);
        Machine machine(true);
        const QString git = u"C:\\Program Files\\Git\\cmd\\git.exe"_qs;
        const QString gitConfig = u"C:\\Users\\dev\\.gitconfig"_qs;
        machine.computer->fileSystem.addFile(git);
        machine.computer->fileSystem.addFile(
            u"C:\\Users\\dev\\.config\\trelvix\\workspace-git.config"_qs);
        machine.computer->fileSystem.addFile(gitConfig, "[user]\n\tname = Ada\n");
        machine.computer->whereFindsNothing(u"git"_qs);
        machine.runner().expect(git, test::FakeProcessRunner::anyArguments()).repeatedly().reply({});
        if (brokenGitConfig)
            machine.computer->fileSystem.failReading(gitConfig);
        machine.preferences.presetString(DeveloperWorkspaceService::workspaceRootKey, u"D:\\Work"_qs);

        LogCapture log;
        QVERIFY(runTask(machine.service().initialize()));
        QCOMPARE(machine.service().workspaceRoot(), u"D:\\Work"_qs);
        QCOMPARE(log.messages(core::LogLevel::Warning).size(), brokenGitConfig ? 1 : 0);
        // The hooks were re-applied up to the scope block either way.
        QVERIFY(machine.computer->fileSystem.exists(
            u"C:\\Users\\dev\\.config\\trelvix\\git-hooks\\pre-commit"_qs));
        QVERIFY(machine.computer->fileSystem.readPaths().contains(gitConfig));
        // The scope block names the stored root.
        if (!brokenGitConfig) {
            const QString written =
                QString::fromUtf8(machine.computer->fileSystem.readFile(gitConfig));
            QVERIFY(written.contains(u"D:/Work/"_qs));
        }
    }
};

QTEST_GUILESS_MAIN(WorkspaceSnapshotTest)
#include "tst_workspace_snapshot.moc"
