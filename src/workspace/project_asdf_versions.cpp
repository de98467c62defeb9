/*
 * Finds the asdf version pins of a cloned project and installs them with one bash script,
 * reporting progress step by step. readProjectAsdfToolVersions walks the project folder down to a
 * fixed depth, skips dependency and build folders, parses every .tool-versions file and removes
 * duplicate pins. installClonedProjectAsdfVersions turns the pins into pending progress steps and
 * builds a script from a fixed preamble, one install_asdf_version line per pin and an ending, then
 * runs it through the injected ScriptRunner. The script echoes marker lines that AsdfRun::onLine
 * parses to move each step on; once the script ends, steps still open take the exit code's
 * outcome.
 */
#include "project_asdf_versions.h"

#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/platform/file_system.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

// The single step shown while scanning; it is replaced by one step per pin once pins are found.
constexpr QStringView asdfToolsStepId = u"asdf-tools";
constexpr QStringView toolVersionsFileName = u".tool-versions";
// The project folder is depth 0; folders below this are not looked into.
constexpr int deepestScannedFolder = 6;
// Returned instead of the script's own code whenever the run counts as cancelled.
constexpr int cancelledExitCode = 130;
// The preamble exits with this code, after echoing ASDF_TOOL_MISSING, when asdf is not on PATH.
constexpr qint64 asdfMissingExitCode = 127;

// Folders that hold dependencies, build output or Git's own data, never a project's pins.
constexpr QStringView skippedFolderNames[] = {
    u".git", u"node_modules", u".dart_tool", u"build", u"vendor",
    u"Pods", u".gradle",      u"dist",       u"coverage",
};

// Pairs a plugin name with the repository argument handed to "asdf plugin add".
struct PluginRepository
{
    QStringView plugin;
    QStringView address;
};

// Plugins whose repository asdf gets by address; any other plugin is added by name, which
// relies on asdf's short-name index.
constexpr PluginRepository pluginRepositories[] = {
    {u"flutter", u"https://github.com/oae/asdf-flutter.git"},
    {u"golang", u"https://github.com/asdf-community/asdf-golang.git"},
    {u"java", u"https://github.com/halcyon/asdf-java.git"},
    {u"nodejs", u"https://github.com/asdf-vm/asdf-nodejs.git"},
    {u"php", u"https://github.com/asdf-community/asdf-php.git"},
    {u"python", u"https://github.com/asdf-community/asdf-python.git"},
    {u"ruby", u"https://github.com/asdf-vm/asdf-ruby.git"},
};

struct MarkerName
{
    QStringView text;
    AsdfInstallMarkerKind kind;
};

// parseAsdfInstallMarker compares the first |-separated field of a line exactly against these
// texts.
constexpr MarkerName markerNames[] = {
    {u"ASDF_TOOL_START", AsdfInstallMarkerKind::start},
    {u"ASDF_TOOL_ALREADY", AsdfInstallMarkerKind::already},
    {u"ASDF_TOOL_DONE", AsdfInstallMarkerKind::done},
    {u"ASDF_TOOL_FAIL", AsdfInstallMarkerKind::fail},
    {u"ASDF_TOOL_MISSING", AsdfInstallMarkerKind::missing},
};

// The parts before the per-version lines. The lock keeps installs of several sessions (or
// programs) apart: two compilers of one runtime at once exhaust memory and fight over asdf's
// download folder. Plugin additions and "asdf where" stay outside it; they are quick and asdf
// copes with them running side by side.
constexpr QStringView scriptPreamble = uR"bash(export ASDF_DATA_DIR="${ASDF_DATA_DIR:-$HOME/.asdf}"
export PATH="$ASDF_DATA_DIR/bin:$ASDF_DATA_DIR/shims:$HOME/go/bin:$PATH"

_zv_with_asdf_install_lock() {
  local lock_folder="${XDG_CACHE_HOME:-$HOME/.cache}/olmuth"
  mkdir -p "$lock_folder"
  if command -v flock >/dev/null 2>&1; then
    flock "$lock_folder/asdf-install.lock" "$@"
  else
    "$@"
  fi
}

command -v asdf >/dev/null 2>&1 || { echo "ASDF_TOOL_MISSING"; exit 127; }

_zv_asdf_has_plugin() {
  local name rest
  while read -r name rest; do
    # A plugin list written with Windows line ends still names the plugin.
    name="${name%$'\r'}"
    [ "$name" = "$1" ] && return 0
  done < <(asdf plugin list 2>/dev/null)
  return 1
}

