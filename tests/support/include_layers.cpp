/*
 * Checks a source tree against its layer rules. Every .h and .cpp is mapped by its path to a unit:
 * a layer's services or widgets, the engine, one plug-in or the host. Each #include line is then
 * judged, angle includes by the Qt module they name, quoted ones after being resolved to a tree
 * path and mapped to a unit of their own. Files are visited in sorted order, so violations come
 * out in a stable order.
 */
#include "include_layers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>

namespace quorrel::test {

namespace {

// The layers in their order; a layer may include the ones before it.
const QStringList layerOrder = {QStringLiteral("core"),   QStringLiteral("account"),
                                QStringLiteral("workspace"), QStringLiteral("remote"),
                                QStringLiteral("main_window"), QStringLiteral("app")};

enum class UnitKind { Layer, Engine, Plugin, Host };

// The plug-in folder that holds the Windows forms of all plug-ins.
const QString windowsPlugins = QStringLiteral("win32");

// Where a file belongs: a layer (its services or its widgets), the engine, one plug-in or the
// host.
struct Unit
{
    UnitKind kind = UnitKind::Layer;
    // layer indexes layerOrder and stays -1 for the engine, plug-ins and host; plugin is set only
    // for plug-ins.
    int layer = -1;
    bool widgets = false;
    QString plugin;

    bool operator==(const Unit &other) const
    {
        return kind == other.kind && layer == other.layer && widgets == other.widgets &&
               plugin == other.plugin;
    }

