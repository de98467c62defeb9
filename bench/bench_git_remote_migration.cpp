// The move of origin remotes to the current GitLab host over a large workspace in memory: 200
// repositories among about 20,000 folders, half of them on the former host, with git scripted.
// Prints the git calls, the folders listed (and how many of them lie below folders the walk
// skips) and the longest time the event loop waited for a turn.
// Goal: one get-url per repository, one set-url per changed remote, nothing listed below skipped
// folders, no stall over 16 ms.

#include "workspace/executable_resolver.h"
#include "workspace/git_tool.h"
#include "workspace/git_workspace_setup.h"
#include "workspace/gitlab_access.h"

#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/platform_paths.h"
#include "support/coro_test.h"
#include "support/fake_process_runner.h"
#include "support/memory_file_system.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdio>

using namespace quorrel;
using namespace std::chrono_literals;

namespace {

// Passed straight to the migration as the git program, and matched exactly by every scripted call.
const QString gitExe = "C:\\Program Files\\Git\\cmd\\git.exe";
const QString root = "C:\\Users\\dev\\Documents\\Trelvix";

// The in-memory file system, counting the folders listed.
class CountingFileSystem final : public core::FileSystem
{
public:
    bool exists(const QString &path) const override { return inner.exists(path); }
    core::FileKind kind(const QString &path) const override { return inner.kind(path); }
    QStringList list(const QString &folder) const override
    {
        ++listed;
        // A plain substring test: "\\." catches any segment starting with a dot (.git, .cache),
        // and "\\src" catches the source folders inside repositories.
        if (folder.contains("\\node_modules") || folder.contains("\\.") ||
            folder.contains("\\build") || folder.contains("\\Pods") || folder.contains("\\src"))
            ++listedBelowSkipped;
        return inner.list(folder);
    }
    QCoro::Task<core::FolderWalk> walk(QString folder, core::WalkOptions options) const override
    {
        return inner.walk(folder, options);
    }
    QByteArray readFile(const QString &path) const override { return inner.readFile(path); }
    void writeFileAtomically(const QString &path, const QByteArray &content,
                             core::FileAccess access) override
    {
        inner.writeFileAtomically(path, content, access);
    }
    void createFolders(const QString &path) override { inner.createFolders(path); }
    void remove(const QString &path) override { inner.remove(path); }
    bool removeIfEmpty(const QString &folder) override { return inner.removeIfEmpty(folder); }
    void copyFile(const QString &source, const QString &destination) override
    {
        inner.copyFile(source, destination);
    }
    QString createTemporaryFolder(const QString &parent, const QString &prefix) override
    {
        return inner.createTemporaryFolder(parent, prefix);
    }
    void createSymbolicLink(const QString &target, const QString &link) override
    {
        inner.createSymbolicLink(target, link);
    }
    void createJunction(const QString &target, const QString &link) override
    {
        inner.createJunction(target, link);
    }
    void createHardLink(const QString &existing, const QString &link) override
    {
        inner.createHardLink(existing, link);
    }
    QString linkTarget(const QString &path) const override { return inner.linkTarget(path); }
    void ensureOwnerOnlyFolder(const QString &path) override { inner.ensureOwnerOnlyFolder(path); }

    test::MemoryFileSystem inner;
    // Mutable because list is a const member.
    mutable int listed = 0;
    mutable int listedBelowSkipped = 0;
};

// Empty public configuration and an empty token result, returned without waiting.
class NoGitlab final : public workspace::GitlabAccess
{
public:
    QCoro::Task<workspace::GitlabPublicConfig> ensureGitlabPublicConfigLoaded() override
    {
        co_return workspace::GitlabPublicConfig{};
    }
    workspace::GitlabPublicConfig gitlabPublicConfig() const override { return {}; }
    QCoro::Task<workspace::NativeAppGitTokenResult> ensureNativeAppGitToken(bool) override
    {
        co_return workspace::NativeAppGitTokenResult{};
    }
};

// Arguments run -C, repository, remote, verb, ..., so the verb is at index 3; get-url has 5
// arguments and set-url 6, so both pass the size test.
bool isCall(const test::FakeProcessRunner::Call &call, const QString &verb)
{
    return call.command.arguments.size() > 4 && call.command.arguments.at(3) == verb;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);

