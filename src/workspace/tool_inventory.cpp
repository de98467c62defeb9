// The tool catalogue and the inventory of DeveloperWorkspaceService.

#include "developer_workspace_service.h"


#include "core/async/concurrent_tasks.h"

#include <cstddef>
#include <exception>
#include <utility>
#include <vector>

namespace quorrel::workspace {

namespace {

using Category = DeveloperToolCategory;
using Inspection = std::function<QCoro::Task<DeveloperToolStatus>()>;

// A command-line tool of the shared part of the catalogue, inspected by its version probe.
struct CommandLineTool
{
    // The executable key. It becomes the entry's executable and is the key passed to the
    // inspector.
    const char *key;
    const char *name;
    Category category;
    const char *installLabel;
    const char *description;
};

// The struct is copied into the lambda. Its pointers refer to literals held by function-local
// statics, so they stay valid. The inspectors are captured by reference and must outlive the
// entry.
Inspection inspectCommandLineTool(ToolInspectors &inspectors, const CommandLineTool &tool)
{
    return [&inspectors, tool] {
        return inspectors.inspectTool(tool.category, QString::fromUtf8(tool.key),
                                      QString::fromUtf8(tool.description),
                                      QString::fromUtf8(tool.installLabel),
                                      QString::fromUtf8(tool.name));
    };
}

// Unlike the command-line path, no category is passed to the desktop inspector.
Inspection inspectDesktopApp(ToolInspectors &inspectors, const CommandLineTool &app)
{
    return [&inspectors, app] {
        return inspectors.inspectDesktopApp(
            QString::fromUtf8(app.key), QString::fromUtf8(app.description),
            QString::fromUtf8(app.installLabel), QString::fromUtf8(app.name));
    };
}

// Fields not named in the designated initializer keep their defaults.
ToolCheckEntry entry(const char *name, const char *key, Category category, Inspection inspect)
{
    return ToolCheckEntry{.displayName = QString::fromUtf8(name),
                          .executable = QString::fromUtf8(key),
                          .category = category,
                          .inspect = std::move(inspect)};
}

// The display name, key and inspection all come from one struct, so they cannot disagree.
ToolCheckEntry toolEntry(ToolInspectors &inspectors, const CommandLineTool &tool)
{
    return entry(tool.name, tool.key, tool.category, inspectCommandLineTool(inspectors, tool));
}

// Entries 8 to 18: the part of the catalogue every platform shares.
QList<ToolCheckEntry> sharedToolCheckEntries(ToolInspectors &inspectors,
                                             OlmuthExtensionOperations &extension)
{
    static const CommandLineTool claude{"claude", "Claude Code CLI", Category::aiTerminal,
                                        "Claude Code CLI installieren",
                                        "KI-Agent für Terminal-Workflows und Code-Aufgaben"};
    static const CommandLineTool codex{"codex", "Codex CLI", Category::aiTerminal,
                                       "Codex CLI installieren",
                                       "KI-Agent für Code- und Automatisierungsaufgaben im "
                                       "Terminal"};
    static const CommandLineTool claudeDesktop{
        "claude-desktop", "Claude Code Desktop", Category::aiApp,
        "Claude Code Desktop installieren",
        "Claude-Desktop-App mit grafischer Code-Oberfläche (macOS und Windows)"};
    static const CommandLineTool codexDesktop{
        "codex-desktop", "ChatGPT Desktop", Category::aiApp, "ChatGPT Desktop installieren",
        "OpenAI-ChatGPT-Desktop-App mit Codex für parallele Agenten und Worktrees"};
    static const CommandLineTool cursor{"cursor", "Cursor", Category::aiApp,
                                        "Cursor installieren",
                                        "Editor mit integrierten KI-Entwicklungsfunktionen"};
    static const CommandLineTool antigravity{"antigravity", "Antigravity", Category::aiApp,
                                             "Antigravity installieren",
                                             "Google Antigravity IDE mit integrierten KI-Agenten"};
    static const CommandLineTool code{"code", "VS Code", Category::ide, "VS Code installieren",
                                      "Editor für Web-, Backend- und Script-Projekte"};
    static const CommandLineTool idea{"idea", "IntelliJ IDEA Ultimate Edition", Category::ide,
                                      "IntelliJ IDEA Ultimate Edition installieren",
                                      "IDE für JVM-, Backend- und komplexe Projektstrukturen"};

    // This list sets the order of these entries. Chrome, Code-Server and the extension use their
    // own inspections; the rest go through the version probe or the desktop-app check.
    return {
        entry("Google Chrome", "chrome", Category::system,
              [&inspectors] { return inspectors.inspectChrome(); }),
        toolEntry(inspectors, claude),
        toolEntry(inspectors, codex),
        entry(claudeDesktop.name, claudeDesktop.key, claudeDesktop.category,
              inspectDesktopApp(inspectors, claudeDesktop)),
        entry(codexDesktop.name, codexDesktop.key, codexDesktop.category,
              inspectDesktopApp(inspectors, codexDesktop)),
        toolEntry(inspectors, cursor),
        toolEntry(inspectors, antigravity),
        toolEntry(inspectors, code),
        entry("Code-Server", "code-server", Category::ide,
              [&inspectors] { return inspectors.inspectCodeServer(); }),
        toolEntry(inspectors, idea),
        entry("Trelvix Extension", "olmuth-extension", Category::ide,
              [&extension] { return extension.inspectOlmuthExtension(); }),
    };
}

} // namespace

// Lists the same 19 keys, in the same order, as the executables of toolCheckEntries(), without
// building any inspections.
QStringList DeveloperWorkspaceService::toolCatalogueKeys()
{
    return {QStringLiteral("git"),           QStringLiteral("fvm"),
            QStringLiteral("nvm"),           QStringLiteral("hvm"),
            QStringLiteral("pvm"),           QStringLiteral("docker"),
            QStringLiteral("zv"),            QStringLiteral("chrome"),
            QStringLiteral("claude"),        QStringLiteral("codex"),
            QStringLiteral("claude-desktop"), QStringLiteral("codex-desktop"),
            QStringLiteral("cursor"),        QStringLiteral("antigravity"),
            QStringLiteral("code"),          QStringLiteral("code-server"),
            QStringLiteral("idea"),          QStringLiteral("olmuth-extension"),
            QStringLiteral("android-sdk")};
}

// The entries are built anew on each call. Their lambdas capture this, the inspectors and the
// extension operations by reference, so no entry may outlive the service. The Git identity is
// copied into its lambda.
QList<ToolCheckEntry>
DeveloperWorkspaceService::toolCheckEntries(std::optional<GitIdentity> expectedGitIdentity)
{
    // A local reference, so the lambdas capture the inspectors themselves rather than this.
    ToolInspectors &inspectors = m_inspectors;
    QList<ToolCheckEntry> entries{
        entry("Git", "git", Category::system,
              [this, expectedGitIdentity] { return m_git.inspectGitTool(expectedGitIdentity); }),
        entry("FVM", "fvm", Category::versionManager,
              [&inspectors] { return inspectors.inspectWindowsFvm(); }),
        entry("nvm-windows", "nvm", Category::versionManager,
              [this] { return m_nvm.inspectWindowsNvm(); }),
        entry("HVM", "hvm", Category::versionManager,
              [&inspectors] { return inspectors.inspectWindowsHvm(); }),
        entry("PVM", "pvm", Category::versionManager,
              [&inspectors] { return inspectors.inspectWindowsPvm(); }),
        entry("Docker", "docker", Category::system,
              [&inspectors] { return inspectors.inspectDocker(); }),
        entry("Trelvix CLI", "zv", Category::system, [this] { return m_zvCli.inspectZvCli(); }),
    };
    // The shared part follows the first seven entries, and the Android SDK comes last.
    entries += sharedToolCheckEntries(inspectors, m_extensionOperations);
    entries.append(entry("Android SDK", "android-sdk", Category::mobile,
                         [&inspectors] { return inspectors.inspectAndroidSdk(); }));
    return entries;
}

QCoro::Task<QList<DeveloperToolStatus>>
DeveloperWorkspaceService::inspectTools(std::optional<GitIdentity> expectedGitIdentity)
{
    // After the concurrent wait, the token lets the method throw instead of touching a destroyed
    // service.
    const auto alive = m_lifetime.token();
    // This scope is held for the whole method, so it spans every inspection and the persist step.
    const SharedProbeRunner::SharingScope sharing(m_probes);
    const QList<ToolCheckEntry> entries = toolCheckEntries(expectedGitIdentity);
    std::vector<std::function<QCoro::Task<DeveloperToolStatus>()>> inspections;
    for (const ToolCheckEntry &tool : entries)
        inspections.push_back(tool.inspect);
    const std::size_t all = inspections.size();
    // The limit equals the number of inspections, so none of them waits for a free slot.
    const auto results = co_await core::runConcurrently(std::move(inspections), all);
    alive.throwIfGone();

    QList<DeveloperToolStatus> tools;
    for (const auto &result : results)
        tools.append(result.get()); // the first failure in catalogue order fails the inventory
    // Filtering happens after the inspection, so hidden tools are still inspected but are neither
    // returned nor persisted.
    tools = omitToolsHiddenOnPlatform(tools);
    // The filtered list is persisted before it is returned, so a failed persist fails the whole
    // inventory.
    co_await m_toolStatusCache.persistToolStatuses(tools);
    co_return tools;
}

// The whole catalogue is built, but only the first entry with a matching key is inspected. An
// unknown key yields nullopt without inspecting anything. The result is not persisted here.
QCoro::Task<std::optional<DeveloperToolStatus>>
DeveloperWorkspaceService::inspectSingleTool(QString executable,
                                             std::optional<GitIdentity> expectedGitIdentity)
{
    const auto alive = m_lifetime.token();
    const SharedProbeRunner::SharingScope sharing(m_probes);
    const QList<ToolCheckEntry> entries = toolCheckEntries(expectedGitIdentity);
    std::optional<DeveloperToolStatus> status;
    for (const ToolCheckEntry &tool : entries) {
        if (tool.executable != executable)
            continue;
        QCoro::Task<DeveloperToolStatus> inspection = tool.inspect();
        status = co_await std::move(inspection);
        break;
    }
    // Throws if the service is gone, even when no entry matched.
    alive.throwIfGone();
    co_return status;
}

QCoro::Task<> DeveloperWorkspaceService::persistToolStatuses(QList<DeveloperToolStatus> tools)
{
    co_await m_toolStatusCache.persistToolStatuses(std::move(tools));
}

std::optional<QList<DeveloperToolStatus>> DeveloperWorkspaceService::loadPersistedToolStatuses()
{
    return m_toolStatusCache.loadPersistedToolStatuses();
}

QCoro::Task<bool> DeveloperWorkspaceService::hasPersistedToolStatuses()
{
    // A synchronous check, returned through a coroutine.
    co_return m_toolStatusCache.hasPersistedToolStatuses();
}

} // namespace quorrel::workspace
