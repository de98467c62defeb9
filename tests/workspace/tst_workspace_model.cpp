#include "account/account_models.h"
#include "workspace/workspace_model.h"

#include <QTest>

using namespace quorrel;
using namespace quorrel::workspace;

namespace {

WorkspaceRepository repository(const QString &relativePath, bool isGit,
                               const QString &branch = QStringLiteral("unknown branch"))
{
    WorkspaceRepository repo;
    repo.name = relativePath.section(QLatin1Char('/'), -1);
    repo.path = QStringLiteral("C:\\ws\\acme\\shop\\") + QString(relativePath).replace('/', '\\');
    repo.relativePath = relativePath;
    repo.exists = true;
    repo.isGitRepository = isGit;
    repo.branch = isGit ? branch : QStringLiteral("not a git repo");
    return repo;
}

WorkspaceRepository inspected(WorkspaceRepository repo, const QString &branch, bool changes,
                              const QString &browserUrl)
{
    repo.branch = branch;
    repo.hasLocalChanges = changes;
    repo.browserUrl = browserUrl;
    return repo;
}

WorkspaceProject project(const QString &id, QList<WorkspaceRepository> repositories)
{
    WorkspaceProject p;
    p.id = id;
    p.name = id.toUpper();
    p.slug = id;
    p.workspaceRoot = QStringLiteral("C:\\ws\\acme\\") + id;
    p.health = WorkspaceHealth::ready;
    p.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    p.repositories = std::move(repositories);
    return p;
}

DeveloperToolStatus tool(const QString &executable, const QString &name)
{
    DeveloperToolStatus status;
    status.executable = executable;
    status.name = name;
    return status;
}

} // namespace

class TestWorkspaceModel final : public QObject
{
    Q_OBJECT

private slots:
    void healthAfterTheFolderScan_data()
    {
        QTest::addColumn<QList<WorkspaceRepository>>("repositories");
        QTest::addColumn<WorkspaceHealth>("health");
        QTest::newRow("git repository and local-configuration")
            << QList<WorkspaceRepository>{repository(u"app"_qs, true),
                                          repository(u"local-configuration"_qs, false)}
            << WorkspaceHealth::needsBootstrap;
        QTest::newRow("only git repositories")
            << QList<WorkspaceRepository>{repository(u"app"_qs, true),
                                          repository(u"packages/ui/core"_qs, true)}
            << WorkspaceHealth::ready;
        QTest::newRow("empty folder")
            << QList<WorkspaceRepository>{} << WorkspaceHealth::needsBootstrap;
    }
    void healthAfterTheFolderScan()
    {
        QFETCH(QList<WorkspaceRepository>, repositories);
        QFETCH(WorkspaceHealth, health);
        QCOMPARE(workspaceHealthFromCheckout(repositories), health);
    }

    void inspectedMetadata_data()
    {
        QTest::addColumn<WorkspaceRepository>("repo");
        QTest::addColumn<bool>("expected");
        QTest::newRow("fresh git repository") << repository(u"app"_qs, true) << false;
        QTest::newRow("fresh folder") << repository(u"docs"_qs, false) << false;
        QTest::newRow("blank branch") << repository(u"app"_qs, true, u"  "_qs) << false;
        QTest::newRow("real branch") << repository(u"app"_qs, true, u"main"_qs) << true;
        QTest::newRow("blank browser address")
            << inspected(repository(u"app"_qs, true), u"unknown branch"_qs, false, u" "_qs)
            << false;
        QTest::newRow("browser address")
            << inspected(repository(u"app"_qs, true), u"unknown branch"_qs, false,
                         u"https://gitlab.trelvix.com/a"_qs)
            << true;
        QTest::newRow("local changes")
            << inspected(repository(u"app"_qs, true), u"unknown branch"_qs, true, QString())
            << true;
    }
    void inspectedMetadata()
    {
        QFETCH(WorkspaceRepository, repo);
        QFETCH(bool, expected);
        QCOMPARE(repo.hasInspectedGitMetadata(), expected);
    }

    void repositoryCarriesMetadataOver()
    {
        const WorkspaceRepository fresh = repository(u"app"_qs, true);
        const WorkspaceRepository previous =
            inspected(fresh, u"feature/x"_qs, true, u"https://gitlab.trelvix.com/acme/app"_qs);

        const WorkspaceRepository carried = fresh.preservingGitMetadataFrom(&previous);
        QCOMPARE(carried.branch, QStringLiteral("feature/x"));
        QVERIFY(carried.hasLocalChanges);
        QCOMPARE(carried.browserUrl,
                 std::optional<QString>(u"https://gitlab.trelvix.com/acme/app"_qs));
        QCOMPARE(carried.path, fresh.path);

        // Known in the new scan: its own metadata wins over a different previous copy.
        const WorkspaceRepository known = repository(u"app"_qs, true, u"main"_qs);
        QCOMPARE(known.preservingGitMetadataFrom(&previous), known);
        // Nothing to take from an uninspected previous copy, nor without one.
        QCOMPARE(fresh.preservingGitMetadataFrom(&fresh), fresh);
        QCOMPARE(fresh.preservingGitMetadataFrom(nullptr), fresh);

        // An empty relative path takes the previous one.
        WorkspaceRepository noRelative = fresh;
        noRelative.relativePath.clear();
        QCOMPARE(noRelative.preservingGitMetadataFrom(&previous).relativePath, u"app"_qs);
    }

