/*
 * Checks ProjectToolRequirements, which maps a project's components to the executable keys of the
 * tools it needs and picks the matching statuses from a workspace snapshot. executablesForProject
 * starts with git and zv and adds each component's stack tools in component order, each key once.
 * With recommendations it also adds chrome, olmuth-extension and, when an app component is
 * present, android-sdk. Stacks and types are trimmed and compared case-sensitively; a blank or
 * missing stack takes the type's default, and an unknown stack falls back on the type.
 * toolsForProject and missingToolsForProject look statuses up by executable, taking the first
 * status for each key.
 */
#include "workspace/project_tool_requirements.h"
#include "workspace/workspace_model.h"

#include <QTest>

using namespace quorrel::workspace;

namespace {

using Components = QList<ProjectComponentDescriptor>;

// Names the component's repository after its type with "-repo" appended.
ProjectComponentDescriptor component(const QString &type,
                                     std::optional<QString> techStack = std::nullopt)
{
    return ProjectComponentDescriptor{type + u"-repo"_qs, type, std::move(techStack)};
}

// Sets only id and components; every other project field keeps its default.
WorkspaceProject projectWith(Components components)
{
    WorkspaceProject project;
    project.id = u"p1"_qs;
    project.components = std::move(components);
    return project;
}

// An update flag stores zv_update = "true" in the metadata, which keeps an uninstalled tool out of
// the missing list, as toolsAndMissingTools shows.
DeveloperToolStatus status(const QString &executable, const QString &name, bool installed,
                           bool update = false)
{
    DeveloperToolStatus tool;
    tool.executable = executable;
    tool.name = name;
    tool.installed = installed;
    if (update)
        tool.metadata.insert(u"zv_update"_qs, u"true"_qs);
    return tool;
}

// Reduces statuses to their executables so that results compare as one ordered list.
QStringList executablesOf(const QList<DeveloperToolStatus> &tools)
{
    QStringList keys;
    for (const DeveloperToolStatus &tool : tools)
        keys.append(tool.executable);
    return keys;
}

} // namespace

class TestProjectToolRequirements final : public QObject
{
    Q_OBJECT

private slots:
    void executablesForProject_data()
    {
        QTest::addColumn<Components>("components");
        QTest::addColumn<bool>("recommended");
        QTest::addColumn<QStringList>("expected");
        // Even with no components, the list holds fvm and nvm-nodejs after the fixed git and zv.
        QTest::newRow("no components")
            << Components{} << false << QStringList{"git", "zv", "fvm", "nvm-nodejs"};
        // Recommendations append chrome and olmuth-extension after every required key.
        QTest::newRow("no components, recommended")
            << Components{} << true
            << QStringList{"git", "zv", "fvm", "nvm-nodejs", "chrome", "olmuth-extension"};
        // The app on its default flutter stack brings fvm and nvm-nodejs, and the laravel backend
        // brings pvm and docker; android-sdk comes last because an app is present and
        // recommendations are on.
        QTest::newRow("app and laravel backend")
            << Components{component(u"app"_qs), component(u"backend"_qs, u"laravel"_qs)} << true
            << QStringList{"git",        "zv",     "fvm",    "nvm-nodejs",
                           "pvm",        "docker", "chrome", "olmuth-extension",
                           "android-sdk"};
        // The two go rows differ only in the case of the type, and only the lower-case backend
        // adds docker, so types are matched case-sensitively.
        QTest::newRow("Backend in capitals with go")
            << Components{component(u"Backend"_qs, u"go"_qs)} << false
            << QStringList{"git", "zv", "nvm-nodejs"};
        QTest::newRow("backend with go") << Components{component(u"backend"_qs, u"go"_qs)} << false
                                         << QStringList{"git", "zv", "nvm-nodejs", "docker"};
        // "Flutter" matches no stack, so the homepage type's fallback hvm applies.
        QTest::newRow("Flutter in capitals falls to the type")
            << Components{component(u"homepage"_qs, u"Flutter"_qs)} << false
            << QStringList{"git", "zv", "hvm"};
        // Spaces are trimmed from type and stack, so " app " still counts as an app and adds
        // android-sdk.
        QTest::newRow("trimmed type and stack")
            << Components{component(u" app "_qs, u" hugo "_qs)} << true
            << QStringList{"git", "zv", "hvm", "chrome", "olmuth-extension", "android-sdk"};
        // A stack of spaces trims to blank and takes homepage's default hugo (hvm); the package
        // type with no stack defaults to dart-package (fvm, nvm-nodejs).
        QTest::newRow("blank stack uses the type's default")
            << Components{component(u"homepage"_qs, u"  "_qs), component(u"package"_qs)} << false
            << QStringList{"git", "zv", "hvm", "fvm", "nvm-nodejs"};
        // nestjs needs only nvm-nodejs, so a backend on its default stack adds no docker.
        QTest::newRow("default stack of backend is nestjs")
            << Components{component(u"backend"_qs)} << false
            << QStringList{"git", "zv", "nvm-nodejs"};
        // Four components yield docker, nvm-nodejs and fvm, each once and in order of first
        // appearance; the unknown type with no stack takes flutter, as defaultStacks shows for an
        // unrecognized type.
        QTest::newRow("other stacks")
            << Components{component(u"x"_qs, u"docker-image"_qs), component(u"x"_qs, u"fastapi"_qs),
                          component(u"x"_qs, u"astro"_qs), component(u"unknown"_qs)}
            << false << QStringList{"git", "zv", "docker", "nvm-nodejs", "fvm"};
        // With recommendations but no app component, android-sdk is left out.
        QTest::newRow("no app, no android sdk")
            << Components{component(u"backend"_qs, u"npm"_qs)} << true
            << QStringList{"git", "zv", "nvm-nodejs", "chrome", "olmuth-extension"};
    }
    void executablesForProject()
    {
        QFETCH(Components, components);
        QFETCH(bool, recommended);
        QFETCH(QStringList, expected);
        // The whole list is compared, so its order matters as much as its content.
        QCOMPARE(
            ProjectToolRequirements::executablesForProject(projectWith(components), recommended),
            expected);
    }