    QString name() const
    {
        switch (kind) {
        case UnitKind::Engine:
            return QStringLiteral("engine");
        case UnitKind::Plugin:
            return QStringLiteral("plug-in ") + plugin;
        case UnitKind::Host:
            return QStringLiteral("host");
        case UnitKind::Layer:
            break;
        }
        // The main window and the composition root are widgets as a whole, not a ui/ folder.
        const bool uiFolder = widgets && layer < layerOrder.indexOf(QStringLiteral("main_window"));
        // E.g. core services give "core", core/ui gives "core widgets", and main_window gives
        // "main_window" with no suffix.
        return layerOrder.value(layer) + (uiFolder ? QStringLiteral(" widgets") : QString());
    }
};

// E.g. "core/ui/view.h" is core widgets, "engine/plugins/foo/a.h" the plug-in foo,
// "engine/plugins/a.h" the engine itself; a file directly under the root or under an unknown top
// folder has no unit.
std::optional<Unit> unitOf(const QString &relativePath)
{
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    if (parts.size() < 2)
        return std::nullopt;
    Unit unit;
    const QString &top = parts[0];
    if (top == QLatin1String("engine")) {
        if (parts.size() >= 4 && parts[1] == QLatin1String("plugins")) {
            unit.kind = UnitKind::Plugin;
            unit.plugin = parts[2];
        } else {
            unit.kind = UnitKind::Engine;
        }
        return unit;
    }
    if (top == QLatin1String("host")) {
        unit.kind = UnitKind::Host;
        return unit;
    }
    unit.layer = int(layerOrder.indexOf(top));
    if (unit.layer < 0)
        return std::nullopt;
    // The main window and the composition root are views through and through.
    unit.widgets = parts[1] == QLatin1String("ui") || top == QLatin1String("main_window") ||
                   top == QLatin1String("app");
    return unit;
}

bool exists(const QDir &root, const QString &relativePath)
{
    // Only files count; a folder of that name does not.
    return QFileInfo(root.filePath(relativePath)).isFile();
}

// The tree-relative path a quoted include names, or nothing when it cannot be placed. Generated
// headers ("core/l10n/app_localizations.h") count by the folder they name.
std::optional<QString> resolveQuoted(const QDir &root, const QString &includingFile,
                                     const QString &include)
{
    const QString besides =
        QDir::cleanPath(QFileInfo(includingFile).path() + QLatin1Char('/') + include);
    // Paths that leave the tree are never taken, whichever way they are looked up.
    if (!besides.startsWith(QLatin1String("../")) && exists(root, besides))
        return besides;
    const QString fromRoot = QDir::cleanPath(include);
    if (fromRoot.startsWith(QLatin1String("../")))
        return std::nullopt;
    // A path that maps to a unit counts even when the file is missing, which places generated
    // headers.
    if (exists(root, fromRoot) || unitOf(fromRoot))
        return fromRoot;
    // The engine's and the plug-ins' folders are include folders of their own.
    if (exists(root, QStringLiteral("engine/") + include))
        return QStringLiteral("engine/") + include;
    // E.g. a plug-in's "qe.h" is neither beside it nor a unit from the root, so it is found as
    // "engine/qe.h".
    const QDir plugins(root.filePath(QStringLiteral("engine/plugins")));
    // The first plug-in folder in the listing that holds the file wins.
    for (const QString &plugin : plugins.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString candidate = QStringLiteral("engine/plugins/") + plugin + QLatin1Char('/') + include;
        if (exists(root, candidate))
            return candidate;
    }
    return std::nullopt;
}

// Why an include from one unit to another breaks the layering; empty when it does not.
QString quotedViolation(const Unit &from, const Unit &to, const QString &target)
{
    if (from == to)
        return {};
    const bool qeHeader = target == QLatin1String("engine/qe.h");
    // Checked before the includer's kind, so only the host itself may include host files.
    if (to.kind == UnitKind::Host)
        return QStringLiteral("nothing includes the host");
    switch (from.kind) {
    case UnitKind::Host:
        return qeHeader ? QString() : QStringLiteral("the host includes only qe.h");
    case UnitKind::Engine:
        // Reached only for targets outside the engine, since same-unit includes returned above.
        return QStringLiteral("the engine includes only its own headers, not the ") + to.name();
    case UnitKind::Plugin:
        // The Windows forms of the plug-ins sit together and build on each plug-in's own code.
        if (qeHeader || (from.plugin == windowsPlugins && to.kind == UnitKind::Plugin))
            return {};
        return to.kind == UnitKind::Plugin
                   ? QStringLiteral("across to the sibling ") + to.name()
                   : QStringLiteral("a plug-in includes only its own headers and qe.h, not the ") +
                         to.name();
    case UnitKind::Layer:
        break;
    }
    // A layer may reach the engine or a plug-in only from app.
    if (to.kind != UnitKind::Layer) {
        if (from.layer == int(layerOrder.indexOf(QStringLiteral("app"))))
            return {};
        return QStringLiteral("up from ") + from.name() + QStringLiteral(" to the ") + to.name();
    }
    // A higher index is a higher layer: account (1) including workspace (2) goes up.
    if (to.layer > from.layer)
        return QStringLiteral("up from ") + from.name() + QStringLiteral(" to ") + to.name();
    // Equal or lower layers are allowed, except that services may reach no widgets; e.g. workspace
    // services including core/ui gives "the services of workspace include widgets (core widgets)".
    if (to.widgets && !from.widgets)
        return QStringLiteral("the services of ") + from.name() +
               QStringLiteral(" include widgets (") + to.name() + QLatin1Char(')');
    return {};
}

QString angleViolation(const Unit &from, const QString &include,
                       const QSet<QString> &widgetHeaders)
{
    // Only services and the host are checked; widgets, engine and plug-ins may include any system
    // header.
    const bool services = from.kind == UnitKind::Layer && !from.widgets;
    if (!services && from.kind != UnitKind::Host)
        return {};
    const QStringList parts = include.split(QLatin1Char('/'));
    static const QRegularExpression widgetModule(QStringLiteral("^Qt(Gui|Widgets|Svg)$"));
    // "QtWidgets/QLabel" matches by its module folder, a bare "QLabel" through widgetHeaders.
    const bool widgetHeader = (parts.size() > 1 && widgetModule.match(parts.first()).hasMatch()) ||
                              (parts.size() == 1 && widgetHeaders.contains(include));
    if (from.kind == UnitKind::Host)
        return include.startsWith(QLatin1Char('Q')) ? QStringLiteral("the host includes no Qt")
                                                    : QString();
    return widgetHeader ? QStringLiteral("the services of ") + from.name() +
                              QStringLiteral(" include a Qt Gui or Widgets header")
                        : QString();
}

} // namespace

QString IncludeViolation::describe() const
{
    // E.g. "account/x.cpp:7: workspace/y.h: up from account to workspace".
    return file + QLatin1Char(':') + QString::number(line) + QStringLiteral(": ") + include +
           QStringLiteral(": ") + reason;
}

QList<IncludeViolation> checkIncludeLayers(const QString &rootPath,
                                           const QSet<QString> &widgetHeaders)
{
    // Captures the bracket kind and the name; any line starting with #include matches whatever #if
    // surrounds it, while one behind // does not.
    static const QRegularExpression includeLine(
        QStringLiteral(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])"));
    const QDir root(rootPath);
    QList<IncludeViolation> violations;
    QStringList files;
    QDirIterator it(rootPath, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(root.relativeFilePath(it.next()));
    // Sorted so the report does not depend on the order of the directory walk.
    files.sort();
    for (const QString &file : std::as_const(files)) {
        const std::optional<Unit> from = unitOf(file);
        QFile source(root.filePath(file));
        if (!from || !source.open(QIODevice::ReadOnly)) {
            violations.append({file, 0, QString(),
                               from ? QStringLiteral("cannot be read")
                                    : QStringLiteral("lies outside the layers")});
            continue;
        }
        const QStringList lines = QString::fromUtf8(source.readAll()).split(QLatin1Char('\n'));
        for (qsizetype index = 0; index < lines.size(); ++index) {
            const QRegularExpressionMatch match = includeLine.match(lines[index]);
            if (!match.hasMatch())
                continue;
            const QString include = match.captured(2).trimmed();
            const int line = int(index + 1);
            QString reason;
            if (match.captured(1) == QLatin1String("<")) {
                reason = angleViolation(*from, include, widgetHeaders);
            } else if (include.endsWith(QLatin1String(".moc"))) {
                // .moc files are generated by moc for their own source and are not checked.
                continue;
            } else if (const auto target = resolveQuoted(root, file, include)) {
                const std::optional<Unit> to = unitOf(*target);
                // A resolved path may still fall outside every unit, e.g. a file directly under
                // the root.
                reason = to ? quotedViolation(*from, *to, *target)
                            : QStringLiteral("points outside the layers");
            } else {
                reason = QStringLiteral("cannot be placed in the tree");
            }
            if (!reason.isEmpty())
                violations.append({file, line, include, reason});
        }
    }
    return violations;
}

QSet<QString> headerNames(const QStringList &folders)
{
    QSet<QString> names;
    for (const QString &folder : folders) {
        const QDir dir(folder);
        // Only entries directly in each folder; a missing folder adds nothing, and repeated names
        // merge.
        for (const QString &name : dir.entryList(QDir::Files))
            names.insert(name);
    }
    return names;
}

} // namespace quorrel::test
