/*
 * Derives a project's required tool keys from its components' stacks and matches them against a
 * workspace snapshot's tool statuses. executablesForProject builds the ordered key list through
 * addAll, toolsForProject looks each key up in the snapshot and sorts by name, and
 * missingToolsForProject filters that result.
 */
#include "project_tool_requirements.h"

#include "workspace_model.h"

#include <algorithm>

namespace quorrel::workspace {

namespace {

void addAll(QStringList &keys, const QStringList &more)
{
    // Appends each key not yet present, keeping first-insertion order: adding fvm and nvm-nodejs
    // to git, zv, nvm-nodejs gives git, zv, nvm-nodejs, fvm.
    for (const QString &key : more) {
        if (!keys.contains(key))
            keys.append(key);
    }
}

} // namespace

QString ProjectToolRequirements::defaultStackForComponentType(const QString &componentType)
{
    // Exact, case-sensitive comparison; any type not listed, "app" included, falls to flutter.
    if (componentType == QLatin1String("homepage"))
        return QStringLiteral("hugo");
    if (componentType == QLatin1String("backend"))
        return QStringLiteral("nestjs");
    if (componentType == QLatin1String("package"))
        return QStringLiteral("dart-package");
    return QStringLiteral("flutter");
}

QStringList ProjectToolRequirements::stackExecutables(const QString &stack,
                                                      const QString &componentType)
{
    const auto is = [&stack](std::initializer_list<const char *> names) {
        return std::any_of(names.begin(), names.end(),
                           [&stack](const char *name) { return stack == QLatin1String(name); });
    };
    // Named stacks are checked first, the type only when the stack is none of them: a backend on
    // "django" gives nvm-nodejs and docker, a backend on "fastapi" docker alone.
    if (is({"flutter", "dart-package"}))
        return {QStringLiteral("fvm"), QStringLiteral("nvm-nodejs")};
    if (is({"react-native-expo", "nextjs", "astro", "nestjs", "npm"}))
        return {QStringLiteral("nvm-nodejs")};
    if (is({"hugo"}))
        return {QStringLiteral("hvm")};
    if (is({"docker-image", "fastapi"}))
        return {QStringLiteral("docker")};
    if (is({"laravel"}))
        return {QStringLiteral("pvm"), QStringLiteral("docker")};
    if (componentType == QLatin1String("backend"))
        return {QStringLiteral("nvm-nodejs"), QStringLiteral("docker")};
    if (componentType == QLatin1String("homepage"))
        return {QStringLiteral("hvm")};
    // An unknown stack of any other type, such as an app on "svelte", needs only nvm-nodejs.
    return {QStringLiteral("nvm-nodejs")};
}

QStringList ProjectToolRequirements::executablesForProject(const WorkspaceProject &project,
                                                           bool includeRecommended)
{
    QStringList keys{QStringLiteral("git"), QStringLiteral("zv")};
    const QStringList recommended{QStringLiteral("chrome"), QStringLiteral("olmuth-extension")};
    // A project without components never gets android-sdk, since no app component sets hasApp.
    if (project.components.isEmpty()) {
        addAll(keys, stackExecutables(QStringLiteral("flutter"), QStringLiteral("app")));
        if (includeRecommended)
            addAll(keys, recommended);
        return keys;
    }
    bool hasApp = false;
    for (const ProjectComponentDescriptor &component : project.components) {
        const QString type = component.type.trimmed();
        if (type == QLatin1String("app"))
            hasApp = true;
        // A blank or whitespace-only stack counts as none: a homepage without one becomes hugo and
        // needs hvm.
        QString stack = component.techStack.value_or(QString()).trimmed();
        if (stack.isEmpty())
            stack = defaultStackForComponentType(type);
        addAll(keys, stackExecutables(stack, type));
    }
    if (includeRecommended) {
        addAll(keys, recommended);
        if (hasApp)
            addAll(keys, {QStringLiteral("android-sdk")});
    }
    return keys;
}

QList<DeveloperToolStatus>
ProjectToolRequirements::toolsForProject(const DeveloperWorkspaceSnapshot &snapshot,
                                         const WorkspaceProject &project)
{
    QList<DeveloperToolStatus> tools;
    // Recommendations are left out, so chrome, olmuth-extension and android-sdk never appear in
    // this list.
    for (const QString &key : executablesForProject(project, false)) {
        if (std::optional<DeveloperToolStatus> tool = snapshot.toolByExecutable(key))
            tools.append(std::move(*tool));
    }
    // A stable sort keeps key order among tools with equal names.
    std::stable_sort(
        tools.begin(), tools.end(),
        [](const DeveloperToolStatus &a, const DeveloperToolStatus &b) { return a.name < b.name; });
    return tools;
}

QList<DeveloperToolStatus>
ProjectToolRequirements::missingToolsForProject(const DeveloperWorkspaceSnapshot &snapshot,
                                                const WorkspaceProject &project)
{
    QList<DeveloperToolStatus> missing;
    for (const DeveloperToolStatus &tool : toolsForProject(snapshot, project)) {
        // A tool with an update available is not counted missing even when installed is false.
        if (!tool.installed && !tool.hasUpdateAvailable())
            missing.append(tool);
    }
    return missing;
}

} // namespace quorrel::workspace