    void stackTable_data()
    {
        QTest::addColumn<QString>("stack");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("expected");
        // A known stack decides the tools whatever type is passed, as nextjs and hugo with type
        // backend show.
        QTest::newRow("flutter") << "flutter"
                                 << "app" << QStringList{"fvm", "nvm-nodejs"};
        QTest::newRow("dart-package") << "dart-package"
                                      << "" << QStringList{"fvm", "nvm-nodejs"};
        QTest::newRow("react-native-expo") << "react-native-expo"
                                           << "" << QStringList{"nvm-nodejs"};
        QTest::newRow("nextjs") << "nextjs"
                                << "backend" << QStringList{"nvm-nodejs"};
        QTest::newRow("nestjs") << "nestjs"
                                << "" << QStringList{"nvm-nodejs"};
        QTest::newRow("hugo") << "hugo"
                              << "backend" << QStringList{"hvm"};
        QTest::newRow("laravel") << "laravel"
                                 << "" << QStringList{"pvm", "docker"};
        // An unknown stack falls back on the type: homepage gives hvm, and a type such as tool
        // gives nvm-nodejs.
        QTest::newRow("other homepage") << "jekyll"
                                        << "homepage" << QStringList{"hvm"};
        QTest::newRow("other type") << "rails"
                                    << "tool" << QStringList{"nvm-nodejs"};
    }
    void stackTable()
    {
        QFETCH(QString, stack);
        QFETCH(QString, type);
        QFETCH(QStringList, expected);
        QCOMPARE(ProjectToolRequirements::stackExecutables(stack, type), expected);
    }

    void defaultStacks()
    {
        QCOMPARE(ProjectToolRequirements::defaultStackForComponentType(u"app"_qs), u"flutter"_qs);
        QCOMPARE(ProjectToolRequirements::defaultStackForComponentType(u"homepage"_qs), u"hugo"_qs);
        QCOMPARE(ProjectToolRequirements::defaultStackForComponentType(u"backend"_qs),
                 u"nestjs"_qs);
        QCOMPARE(ProjectToolRequirements::defaultStackForComponentType(u"package"_qs),
                 u"dart-package"_qs);
        // Type names match case-sensitively, and an unrecognized one such as "Backend" gets
        // flutter.
        QCOMPARE(ProjectToolRequirements::defaultStackForComponentType(u"Backend"_qs),
                 u"flutter"_qs);
    }

    void toolsAndMissingTools()
    {
        // The statuses mix cases that must not count: one tool needed only with recommendations,
        // one listed under an executable that differs from its key, and a second status for
        // docker.
        const DeveloperWorkspaceSnapshot snapshot{
            u"C:\\ws"_qs,
            {
                status(u"chrome"_qs, u"Google Chrome"_qs, false), // recommended only
                status(u"zv"_qs, u"Trelvix CLI"_qs, false, true), // update: not missing
                status(u"nvm"_qs, u"nvm-windows"_qs, false),      // "nvm-nodejs" is no status
                status(u"git"_qs, u"Git"_qs, true), status(u"docker"_qs, u"Docker"_qs, false),
                status(u"pvm"_qs, u"PVM"_qs, false),
                status(u"docker"_qs, u"Docker zweit"_qs, true), // only the first counts
            },
            {}};
        // Without recommendations this project needs git, zv, fvm, nvm-nodejs, pvm and docker, the
        // laravel row above minus chrome, olmuth-extension and android-sdk.
        const WorkspaceProject project =
            projectWith({component(u"app"_qs), component(u"backend"_qs, u"laravel"_qs)});

        // Only keys that have a status come back, each with the first status whose executable
        // matches.
        const QList<DeveloperToolStatus> tools =
            ProjectToolRequirements::toolsForProject(snapshot, project);
        // Sorted by name, case-sensitive: capitals first. fvm has no status and is left out.
        QCOMPARE(executablesOf(tools), (QStringList{"docker", "git", "pvm", "zv"}));
        // The name proves that the first docker status is kept, not the later installed one.
        QCOMPARE(tools.first().name, u"Docker"_qs);

        const QList<DeveloperToolStatus> missing =
            ProjectToolRequirements::missingToolsForProject(snapshot, project);
        // docker and pvm are uninstalled with no update mark; zv is uninstalled too, but its
        // update mark keeps it out.
        QCOMPARE(executablesOf(missing), (QStringList{"docker", "pvm"}));

        const DeveloperWorkspaceSnapshot ready{
            {},
            {status(u"git"_qs, u"Git"_qs, true), status(u"zv"_qs, u"Trelvix CLI"_qs, true)},
            {}};
        // An empty project still needs fvm and nvm-nodejs, but keys without any status never count
        // as missing, so installed git and zv are enough.
        QVERIFY(ProjectToolRequirements::missingToolsForProject(ready, projectWith({})).isEmpty());
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestProjectToolRequirements)
#include "tst_project_tool_requirements.moc"
