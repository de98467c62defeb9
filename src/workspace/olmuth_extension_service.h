#pragma once

#include "core/async/lifetime_guard.h"
#include "core/errors.h"

#include <QCoroTask>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorrel::core {
class Clock;
class Environment;
class FileSystem;
class HttpClient;
class PlatformPaths;
class ProcessRunner;
} // namespace quorrel::core

namespace quorrel::account {
class VscodePluginVersionCheckService;
}

namespace quorrel::workspace {

class CodeServerControllerPort;
class CodeServerDockerService;
class ExecutableResolver;
enum class ExecutableSearchRules;

// Compared without regard to case; the CLIs list it in lower case.
inline constexpr QLatin1String olmuthExtensionId{"brinmoor.olmuth"};

namespace olmuth_texts {
// A result line holding this reports a failure; any other line an editor that has the extension.
inline constexpr QStringView failedWord{u"fehlgeschlagen"};
inline constexpr QStringView noEditor{
    u"Kein unterstützter Editor (VS Code, Cursor, Antigravity, Code-Server) gefunden."};
inline constexpr QStringView removalPartial{
    u"Extension konnte nicht aus allen Editoren entfernt werden."};
inline constexpr QStringView removalNone{u"Extension konnte in keinem Editor entfernt werden."};
inline constexpr QStringView removalDone{u"Extension-Deinstallation abgeschlossen."};
} // namespace olmuth_texts

// "code", "cursor", "antigravity", "code-server", in this order.
QStringList olmuthExtensionEditors();
// Where a package shipped with the program may lie. Windows has none: a folder at the drive root
// can be made by any local user, and a package planted there would reach every editor.
QStringList defaultOlmuthPackagePaths(ExecutableSearchRules rules);

// The lookup of one editor's CLI under Windows rules, in order.
QStringList editorLookupNames(const QString &editor);
QStringList editorCliCandidates(const QString &lookupName, const core::Environment &environment);
// Lower wins; paths compared lower-cased with "/" read as "\".
int windowsExecutableScore(const QString &lookupName, const QString &path);
// Part by part from the left, a missing or unreadable part counting as 0: <0, 0, >0.
int compareExtensionVersions(const QString &left, const QString &right);
// The Docker form, a path ending in "/code-server" (either separator, any case), or the bare name.
bool isCodeServerCli(const QString &cli);

// The extension's state in one editor.
struct EditorExtensionStatus
{
    QString editor;
    bool cliFound = false;
    bool installed = false;
    std::optional<QString> cliPath;

    bool operator==(const EditorExtensionStatus &other) const = default;
};

// What an editor CLI printed, decoded, and how it ended.
struct EditorCommandResult
{
    qint64 exitCode = 0;
    QString standardOutput;
    QString standardError;
};

// What the version manifest says; texts trimmed, none when absent.
struct RemoteExtensionInstallInfo
{
    std::optional<QString> version;
    std::optional<QString> downloadUrl;
    std::optional<QString> sha256; // hex, lower case
};

// One inspection of all editors: each CLI resolved once and each list read once.
struct OlmuthExtensionInspection
{
    QList<EditorExtensionStatus> statuses;
    std::optional<QString> highestVersion;
};

// An editor command that passed its limit; the process tree was killed.
class EditorCommandTimeoutError final : public core::TimeoutError
{
public:
    explicit EditorCommandTimeoutError(std::chrono::milliseconds timeout);
    QString typeName() const override { return QStringLiteral("EditorCommandTimeoutError"); }
};

// The settings of one service instance.
struct OlmuthExtensionSettings
{
    QStringList editors = olmuthExtensionEditors();
    QString defaultPackageUrl;       // OLMUTH_VSCODE_VSIX_URL, may be empty
    QStringList localPackagePaths{}; // tried in order; see defaultOlmuthPackagePaths()
};

// Finds the CLIs of the VS Code family, tells per editor whether the platform's extension is
// there and in which version, installs, updates and removes it, and reports per editor.
//
//     const QStringList lines = co_await service.installInAvailableEditors({}, false, report);
//
// Editors are handled one after the other. code-server runs through its Docker image; its
// extensions go into the folder remote development shares with its instances. Manifest and
// package are fetched only over https (plain http only from the loopback host), with a size
// cap, and the package is checked against the manifest's SHA-256 when it names one. The
// collaborators must outlive the service; member tasks return early once the service is gone.
class OlmuthExtensionService final
{
public:
    using Report = std::function<void(const QString &)>;

    static constexpr std::chrono::seconds commandTimeLimit{15};
    static constexpr std::chrono::seconds installTimeLimit{60};
    static constexpr std::chrono::seconds codeServerInstallTimeLimit{180};
    static constexpr std::chrono::seconds uninstallTimeLimit{60};
    static constexpr std::chrono::seconds downloadTimeLimit{10};
    static constexpr qint64 maxPackageBytes = qint64(64) * 1024 * 1024;
    static constexpr qint64 maxManifestBytes = 64 * 1024;

