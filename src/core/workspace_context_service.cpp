/*
 * Works out, once per service, whether the program runs in a workspace and which backend address
 * to use. parseLaunchArguments records the workspace flag. It has to run before the first load,
 * because load caches the context read from the platform folder's JSON file. apiBackendUrl awaits
 * that context and caches the resolved address. Token paths are built from the same roaming
 * app-data folder.
 */
#include "workspace_context_service.h"

#include "errors.h"
#include "json.h"
#include "logging/kx_logger.h"
#include "platform/file_system.h"
#include "platform/platform_paths.h"
#include "workspace_backend_url.h"

#include <nlohmann/json.hpp>
#include <QDir>

#include <utility>

namespace quorrel::core {

namespace {

const QString kWorkspaceModeArgument = QStringLiteral("--workspace-mode");
const QString kPlatformFolderName = QStringLiteral("olmuth");
const QString kContextFileName = QStringLiteral("workspace-context.json");
const QString kAgentTokenFileName = QStringLiteral("workspace-agent.token");
const QString kBootstrapTokenFileName = QStringLiteral("workspace-bootstrap.token");

// Texts only: a member of another kind is taken as absent, like a missing one.
std::optional<QString> optionalText(const Json &object, std::string_view key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    // fromJsonString converts the member's JSON string into the returned QString.
    return fromJsonString(it->get_ref<const std::string &>());
}

} // namespace

WorkspaceContextService::WorkspaceContextService(FileSystem &files, PlatformPaths &paths)
    : m_files(files)
    , m_paths(paths)
{
}

void WorkspaceContextService::parseLaunchArguments(const QStringList &arguments)
{
    // Only an argument exactly equal to the flag counts.
    m_workspaceModeRequested = arguments.contains(kWorkspaceModeArgument);
}

QCoro::Task<WorkspaceContext> WorkspaceContextService::load()
{
    // The file is read on the first call only; later calls return the cached context even if the
    // file has changed since.
    if (!m_context)
        m_context = readContext();
    // Return a copy: QCoro's promise moves from a non-const lvalue handed to co_return.
    co_return std::as_const(*m_context);
}

QCoro::Task<QString> WorkspaceContextService::apiBackendUrl(QString builtInUrl)
{
    if (!m_backendUrl) {
        const WorkspaceContext context = co_await load();
        // Another call may have finished while this one waited.
        if (!m_backendUrl) {
            // Once cached, the builtInUrl of any later call is ignored.
            m_backendUrl = WorkspaceBackendUrl::resolve(builtInUrl, context.backendUrl(),
                                                        context.isWorkspace());
        }
    }
    co_return std::as_const(*m_backendUrl);
}

std::optional<QString> WorkspaceContextService::platformConfigPath(const QString &fileName) const
{
    QString root = m_paths.roamingAppDataFolder();
    // With no roaming folder there is no path: the context file counts as absent, and the token
    // paths stay empty.
    if (root.isEmpty())
        return std::nullopt;
    const QChar separator = QDir::separator();
    // A separator is added only when the root lacks one, so "C:\Roaming" and "C:\Roaming\" both
    // lead to "C:\Roaming\olmuth\workspace-context.json".
    if (!root.endsWith(QLatin1Char('/')) && !root.endsWith(QLatin1Char('\\')))
        root += separator;
    return root + kPlatformFolderName + separator + fileName;
}

WorkspaceContext WorkspaceContextService::readContext() const
{
    std::optional<Json> file;
    // The file is read only when its path exists; a path that cannot be built skips the read.
    if (const auto path = platformConfigPath(kContextFileName); path && m_files.exists(*path)) {
        try {
            file = parseJsonObject(m_files.readFile(*path));
        } catch (...) {
            // Unreadable, no JSON or no object: the same as no file.
            KxLogger::dropped(QStringLiteral("[WorkspaceContext] context file not used"));
        }
    }
    // With neither a usable file nor the launch flag, the program runs in local mode.
    if (!file && !m_workspaceModeRequested)
        return WorkspaceContext::local();

    std::optional<QString> platformId;
    std::optional<QString> backendUrl;
    // With the flag but no usable file, the context is a workspace one without id or backend
    // address, so resolve falls back to the built-in address.
    if (file) {
        platformId = optionalText(*file, "workspacePlatformId");
        backendUrl = optionalText(*file, "backendUrl");
    }
    return WorkspaceContext(WorkspaceRuntimeMode::workspace, std::move(platformId),
                            std::move(backendUrl), platformConfigPath(kAgentTokenFileName),
                            platformConfigPath(kBootstrapTokenFileName));
}

} // namespace quorrel::core
