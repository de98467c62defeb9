#pragma once

#include "workspace/project_clone_pipeline.h"

#include <functional>

namespace quorrel::account {
class AuthSessionService;
} // namespace quorrel::account

namespace quorrel::app {

// The clone's backend through the signed-in session: the selected organisation's projects
// reloaded, and the project's repository list. The session is asked for on first use, so that
// building the workspace service builds no session early.
class SessionProjectCloneBackend final : public workspace::ProjectCloneBackend
{
public:
    using SessionLookup = std::function<account::AuthSessionService &()>;

    explicit SessionProjectCloneBackend(SessionLookup session);

    QCoro::Task<QList<account::UserProject>> refreshedProjects() override;
    QCoro::Task<account::ProjectCloneRepositoriesPayload>
    fetchProjectCloneRepositories(QString projectId) override;

private:
    SessionLookup m_session;
};

} // namespace quorrel::app