    void snapshotCarriesMetadataByProjectIdAndPath()
    {
        const WorkspaceRepository app = repository(u"app"_qs, true);
        const WorkspaceRepository api = repository(u"api"_qs, true);
        const WorkspaceRepository appInspected =
            inspected(app, u"main"_qs, false, u"https://gitlab.trelvix.com/shop/app"_qs);
        const WorkspaceRepository apiInspected = inspected(api, u"dev"_qs, true, QString());

        DeveloperWorkspaceSnapshot previous{
            u"C:\\ws"_qs,
            {},
            {project(u"shop"_qs, {appInspected}), project(u"other"_qs, {apiInspected}),
             // A later duplicate id replaces the earlier one.
             project(u"shop"_qs, {inspected(app, u"release"_qs, false, QString())})}};
        WorkspaceProject shop = project(u"shop"_qs, {app, api});
        shop.health = WorkspaceHealth::needsBootstrap;
        const DeveloperWorkspaceSnapshot current{
            u"D:\\new"_qs, {tool(u"git"_qs, u"Git"_qs)}, {shop, project(u"fresh"_qs, {app})}};

        const DeveloperWorkspaceSnapshot carried = current.preservingGitMetadataFrom(&previous);
        QCOMPARE(carried.workspaceRoot, current.workspaceRoot);
        QCOMPARE(carried.tools, current.tools);
        QCOMPARE(carried.projects.size(), 2);
        QCOMPARE(carried.projects[0].health, WorkspaceHealth::needsBootstrap);
        QCOMPARE(carried.projects[0].repositories[0].branch, u"release"_qs);
        // api lived in another project: no carry-over across project ids.
        QCOMPARE(carried.projects[0].repositories[1], api);
        QCOMPARE(carried.projects[1], current.projects[1]);

        QCOMPARE(current.preservingGitMetadataFrom(nullptr), current);
        // A previous project without repositories leaves the project as it is.
        const WorkspaceProject empty = project(u"shop"_qs, {});
        QCOMPARE(shop.preservingGitMetadataFrom(&empty), shop);
    }

    void copyWithReplacesRepositoriesAndOptionallyHealth()
    {
        WorkspaceProject base = project(u"shop"_qs, {});
        base.description = u"Shop"_qs;
        base.accessLevel = u"developer"_qs;
        const QList<WorkspaceRepository> repositories{repository(u"app"_qs, true)};

        const WorkspaceProject sameHealth = base.copyWith(repositories);
        QCOMPARE(sameHealth.repositories, repositories);
        QCOMPARE(sameHealth.health, base.health);
        QCOMPARE(sameHealth.copyWith({}), base);

        const WorkspaceProject newHealth =
            base.copyWith(repositories, WorkspaceHealth::needsBootstrap);
        QCOMPARE(newHealth.health, WorkspaceHealth::needsBootstrap);
        QCOMPARE(newHealth.accessLevel, base.accessLevel);
    }

    void toolByExecutableIsExactAndFirst()
    {
        const DeveloperWorkspaceSnapshot snapshot{
            {}, {tool(u"git"_qs, u"Git"_qs), tool(u"git"_qs, u"Git 2"_qs)}, {}};
        QCOMPARE(snapshot.toolByExecutable(u"git"_qs)->name, u"Git"_qs);
        QVERIFY(!snapshot.toolByExecutable(u"Git"_qs));
    }

    void displayLabel()
    {
        WorkspaceRepository repo = repository(u"packages/ui"_qs, true);
        repo.relativePath = u" packages/ui "_qs;
        QCOMPARE(repo.displayLabel(), u"packages/ui"_qs);
        repo.relativePath = u"  "_qs;
        QCOMPARE(repo.displayLabel(), u"ui"_qs);
    }

    void gitIdentity()
    {
        QVERIFY((GitIdentity{u"Ada"_qs, u"ada@example.org"_qs}.isConfigured()));
        QVERIFY(!(GitIdentity{u" "_qs, u"ada@example.org"_qs}.isConfigured()));
        QVERIFY(!(GitIdentity{u"Ada"_qs, QString()}.isConfigured()));
    }

    void componentsFromTheBackendProject()
    {
        account::UserProject source;
        source.id = u"p1"_qs;
        source.repositories = {
            {u" app "_qs, u"App"_qs, u" shop-app "_qs, u" flutter "_qs},
            {u"backend"_qs, u" api "_qs, u"  "_qs, u"  "_qs},
            {u"app"_qs, u" "_qs, QString(), u"flutter"_qs}, // nameless: dropped
        };
        const QList<ProjectComponentDescriptor> components = componentsFromUserProject(source);
        const QList<ProjectComponentDescriptor> expected{
            {u"shop-app"_qs, u"app"_qs, u"flutter"_qs},
            {u"api"_qs, u"backend"_qs, std::nullopt},
        };
        QCOMPARE(components, expected);
    }

    void cloneAccess()
    {
        WorkspaceProject shop = project(u"shop"_qs, {});
        account::UserProject member;
        member.id = u"shop"_qs;
        member.accessLevel = u"developer"_qs;
        account::UserProject noAccess = member;
        noAccess.accessLevel.reset();

        QVERIFY(canCloneWorkspaceProject(shop, {member}));
        shop.accessLevel = u"owner"_qs;
        // The session's fresh entry decides over the project's own level.
        QVERIFY(!canCloneWorkspaceProject(shop, {noAccess}));
        QVERIFY(canCloneWorkspaceProject(shop, {}));
        shop.accessLevel.reset();
        QVERIFY(!canCloneWorkspaceProject(shop, {}));
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceModel)
#include "tst_workspace_model.moc"