install_asdf_version() {
  local plugin="$1" version="$2" repository="$3"
  echo "ASDF_TOOL_START|$plugin|$version"
  if ! _zv_asdf_has_plugin "$plugin"; then
    if [ -n "$repository" ]; then
      asdf plugin add "$plugin" "$repository"
    else
      asdf plugin add "$plugin"
    fi || { echo "ASDF_TOOL_FAIL|$plugin|$version"; return 1; }
  fi
  if asdf where "$plugin" "$version" >/dev/null 2>&1; then
    echo "ASDF_TOOL_ALREADY|$plugin|$version"
    return 0
  fi
  if _zv_with_asdf_install_lock asdf install "$plugin" "$version"; then
    echo "ASDF_TOOL_DONE|$plugin|$version"
    return 0
  fi
  echo "ASDF_TOOL_FAIL|$plugin|$version"
  return 1
}

failed=0
)bash";

// The reshim result is ignored, so the exit code carries only the failures gathered in failed.
constexpr QStringView scriptEnding = uR"bash(asdf reshim >/dev/null 2>&1 || true
exit "$failed"
)bash";

// Only ASCII letters, digits and . _ + : @ - pass, so a token can hold versions such as 3.12.1 or
// temurin-17 but no quote, space, slash or other shell character.
bool isSafeAsdfCharacter(QChar c)
{
    if (c.unicode() > 0x7f)
        return false;
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'.' || c == u'_' || c == u'+' || c == u':' || c == u'@' || c == u'-';
}

// Wraps text as one bash word: each ' becomes '\'' (close, escaped quote, reopen). Example: it's
// becomes 'it'\''s'.
QString singleQuoted(const QString &text)
{
    QString inner = text;
    inner.replace(u"'"_s, u"'\\''"_s);
    return u"'"_s + inner + u"'"_s;
}

// pendingVersionSteps and AsdfRun::mark must both build ids this way, since statuses are looked up
// by them. Example: nodejs 20.11.0 gives asdf:nodejs:20.11.0.
QString stepIdOf(const QString &tool, const QString &version)
{
    return u"asdf:"_s + tool + u":"_s + version;
}

QString lastPathSegment(const QString &path)
{
    // The later of the last backslash and the last slash wins, so both Windows and POSIX paths
    // work; with neither, the whole path is the name.
    const qsizetype separator =
        std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return separator < 0 ? path : path.mid(separator + 1);
}

bool isSkippedFolderName(const QString &name)
{
    // Compared case-sensitively, so a folder named Build or Vendor is still scanned.
    for (const QStringView skipped : skippedFolderNames) {
        if (name == skipped)
            return true;
    }
    return false;
}

// One folder's direct entries, links not followed; built outside the coroutines that await it.
core::WalkOptions directEntriesOnly()
{
    core::WalkOptions options;
    // Depth 1 lists only the folder's own entries; collectAsdfToolVersions descends by itself so
    // it can skip folders and count the depth.
    options.maximumDepth = 1;
    options.followLinks = false;
    return options;
}

