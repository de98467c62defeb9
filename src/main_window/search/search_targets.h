#pragma once

#include "main_window/main_scaffold_controller.h"

#include "account/account_models.h"
#include "workspace/workspace_model.h"

#include <QList>
#include <QString>

#include <optional>

// The entries of the main window's quick search and its filter.
namespace quorrel::main_window {

// One entry: two lines of text and where choosing it leads.
struct SearchTarget
{
    QString title;
    QString subtitle;
    DesktopSection section = DesktopSection::projects;
    std::optional<QString> projectId;
    std::optional<QString> organizationId;
    bool isDocs = false;
    std::optional<workspace::WorkspaceProject> project;
    std::optional<account::UserOrganization> organization;
    std::optional<QString> iconUrl;

    bool operator==(const SearchTarget &) const = default;
};

// The four sections, the documentation, the snapshot's projects (none without a snapshot) and
// the session's organisations, in that fixed order. `sessionProjects` gives the icon addresses.
QList<SearchTarget>
searchTargets(const std::optional<workspace::DeveloperWorkspaceSnapshot> &snapshot,
              const QList<account::UserProject> &sessionProjects,
              const QList<account::UserOrganization> &organizations);

// The field's text trimmed and in lower case.
QString searchQuery(const QString &text);
// Whether the entry's title or subtitle contains the query, in lower case; an empty query
// matches everything.
bool searchTargetMatches(const SearchTarget &target, const QString &query);

} // namespace quorrel::main_window
