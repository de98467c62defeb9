/*
 * Builds the quick search's entry list and filters it. searchTargets first lays down the fixed
 * section entries and the documentation entry, then adds one entry per snapshot project and one
 * per session organisation. Each entry starts from sectionTarget and is then given ids, its full
 * record and, for projects, an icon address. searchQuery normalises the field text once, so
 * searchTargetMatches only has to do a lower-case substring test on the title and subtitle.
 */
#include "main_window/search/search_targets.h"

#include "main_window/projects/project_icon.h"

#include "core/l10n/app_localizations.h"

namespace quorrel::main_window {

namespace {

SearchTarget sectionTarget(QString title, QString subtitle, DesktopSection section)
{
    SearchTarget target;
    target.title = std::move(title);
    target.subtitle = std::move(subtitle);
    target.section = section;
    return target;
}

} // namespace

QList<SearchTarget>
searchTargets(const std::optional<workspace::DeveloperWorkspaceSnapshot> &snapshot,
              const QList<account::UserProject> &sessionProjects,
              const QList<account::UserOrganization> &organizations)
{
    const core::AppLocalizations &texts = core::AppLocalizations::current();
    QList<SearchTarget> targets;
    // Five fixed entries plus the projects and organisations. With 3 projects and 2 organisations
    // that is 10, so none of the appends below reallocates.
    targets.reserve(5 + (snapshot ? snapshot->projects.size() : 0) + organizations.size());
    targets.append(sectionTarget(texts.local_search_projects_title(),
                                 texts.local_search_projects_subtitle(), DesktopSection::projects));
    targets.append(sectionTarget(texts.local_search_remote_development_title(),
                                 texts.local_search_remote_development_subtitle(),
                                 DesktopSection::remoteDevelopment));
    targets.append(sectionTarget(texts.local_search_dev_setup_title(),
                                 texts.local_search_dev_setup_subtitle(),
                                 DesktopSection::devSetup));
    targets.append(sectionTarget(texts.local_search_settings_title(),
                                 texts.local_search_settings_subtitle(), DesktopSection::settings));
    // The documentation entry reuses the settings section. isDocs is what tells it apart from the
    // settings entry, which has the same section.
    SearchTarget docs = sectionTarget(texts.local_docs_page_label(), texts.local_docs_open_body(),
                                      DesktopSection::settings);
    docs.isDocs = true;
    targets.append(std::move(docs));

    if (snapshot) {
        for (const workspace::WorkspaceProject &project : snapshot->projects) {
            SearchTarget target =
                sectionTarget(project.name, project.workspaceRoot, DesktopSection::projects);
            target.projectId = project.id;
            target.project = project;
            // The icon address is looked up by project id among the session's projects, not taken
            // from the snapshot.
            target.iconUrl = projectIconUrlForProject(project.id, sessionProjects);
            targets.append(std::move(target));
        }
    }
    for (const account::UserOrganization &organization : organizations) {
        // Organisation entries lead to settings and all share one localised subtitle. A query
        // matching that subtitle therefore matches every organisation at once.
        SearchTarget target =
            sectionTarget(organization.name, texts.local_search_organization_subtitle(),
                          DesktopSection::settings);
        target.organizationId = organization.id;
        target.organization = organization;
        targets.append(std::move(target));
    }
    return targets;
}

QString searchQuery(const QString &text)
{
    return text.trimmed().toLower();
}

bool searchTargetMatches(const SearchTarget &target, const QString &query)
{
    // searchQuery trims the text, so a field holding only spaces also arrives here empty and shows
    // every row.
    if (query.isEmpty())
        return true;
    // Only the target's text is lowered here; the query must already be lower case, as searchQuery
    // makes it. For example, "Proj" becomes "proj" and matches the title "My Project".
    return target.title.toLower().contains(query) || target.subtitle.toLower().contains(query);
}

} // namespace quorrel::main_window