// The pins of one ".tool-versions" file; none from a file that cannot be read or is no UTF-8
// text.
QList<AsdfToolVersion> readPinFile(const core::FileSystem &fileSystem, const QString &path)
{
    QByteArray content;
    try {
        content = fileSystem.readFile(path);
    } catch (...) {
        core::KxLogger::dropped(u"[Asdf] a .tool-versions file could not be read"_s);
        return {};
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(content);
    // A file with invalid UTF-8 is dropped whole instead of being parsed in part.
    if (decoder.hasError())
        return {};
    return parseAsdfToolVersionsFile(text);
}

void logUnlistedFolder()
{
    // An unreadable folder holds no pins we can use; what was found elsewhere stays.
    core::KxLogger::dropped(u"[Asdf] a folder of the project could not be listed"_s);
}

// A Windows exit code above the int range must not read as success.
int exitCodeAsInt(qint64 code)
{
    // Example: 4294967296 would turn into 0, a success, under a plain cast; here it gives 1.
    if (code >= std::numeric_limits<int>::min() && code <= std::numeric_limits<int>::max())
        return static_cast<int>(code);
    return 1;
}

void sendRunning(const AsdfStepCallbacks &callbacks, const QString &message)
{
    if (callbacks.sendRecord)
        callbacks.sendRecord(message, DeveloperToolInstallState::running);
}

// What the step and its line handler share; the runner calls the handler while the step awaits
// the script.
struct AsdfRun
{
    AsdfStepCallbacks callbacks;
    const core::AppLocalizations *texts = nullptr;
    // The latest status per step id, seeded as pending before the script runs, so that afterwards
    // only steps that no marker settled are changed.
    QHash<QString, InstallProgressStepStatus> statuses;
    // Set when the script echoed its missing marker, so a final exit code of 127 does not report
    // the missing asdf a second time.
    bool missingSeen = false;

    // Without a shouldCancel callback the run never counts as cancelled.
    bool cancelled() const { return callbacks.shouldCancel && callbacks.shouldCancel(); }

    void emitRunning(const QString &message) const { sendRunning(callbacks, message); }

    void setStep(const QString &id, InstallProgressStepStatus status) const
    {
        if (callbacks.setStep)
            callbacks.setStep(id, status);
    }

    void mark(const std::optional<QString> &plugin, const std::optional<QString> &version,
              InstallProgressStepStatus status)
    {
        // Only the missing marker comes without plugin and version; it changes no step.
        if (!plugin || !version)
            return;
        const QString id = stepIdOf(*plugin, *version);
        statuses.insert(id, status);
        setStep(id, status);
    }

    void onLine(const QString &line)
    {
        const QString trimmed = line.trimmed();
        // Once cancelled, lines are dropped and nothing more reaches the callbacks; blank lines
        // are never reported.
        if (cancelled() || trimmed.isEmpty())
            return;
        const std::optional<AsdfInstallMarker> marker = parseAsdfInstallMarker(trimmed);
        // A line that is not a marker, such as asdf's own output, is passed on trimmed as it is.
        // texts must be set before the first line arrives.
        QString message = trimmed;
        if (marker) {
            const QString plugin = marker->plugin.value_or(QString());
            const QString version = marker->version.value_or(QString());
            switch (marker->kind) {
            case AsdfInstallMarkerKind::start:
                mark(marker->plugin, marker->version, InstallProgressStepStatus::running);
                message = texts->local_clone_asdf_installing(plugin, version);
                break;
            case AsdfInstallMarkerKind::already:
                mark(marker->plugin, marker->version, InstallProgressStepStatus::done);
                message = texts->local_clone_asdf_already(plugin, version);
                break;
            case AsdfInstallMarkerKind::done:
                mark(marker->plugin, marker->version, InstallProgressStepStatus::done);
                message = texts->local_clone_asdf_done(plugin, version);
                break;
            case AsdfInstallMarkerKind::fail:
                mark(marker->plugin, marker->version, InstallProgressStepStatus::failed);
                message = texts->local_clone_asdf_failed(plugin, version);
                break;
            case AsdfInstallMarkerKind::missing:
                missingSeen = true;
                message = texts->local_clone_asdf_missing();
                break;
            }
        }
        emitRunning(message);
    }
};

// Each pin becomes a pending step with the id its markers will name, labelled as tool and version.
QList<InstallProgressStep> pendingVersionSteps(const QList<AsdfToolVersion> &versions)
{
    QList<InstallProgressStep> steps;
    steps.reserve(versions.size());
    for (const AsdfToolVersion &pinned : versions) {
        steps.append(InstallProgressStep{stepIdOf(pinned.tool, pinned.version),
                                         pinned.tool + u" "_s + pinned.version,
                                         InstallProgressStepStatus::pending});
    }
    return steps;
}

} // namespace

// Gives the Type.value text of a kind; a value outside the enumerators gives an empty string.
QString markerKindText(AsdfInstallMarkerKind kind)
{
    switch (kind) {
    case AsdfInstallMarkerKind::start:
        return u"AsdfInstallMarkerKind.start"_s;
    case AsdfInstallMarkerKind::already:
        return u"AsdfInstallMarkerKind.already"_s;
    case AsdfInstallMarkerKind::done:
        return u"AsdfInstallMarkerKind.done"_s;
    case AsdfInstallMarkerKind::fail:
        return u"AsdfInstallMarkerKind.fail"_s;
    case AsdfInstallMarkerKind::missing:
        return u"AsdfInstallMarkerKind.missing"_s;
    }
    return {};
}

bool isSafeAsdfToken(const QString &text)
{
    // A leading dash is refused, so a pin cannot reach asdf as an option.
    if (text.isEmpty() || text.front() == u'-')
        return false;
    for (const QChar c : text) {
        if (!isSafeAsdfCharacter(c))
            return false;
    }
    return true;
}

