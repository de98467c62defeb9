#include "main_window/projects/project_icon.h"

#include <QLabel>

namespace quorrel::main_window {

QString projectInitials(const QString &name, const QString &slug)
{
    const QString source = name.trimmed().isEmpty() ? slug : name;
    return source.trimmed().left(1).toUpper();
}

std::optional<QString> projectIconUrlForProject(const QString &projectId,
                                                const QList<account::UserProject> &projects)
{
    for (const account::UserProject &project : projects) {
        if (project.id == projectId)
            return project.iconUrl;
    }
    return std::nullopt;
}

bool remoteProjectNeedsClone(const workspace::WorkspaceProject &project)
{
    return project.health == workspace::WorkspaceHealth::needsClone;
}

QWidget *buildProjectIconPlaceholder(const workspace::WorkspaceProject *project, int size,
                                     QWidget *parent)
{
    auto *label = new QLabel(project ? projectInitials(project->name, project->slug) : QString(),
                             parent);
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QWidget *buildProjectIconTile(const workspace::WorkspaceProject *project,
                              const std::optional<QString> &, int size, core::ImageLoader *,
                              QWidget *parent)
{
    return buildProjectIconPlaceholder(project, size, parent);
}

} // namespace quorrel::main_window