    OlmuthExtensionService(ExecutableResolver &resolver, CodeServerDockerService &codeServer,
                           core::ProcessRunner &runner, core::FileSystem &fileSystem,
                           const core::Environment &environment, const core::PlatformPaths &paths,
                           core::Clock &clock, core::HttpClient &http,
                           account::VscodePluginVersionCheckService &versionCheck,
                           OlmuthExtensionSettings settings,
                           CodeServerControllerPort *codeServerController);
    ~OlmuthExtensionService();
    OlmuthExtensionService(const OlmuthExtensionService &) = delete;
    OlmuthExtensionService &operator=(const OlmuthExtensionService &) = delete;

    const OlmuthExtensionSettings &settings() const { return m_settings; }
    // A service with the same collaborators and settings for just these editors.
    std::unique_ptr<OlmuthExtensionService> forEditors(QStringList editors) const;
    account::VscodePluginVersionCheckService &versionCheck() const { return m_versionCheck; }

    // Installs or updates the extension in the editors (default: all of the service's), one
    // result line per editor whose CLI was found, none when no CLI was.
    QCoro::Task<QStringList> installInAvailableEditors(std::optional<QStringList> editors = {},
                                                       bool forceReinstall = false,
                                                       Report onProgress = {});
    // Removes it; one result line per editor whose CLI was found.
    QCoro::Task<QStringList> uninstallFromAvailableEditors(Report onMessage);
    QCoro::Task<QList<EditorExtensionStatus>> inspectEditorExtensionStatuses();
    QCoro::Task<std::optional<QString>> getHighestInstalledExtensionVersion();
    // Moves an extension of code-server installed before the shared folder existed into it.
    QCoro::Task<> migrateLegacyCodeServerExtensionIfNeeded();
    // The legacy move, then the statuses and the highest version, no command run twice.
    QCoro::Task<OlmuthExtensionInspection> inspect();

    // The CLI's path, the Docker form for code-server, or none.
    QCoro::Task<std::optional<QString>> resolveEditorCli(QString editor);
    QCoro::Task<bool> isExtensionInstalled(QString cli);
    QCoro::Task<std::optional<QString>> installedExtensionVersion(QString cli);
    // Throws EditorCommandTimeoutError past the limit, core::FormatError for output that is not
    // UTF-8, core::ProcessError when the CLI does not start and core::Error for an argument a
    // batch file's cmd.exe line cannot carry.
    QCoro::Task<EditorCommandResult> runEditorCommand(QString cli, QStringList arguments,
                                                      std::chrono::milliseconds timeout =
                                                          commandTimeLimit,
                                                      bool useSharedExtensionsDirectory = true);
    QCoro::Task<QString> uninstallForEditor(QString editor, QString cli);
    // None for any other status, body or failure.
    QCoro::Task<std::optional<RemoteExtensionInstallInfo>> fetchRemoteInstallInfo();

private:
    struct Memo;
    struct Target;

    QCoro::Task<std::optional<QString>> resolveCli(QString editor, std::shared_ptr<Memo> memo);
    QCoro::Task<std::optional<QString>> resolveCliByName(QString name);
    QCoro::Task<std::optional<QString>> resolveCommandPath(QString name);
    QCoro::Task<EditorCommandResult> runCached(QString cli, QStringList arguments,
                                               bool useShared, std::shared_ptr<Memo> memo);
    QCoro::Task<std::optional<QString>> readVersion(QString cli, bool useShared,
                                                    std::shared_ptr<Memo> memo);
    QCoro::Task<std::optional<QString>> versionOf(QString cli, std::shared_ptr<Memo> memo);
    QCoro::Task<bool> installedIn(QString cli, std::shared_ptr<Memo> memo);
    QCoro::Task<QList<EditorExtensionStatus>> statuses(std::shared_ptr<Memo> memo);
    QCoro::Task<std::optional<QString>> highestVersion(std::shared_ptr<Memo> memo);
    QCoro::Task<bool> migrateLegacy(std::shared_ptr<Memo> memo);
    QCoro::Task<QString> installForEditor(QString editor, QString cli, QString package);
    QCoro::Task<QString> downloadPackage(QString url, std::optional<QString> sha256);
    QCoro::Task<QByteArray> fetchCapped(QString url, qint64 maxBytes, QString failurePrefix);
    QStringList withSharedFolder(const QString &cli, QStringList arguments,
                                 bool useShared) const;

    ExecutableResolver &m_resolver;
    CodeServerDockerService &m_codeServer;
    core::ProcessRunner &m_runner;
    core::FileSystem &m_fileSystem;
    const core::Environment &m_environment;
    const core::PlatformPaths &m_paths;
    core::Clock &m_clock;
    core::HttpClient &m_http;
    account::VscodePluginVersionCheckService &m_versionCheck;
    OlmuthExtensionSettings m_settings;
    CodeServerControllerPort *m_codeServerController;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
