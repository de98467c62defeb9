#pragma once

#include "account/account_models.h"
#include "workspace/workspace_model.h"

#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace quorrel::core {
class ImageLoader;
}

// The project icon every view shares: address, tile, placeholder, initials; and the clone test
// of the remote-development cards.
// SEAM: the projects view work replaces the bodies.
namespace quorrel::main_window {

// One or two upper-case characters for the name, else the slug ("my-cool_app" → "MC").
QString projectInitials(const QString &name, const QString &slug);
// The project's icon address from the session's project list; none without one.
std::optional<QString> projectIconUrlForProject(const QString &projectId,
                                                const QList<account::UserProject> &projects);
// Whether a remote-development card must clone the project before it can serve it.
bool remoteProjectNeedsClone(const workspace::WorkspaceProject &project);

// A square of the given side: the initials on a tinted ground.
QWidget *buildProjectIconPlaceholder(const workspace::WorkspaceProject *project, int size,
                                     QWidget *parent);
// The project's picture when the address loads (through the loader), else the placeholder.
QWidget *buildProjectIconTile(const workspace::WorkspaceProject *project,
                              const std::optional<QString> &iconUrl, int size,
                              core::ImageLoader *loader, QWidget *parent);

} // namespace quorrel::main_window