QList<AsdfToolVersion> parseAsdfToolVersionsFile(const QString &text)
{
    // static, so the expression is compiled only once.
    static const QRegularExpression whiteSpace(u"\\s+"_s);
    QList<AsdfToolVersion> versions;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &rawLine : lines) {
        QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // An inline comment needs whitespace before #; a # inside a token, as in a#b, is left to
        // the token check.
        const qsizetype comment = line.indexOf(u" #"_s);
        if (comment >= 0)
            line = line.left(comment).trimmed();
        const QStringList parts = line.split(whiteSpace, Qt::SkipEmptyParts);
        // A line needs a tool and at least one version; a tool name with an unsafe character drops
        // the whole line.
        if (parts.size() < 2 || !isSafeAsdfToken(parts.first()))
            continue;
        // Every further field is another version of the same tool, so "python 3.12.1 3.11.8"
        // yields two pins. The first field that starts with # or fails the check ends the line,
        // and the versions before it are kept.
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString &part = parts.at(i);
            if (part.startsWith(QLatin1Char('#')) || !isSafeAsdfToken(part))
                break;
            versions.append(AsdfToolVersion{parts.first(), part});
        }
    }
    return versions;
}

QList<AsdfToolVersion> dedupeAsdfToolVersions(const QList<AsdfToolVersion> &versions)
{
    QList<AsdfToolVersion> unique;
    QSet<QString> seen;
    for (const AsdfToolVersion &pinned : versions) {
        // A newline separates the two parts of the key; tokens that passed isSafeAsdfToken hold
        // none, so two different pairs cannot form the same key.
        const QString key = pinned.tool + u"\n"_s + pinned.version;
        // The first occurrence is kept, so the order of the input stays.
        if (seen.contains(key))
            continue;
        seen.insert(key);
        unique.append(pinned);
    }
    return unique;
}

std::optional<QString> asdfPluginRepository(const QString &plugin)
{
    // Exact, case-sensitive match; with no entry the script adds the plugin by its short name.
    for (const PluginRepository &entry : pluginRepositories) {
        if (plugin == entry.plugin)
            return entry.address.toString();
    }
    return std::nullopt;
}

QString asdfProjectVersionsScript(const QList<AsdfToolVersion> &versions)
{
    QString script = scriptPreamble.toString();
    for (const AsdfToolVersion &pinned : versions) {
        // "|| failed=1" records a failure without stopping the script, so one failing version does
        // not keep the others from installing. A plugin with no repository gets an empty quoted
        // argument, which the script's -n test reads as absent. Example: nodejs 20.11.0 gives
        // install_asdf_version 'nodejs' '20.11.0' followed by its quoted repository and "||
        // failed=1".
        script += u"install_asdf_version "_s + singleQuoted(pinned.tool) + u" "_s +
                  singleQuoted(pinned.version) + u" "_s +
                  singleQuoted(asdfPluginRepository(pinned.tool).value_or(QString())) +
                  u" || failed=1\n"_s;
    }
    script += scriptEnding;
    return script;
}

std::optional<AsdfInstallMarker> parseAsdfInstallMarker(const QString &line)
{
    if (!line.startsWith(u"ASDF_TOOL_"_s))
        return std::nullopt;
    const QStringList parts = line.split(QLatin1Char('|'));
    std::optional<AsdfInstallMarkerKind> kind;
    for (const MarkerName &name : markerNames) {
        if (parts.first() == name.text)
            kind = name.kind;
    }
    if (!kind)
        return std::nullopt;
    // The missing marker carries no fields, so it is accepted whatever follows it.
    if (*kind == AsdfInstallMarkerKind::missing)
        return AsdfInstallMarker{AsdfInstallMarkerKind::missing, std::nullopt, std::nullopt};
    // The other markers need a plugin and a version that pass the same token check as the pins;
    // fields after the third are ignored. Example: ASDF_TOOL_DONE|nodejs|20.11.0 gives kind done
    // with nodejs and 20.11.0.
    if (parts.size() < 3 || !isSafeAsdfToken(parts.at(1)) || !isSafeAsdfToken(parts.at(2)))
        return std::nullopt;
    return AsdfInstallMarker{*kind, parts.at(1), parts.at(2)};
}

ProjectAsdfVersions::ProjectAsdfVersions(const core::FileSystem &fileSystem, ScriptRunner runScript)
    : m_fileSystem(fileSystem)
    , m_runScript(std::move(runScript))
{}

