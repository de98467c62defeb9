/*
 * Supplies fixed tool statuses and projects for dev-setup tests. tool builds a base status, and
 * with, attention and locked each take a status by value and return a changed copy, so they nest,
 * as in attention(tool(...)). inventoryStatuses lists nineteen tools covering installed, missing,
 * needs-attention, locked and metadata-flagged states, projects gives three projects with one
 * component each, and snapshot joins the two.
 */
#pragma once

#include "workspace/developer_tool_status.h"
#include "workspace/workspace_model.h"

#include <QList>
#include <QString>

// The tool statuses of one computer as the inventory lists them (19, in its order), with every
// state a card can show, and a few projects.
namespace quorrel::test::dev_setup {

using workspace::DeveloperToolCategory;
using workspace::DeveloperToolStatus;

// The version label follows installed, so an installed tool reads "Installiert" and a missing one
// "Nicht installiert"; names and labels go through fromUtf8, executables through fromLatin1.
inline DeveloperToolStatus tool(const char *executable, const char *name,
                                DeveloperToolCategory category, bool installed,
                                const char *installLabel = "Installieren")
{
    DeveloperToolStatus status;
    status.executable = QString::fromLatin1(executable);
    status.name = QString::fromUtf8(name);
    status.category = category;
    status.installed = installed;
    status.installLabel = QString::fromUtf8(installLabel);
    status.versionLabel =
        installed ? QStringLiteral("Installiert") : QStringLiteral("Nicht installiert");
    return status;
}

// Sets one metadata key, "true" by default, so with(tool(...), "zv_update") carries
// metadata["zv_update"] = "true".
inline DeveloperToolStatus with(DeveloperToolStatus status, const char *key,
                                const char *value = "true")
{
    status.metadata.insert(QString::fromLatin1(key), QString::fromLatin1(value));
    return status;
}

// By default the tool stays installable while it is flagged.
inline DeveloperToolStatus attention(DeveloperToolStatus status, bool installEnabled = true)
{
    status.needsAttention = true;
    status.installEnabled = installEnabled;
    return status;
}

// Disables install and replaces the installed/not-installed label with "Homebrew fehlt".
inline DeveloperToolStatus locked(DeveloperToolStatus status)
{
    status.installEnabled = false;
    status.versionLabel = QStringLiteral("Homebrew fehlt");
    return status;
}

inline QList<DeveloperToolStatus> inventoryStatuses()
{
    using C = DeveloperToolCategory;
    // Attention covers git and docker, locked covers hvm, metadata flags cover zv, claude-desktop
    // and olmuth-extension; the rest are plain installed or missing tools.
    return {
        attention(tool("git", "Git", C::system, true, "Git konfigurieren")),
        tool("fvm", "FVM", C::versionManager, true),
        tool("nvm", "nvm-windows", C::versionManager, false),
        locked(tool("hvm", "HVM", C::versionManager, false)),
        tool("pvm", "PVM", C::versionManager, true),
        attention(tool("docker", "Docker", C::system, true, "Docker Desktop starten")),
        with(tool("zv", "Trelvix CLI", C::system, true), "zv_update"),
        tool("chrome", "Google Chrome", C::system, true),
        tool("claude", "Claude Code CLI", C::aiTerminal, false),
        tool("codex", "Codex CLI", C::aiTerminal, true),
        with(tool("claude-desktop", "Claude Code Desktop", C::aiApp, false), "platformUnavailable"),
        tool("codex-desktop", "ChatGPT Desktop", C::aiApp, false),
        tool("cursor", "Cursor", C::aiApp, true),
        tool("antigravity", "Antigravity", C::aiApp, false),
        tool("code", "VS Code", C::ide, true),
        tool("code-server", "Code-Server", C::remoteDevelopment, false),
        tool("idea", "IntelliJ IDEA Ultimate Edition", C::ide, false),
        with(tool("olmuth-extension", "Trelvix Extension", C::ide, true), "extension_update"),
        tool("android-sdk", "Android SDK", C::mobile, false),
    };
}

inline workspace::WorkspaceProject project(const char *id, const char *name, const char *slug,
                                           QList<workspace::ProjectComponentDescriptor> components)
{
    workspace::WorkspaceProject project;
    project.id = QString::fromLatin1(id);
    project.name = QString::fromUtf8(name);
    project.slug = QString::fromLatin1(slug);
    project.components = std::move(components);
    return project;
}

// The third descriptor field is left empty.
inline workspace::ProjectComponentDescriptor component(const char *name, const char *type)
{
    return {QString::fromLatin1(name), QString::fromLatin1(type), std::nullopt};
}

inline QList<workspace::WorkspaceProject> projects()
{
    return {
        project("p-shop", "Web Shop", "web-shop", {component("frontend", "web")}),
        project("p-app", "Field App", "field-app", {component("mobile", "app")}),
        project("p-docs", "Handbook", "kundenportal-doku", {component("site", "web")}),
    };
}

// withProjects = false gives the same tools with no projects; the workspace root stays default.
inline workspace::DeveloperWorkspaceSnapshot snapshot(bool withProjects = true)
{
    workspace::DeveloperWorkspaceSnapshot snapshot;
    snapshot.tools = inventoryStatuses();
    if (withProjects)
        snapshot.projects = projects();
    return snapshot;
}

} // namespace quorrel::test::dev_setup
