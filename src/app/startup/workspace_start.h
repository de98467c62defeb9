#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

namespace quorrel::core {
class Environment;
class FileSystem;
class PlatformInfo;
class WorkspaceContext;
} // namespace quorrel::core

// The steps only a start inside a cloud workspace takes. The pre-UI bootstrap runs them before
// the root view; the start-up sequence runs them again, so whatever failed the first time gets a
// second chance. A second run finds the bootstrap token file gone and joins the agent's start.
namespace quorrel::app {

class StartupServices;
class StartupSession;

// The bootstrap token of a cloud workspace: the file's content, trimmed, when the trimmed path is
// not empty and the file exists; else none.
std::optional<QString> readBootstrapToken(core::FileSystem &files,
                                          const std::optional<QString> &path);
// Removes the bootstrap token file when it still exists.
void deleteBootstrapToken(core::FileSystem &files, const std::optional<QString> &path);
// The id this computer gives the bootstrap exchange: host name, "-", the user name (USER, else
// USERNAME, else "user") and "-local-client".
QString bootstrapDeviceId(const core::PlatformInfo &platform, const core::Environment &environment);

// Points the session at the workspace's backend, then trades a non-empty bootstrap token for a
// session. The token file is deleted only when the backend took the token, so a refused one is
// tried again by the next run.
QCoro::Task<> takeOverWorkspaceSession(StartupServices &services, StartupSession &session,
                                       core::WorkspaceContext context);
// Signed in and the context names a platform id: selects the organisation of that workspace.
QCoro::Task<> selectWorkspaceOrganization(StartupSession &session, core::WorkspaceContext context);
// The workspace defaults, the snapshot when signed in, then local remote development with it.
QCoro::Task<> startWorkspaceRemoteDevelopment(StartupServices &services, StartupSession &session);

// Before the root view, in a cloud workspace only: the session taken over (the saved one when
// there is no other), the workspace's organisation, and local remote development. Never throws:
// a failure is logged and left to the start-up screen.
QCoro::Task<> bootstrapWorkspaceAgentBeforeUi(StartupServices &services);

} // namespace quorrel::app
