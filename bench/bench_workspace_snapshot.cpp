// The project snapshot over real folders: 200 project folders with a few repositories each (some
// with ".git", one package tree each), loaded with the tools reused, against a plain recursive
// listing of the same folders. Prints both times, the time until the preview and the longest
// time the event loop waited for its turn during the load.

#include "workspace/developer_workspace_service.h"
#include "workspace/workspace_model.h"

#include "account/account_models.h"
#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/http_client.h"
#include "core/platform/platform_paths.h"
#include "support/coro_test.h"
#include "support/fake_gitlab_access.h"
#include "support/fake_process_runner.h"
#include "support/memory_preferences_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace quorrel;

namespace {

constexpr int projectCount = 200;

void touch(const QString &path)
{
    // If the file cannot be opened, it is left uncreated and no error is reported.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("x\n");
}

// app (Git), api (Git), docs (no Git), local-configuration, and packages/scope/ui/button (Git)
// beside packages/scope/ui/icons (no Git), each with a few files.
void makeProject(const QString &folder, int index)
{
    // Each Git repository gets .git/objects, .git/HEAD and src/main.txt, and each plain folder
    // gets notes.txt. Indices 0, 3, …, 198, which is 67 projects, also get an empty .idea folder.
    const QStringList gitRepositories{QStringLiteral("app"), QStringLiteral("api"),
                                      QStringLiteral("packages/scope/ui/button")};
    for (const QString &repository : gitRepositories) {
        QDir().mkpath(folder + u'/' + repository + QStringLiteral("/.git/objects"));
        QDir().mkpath(folder + u'/' + repository + QStringLiteral("/src"));
        touch(folder + u'/' + repository + QStringLiteral("/.git/HEAD"));
        touch(folder + u'/' + repository + QStringLiteral("/src/main.txt"));
    }
    for (const QString &plain : {QStringLiteral("docs"), QStringLiteral("local-configuration"),
                                 QStringLiteral("packages/scope/ui/icons")}) {
        QDir().mkpath(folder + u'/' + plain);
        touch(folder + u'/' + plain + QStringLiteral("/notes.txt"));
    }
    if (index % 3 == 0)
        QDir().mkpath(folder + QStringLiteral("/.idea"));
}

// Every folder below the root, listed as the snapshot lists: names, then each entry's kind.
int listRecursively(const core::FileSystem &files, const QString &folder)
{
    // Counts files and folders alike and asks each entry's kind. The "app" tree alone gives 6:
    // app, .git, objects, HEAD, src, main.txt.
    int entries = 0;
    for (const QString &name : files.list(folder)) {
        const QString path = folder + u'/' + name;
        ++entries;
        if (files.kind(path) == core::FileKind::Directory)
            entries += listRecursively(files, path);
    }
    return entries;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir home;
    // The projects are built under the temporary home that paths.home points to below.
    const QString root = home.filePath(QStringLiteral("Documents/Trelvix"));
    QList<account::UserProject> projects;
    for (int i = 0; i < projectCount; ++i) {
        // Zero-pads to three digits, so 7 becomes project-007.
        const QString slug = QStringLiteral("project-%1").arg(i, 3, 10, QLatin1Char('0'));
        makeProject(root + QStringLiteral("/acme/") + slug, i);
        account::UserProject project;
        project.id = QStringLiteral("id-%1").arg(i);
        project.name = slug;
        project.slug = slug;
        // Each project is one second newer than the one before it.
        project.createdAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(i);
        projects.append(project);
    }
    account::UserOrganization organization;
    organization.name = QStringLiteral("Acme");
    organization.slug = QStringLiteral("acme");

    core::LocalFileSystem files;
    core::MemoryEnvironment environment;
    core::FixedPlatformPaths paths;
    paths.home = home.path();
    core::SystemClock clock;
    test::FakeProcessRunner runner;
    test::MemoryPreferencesStore preferences;
    core::NetworkHttpClient http;
    test::FakeGitlabAccess gitlab;
    workspace::DeveloperWorkspaceService service(runner, files, environment, paths, clock,
                                                 preferences, http, gitlab,
                                                 workspace::ExecutableSearchRules::Posix);

    const QString projectsFolder = root + QStringLiteral("/acme");
    // An unmeasured pass, so that neither timed side pays for first reads from disk.
    listRecursively(files, projectsFolder); // warm the folder cache for both
    // Listing, load and preview keep their fastest round, while the stall keeps its longest.
    constexpr int rounds = 5;
    qint64 bestListing = -1;
    qint64 bestLoad = -1;
    qint64 bestPreview = -1;
    qint64 longestStall = 0;
    int entries = 0;
    int repositories = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer listing;
        listing.start();
        entries = listRecursively(files, projectsFolder);
        const qint64 listed = listing.nsecsElapsed();
        // -1 marks "no round yet", so the first round's value is taken as it is.
        bestListing = bestListing < 0 ? listed : std::min(bestListing, listed);

        // A timer due at every turn of the loop: the gaps between its ticks are the stalls.
        QElapsedTimer sinceTick;
        qint64 stall = 0;
        QTimer ticker;
        // An interval of 0 fires on every turn of the loop, so a long gap between ticks means a
        // turn that blocked.
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            stall = std::max(stall, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });

        workspace::SnapshotLoadOptions options;
        options.reuseToolsFrom = workspace::DeveloperWorkspaceSnapshot{};
        QElapsedTimer load;
        qint64 preview = -1;
        // Records the time since the load started. If it is never called, preview stays -1, and
        // the min then keeps -1 as the best.
        options.onPreview = [&](const workspace::DeveloperWorkspaceSnapshot &) {
            preview = load.nsecsElapsed();
        };
        // All three start back to back, right before the load, so they share one starting point.
        load.start();
        sinceTick.start();
        ticker.start();
        const workspace::DeveloperWorkspaceSnapshot snapshot =
            test::runTask(service.loadSnapshot(organization, projects, options));
        const qint64 loaded = load.nsecsElapsed();
        ticker.stop();
        // Closes the gap still open when the ticker stops, so a block at the end of the load also
        // counts.
        stall = std::max(stall, sinceTick.nsecsElapsed());
        bestLoad = bestLoad < 0 ? loaded : std::min(bestLoad, loaded);
        bestPreview = bestPreview < 0 ? preview : std::min(bestPreview, preview);
        longestStall = std::max(longestStall, stall);
        // Reset each round, so the printed count comes from the last round's snapshot.
        repositories = 0;
        for (const workspace::WorkspaceProject &project : snapshot.projects)
            repositories += static_cast<int>(project.repositories.size());
    }

    const auto ms = [](qint64 nanoseconds) { return double(nanoseconds) / 1e6; };
    std::printf("projects: %d, repositories found: %d, entries listed: %d\n", projectCount,
                repositories, entries);
    std::printf("plain recursive listing: %.2f ms\n", ms(bestListing));
    // The ratio of the two best times, for example 30 ms against 12 ms prints 2.50x.
    std::printf("loadSnapshot (tools reused): %.2f ms (%.2fx the listing)\n", ms(bestLoad),
                double(bestLoad) / double(bestListing));
    std::printf("time to preview: %.2f ms\n", ms(bestPreview));
    std::printf("longest event-loop stall: %.2f ms\n", ms(longestStall));
    return 0;
}
