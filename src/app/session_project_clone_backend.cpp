/*
 * Serves the project-clone pipeline through the signed-in session. m_session is called at each
 * use, so the session is looked up only when a clone needs it.
 */
#include "session_project_clone_backend.h"

#include "account/account_models.h"
#include "account/auth_session_service.h"
#include "account/project_clone_repositories.h"

#include <utility>

namespace quorrel::app {

SessionProjectCloneBackend::SessionProjectCloneBackend(SessionLookup session)
    : m_session(std::move(session))
{}

QCoro::Task<QList<account::UserProject>> SessionProjectCloneBackend::refreshedProjects()
{
    account::AuthSessionService &session = m_session();
    // Never throws; a failed reload leaves the list the session had.
    auto refreshing = session.refreshProjectsForSelectedOrganization();
    // Awaited for its effect only; the list comes from the session afterwards.
    co_await std::move(refreshing);
    // Returns whatever list the session holds after the reload, even if the reload failed.
    const QList<account::UserProject> projects = session.projects();
    co_return projects;
}

QCoro::Task<account::ProjectCloneRepositoriesPayload>
SessionProjectCloneBackend::fetchProjectCloneRepositories(QString projectId)
{
    account::AuthSessionService &session = m_session();
    auto fetching = session.fetchProjectCloneRepositories(std::move(projectId));
    // The session's result, or its exception, goes straight to the caller.
    co_return co_await std::move(fetching);
}

} // namespace quorrel::app