    CountingFileSystem fileSystem;
    test::FakeProcessRunner runner;
    runner.setUnexpectedCallHandler(
        [](const QString &message) { std::fprintf(stderr, "unexpected: %s\n", qPrintable(message)); });
    // Counted the way the folders are added: per repository 2 (itself and .git) + 20 + 1 for src =
    // 23, so 230 per group; plus 1 for the group and 401 + 251 + 101 for node_modules, .cache and
    // docs gives 984 per group and 19,680 in all.
    int folders = 0;
    int changed = 0;
    for (int g = 0; g < 20; ++g) {
        const QString group = root + "\\group" + QString::number(g);
        fileSystem.inner.addFolder(group);
        ++folders;
        for (int r = 0; r < 10; ++r) {
            const QString repository = group + "\\app" + QString::number(r);
            fileSystem.inner.addFolder(repository + "\\.git");
            folders += 2;
            for (int s = 0; s < 20; ++s, ++folders)
                fileSystem.inner.addFolder(repository + "\\src\\m" + QString::number(s));
            ++folders;
            const QString path = "group" + QString::number(g) + "/app" + QString::number(r);
            // Even-numbered repositories are on the former host: 5 per group, 100 in all.
            const bool former = r % 2 == 0;
            const QString remote = former ? "git@git.trelvix.io:" + path + ".git"
                                          : "https://gitlab.trelvix.com/" + path + ".git";
            // Without repeatedly(), each expectation serves one call; a second get-url for the
            // same repository goes to the unexpected-call handler.
            runner.expect(gitExe, {"-C", repository, "remote", "get-url", "origin"})
                .reply({.standardOutput = remote.toUtf8() + "\n", .delay = 1ms});
            if (former) {
                ++changed;
                runner
                    .expect(gitExe, {"-C", repository, "remote", "set-url", "origin",
                                     "https://gitlab.trelvix.com/" + path + ".git"})
                    .reply({.delay = 1ms});
            }
        }
        for (int n = 0; n < 400; ++n, ++folders)
            fileSystem.inner.addFolder(group + "\\node_modules\\p" + QString::number(n));
        ++folders;
        for (int h = 0; h < 250; ++h, ++folders)
            fileSystem.inner.addFolder(group + "\\.cache\\c" + QString::number(h));
        ++folders;
        for (int d = 0; d < 100; ++d, ++folders)
            fileSystem.inner.addFolder(group + "\\docs\\d" + QString::number(d));
        ++folders;
    }

    core::MemoryEnvironment environment;
    core::SystemClock clock;
    core::FixedPlatformPaths paths;
    paths.home = "C:\\Users\\dev";
    workspace::ExecutableResolver resolver{runner, fileSystem, environment, clock,
                                           workspace::ExecutableSearchRules::Windows};
    workspace::GitTool gitTool{resolver, runner, fileSystem, environment, paths, clock};
    NoGitlab gitlab;
    workspace::GitWorkspaceSetup setup{gitTool, gitlab, runner, fileSystem, paths, {}};

    // A 1 ms ticker: the longest gap between its ticks is the longest stall of the event loop.
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer ticker;
    ticker.setInterval(1);
    // If the loop is blocked for 40 ms, the next tick sees an elapsed time near 40 and records it.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, sinceTick.elapsed());
        sinceTick.restart();
    });
    sinceTick.start();
    ticker.start();

    QElapsedTimer whole;
    whole.start();
    int lines = 0;
    const int moved = test::runTask(
        setup.migrateWorkspaceGitlabRemotes(gitExe, [&lines](const QString &) { ++lines; }), 300s);
    const qint64 elapsed = whole.elapsed();
    ticker.stop();
    // Takes in the gap since the last tick, so a stall just before the end still counts.
    longestStall = std::max(longestStall, sinceTick.elapsed());

    int getUrl = 0;
    int setUrl = 0;
    for (const test::FakeProcessRunner::Call &call : runner.calls()) {
        getUrl += isCall(call, "get-url") ? 1 : 0;
        setUrl += isCall(call, "set-url") ? 1 : 0;
    }
    std::printf("%d folders, 200 repositories, %d on the former host; %lld ms in all\n", folders,
                changed, static_cast<long long>(elapsed));
    std::printf("get-url: %d (goal 200), set-url: %d (goal %d), moved: %d, reports: %d\n", getUrl,
                setUrl, changed, moved, lines);
    std::printf("folders listed: %d, of them below skipped folders or repositories: %d (goal 0)\n",
                fileSystem.listed, fileSystem.listedBelowSkipped);
    std::printf("longest stall: %lld ms (goal: at most 16)\n", static_cast<long long>(longestStall));
    // A repository never asked for its remote, or a changed remote never set, leaves an
    // expectation unused here.
    std::printf("unused expectations: %d\n", int(runner.unconsumedExpectations().size()));
    return 0;
}