QCoro::Task<int>
ProjectAsdfVersions::installClonedProjectAsdfVersions(AsdfStepCallbacks callbacks,
                                                      QString projectFolder,
                                                      const core::AppLocalizations &texts)
{
    const auto alive = m_lifetime.token();
    // The run is shared with the line callback, so the handler's state stays valid for as long as
    // either of them holds it.
    const auto run = std::make_shared<AsdfRun>();
    run->callbacks = std::move(callbacks);
    run->texts = &texts;
    const QString toolsStep = asdfToolsStepId.toString();

    run->setStep(toolsStep, InstallProgressStepStatus::running);
    run->emitRunning(texts.local_clone_asdf_scanning());

    auto reading = readProjectAsdfToolVersions(projectFolder);
    const QList<AsdfToolVersion> versions = co_await std::move(reading);
    // Ends the task with an exception if this object was destroyed during the scan.
    alive.throwIfGone();
    if (run->cancelled())
        co_return cancelledExitCode;

    // No pins: the scanning step is marked skipped and 0 is returned without running a script.
    if (versions.isEmpty()) {
        run->setStep(toolsStep, InstallProgressStepStatus::skipped);
        run->emitRunning(texts.local_clone_asdf_none());
        co_return 0;
    }

    const QList<InstallProgressStep> steps = pendingVersionSteps(versions);
    // The scanning step is swapped for the per-pin steps; seeding them as pending lets the end of
    // this method settle pins the script never reported.
    if (run->callbacks.replaceStep)
        run->callbacks.replaceStep(toolsStep, steps);
    for (const InstallProgressStep &step : steps)
        run->statuses.insert(step.id, InstallProgressStepStatus::pending);

    const QString script = asdfProjectVersionsScript(versions);
    const LineCallback onLine = [run](const QString &line) { run->onLine(line); };
    const ProcessCallback onProcess = run->callbacks.onProcessStarted;
    auto running = m_runScript(script, onLine, onProcess);
    const qint64 exitCode = co_await std::move(running);
    // Nothing below touches the object: the record lives in the run.
    if (run->cancelled())
        co_return cancelledExitCode;

    // When asdf is missing, the script's marker normally already gave this message; it is sent
    // here only if that line never came.
    if (exitCode == asdfMissingExitCode && !run->missingSeen)
        run->emitRunning(texts.local_clone_asdf_missing());
    const InstallProgressStepStatus outcome =
        exitCode == 0 ? InstallProgressStepStatus::done : InstallProgressStepStatus::failed;
    // Steps a marker already settled keep their status; only pending or running ones take done on
    // exit code 0 and failed otherwise. Example: the script exits with 1 after nodejs reported
    // done and python only started, so nodejs stays done and python becomes failed.
    for (const AsdfToolVersion &pinned : versions) {
        const QString id = stepIdOf(pinned.tool, pinned.version);
        const InstallProgressStepStatus status =
            run->statuses.value(id, InstallProgressStepStatus::pending);
        if (status == InstallProgressStepStatus::pending ||
            status == InstallProgressStepStatus::running)
            run->mark(pinned.tool, pinned.version, outcome);
    }
    co_return exitCodeAsInt(exitCode);
}

QCoro::Task<QList<AsdfToolVersion>>
ProjectAsdfVersions::readProjectAsdfToolVersions(QString projectFolder)
{
    const auto alive = m_lifetime.token();
    QList<AsdfToolVersion> found;
    // A project folder that does not exist yields no pins instead of an error.
    if (!m_fileSystem.exists(projectFolder))
        co_return found;
    // found is filled in place across the recursion, and duplicates from different files are
    // removed once at the end.
    auto collecting = collectAsdfToolVersions(projectFolder, 0, found);
    co_await std::move(collecting);
    alive.throwIfGone();
    co_return dedupeAsdfToolVersions(found);
}

QCoro::Task<> ProjectAsdfVersions::collectAsdfToolVersions(QString folder, int depth,
                                                           QList<AsdfToolVersion> &found)
{
    const auto alive = m_lifetime.token();
    // The project folder is depth 0, so folders down to six levels below it are read and deeper
    // ones are not.
    if (depth > deepestScannedFolder)
        co_return;
    core::FolderWalk listing;
    bool listed = true;
    try {
        const core::WalkOptions options = directEntriesOnly();
        auto walking = m_fileSystem.walk(folder, options);
        listing = co_await std::move(walking);
    } catch (...) {
        logUnlistedFolder();
        listed = false;
    }
    // alive is checked after the await, so nothing uses m_fileSystem once the object is gone.
    if (!alive || !listed)
        co_return;

    for (const core::WalkEntry &entry : std::as_const(listing.entries)) {
        const QString name = lastPathSegment(entry.path);
        if (entry.kind == core::FileKind::Directory) {
            if (isSkippedFolderName(name))
                continue;
            // Subfolders are scanned one at a time, depth first, so found follows the order in
            // which the entries are listed.
            auto below = collectAsdfToolVersions(entry.path, depth + 1, found);
            co_await std::move(below);
            if (!alive)
                co_return;
        } else if (entry.kind == core::FileKind::File && name == toolVersionsFileName) {
            found.append(readPinFile(m_fileSystem, entry.path));
        }
    }
}

} // namespace quorrel::workspace
