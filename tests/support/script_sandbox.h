#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class QProcess;
class QProcessEnvironment;

namespace quorrel::test {

// What one run of a script in the sandbox gave.
struct ScriptRun
{
    bool finished = false; // false when the time limit ended it
    int exitCode = -1;
    QString output; // standard output and standard error, merged, in the order written

    QStringList lines() const;
};

// A folder in which install scripts run with the real bash as they would in Git Bash: HOME,
// USERPROFILE, LOCALAPPDATA and APPDATA point into it, no login profile or rc file is read, and
// PATH holds only a folder of stub commands followed by a folder of chosen real tools (coreutils,
// grep, sed, find, unzip, sha256sum, ...), so nothing of the host (a real java, curl or a
// network) leaks in. Every stub logs its arguments; calls() reads them back.
//
//     ScriptSandbox sandbox;
//     sandbox.addUname(u"x86_64"_s);
//     sandbox.serveUrl(u"https://example.test/tool.zip"_s, archive);
//     const ScriptRun run = sandbox.run(script);
class ScriptSandbox
{
public:
    ScriptSandbox();
    ScriptSandbox(const ScriptSandbox &) = delete;
    ScriptSandbox &operator=(const ScriptSandbox &) = delete;

    bool isValid() const;
    QString root() const;
    QString home() const;         // HOME
    QString userProfile() const;  // USERPROFILE
    QString localAppData() const; // LOCALAPPDATA
    QString appData() const;      // APPDATA
    QString temporaryFolder() const; // TMPDIR, where mktemp creates its files

    // Variables for the next runs beside the sandbox's own; an unset one is removed.
    void setEnvironment(const QString &name, const QString &value);
    void unsetEnvironment(const QString &name);

    // A stub command: logs its arguments, then runs the bash body with them.
    void addStub(const QString &name, const QString &body);
    // A stub that prints the output and ends with the exit code.
    void addLoggingStub(const QString &name, const QByteArray &output = {}, int exitCode = 0);
    // Each call's arguments, in call order; empty when the stub never ran.
    QList<QStringList> calls(const QString &name) const;

    // curl answers from fixtures by address: the content into -o's file (or standard output),
    // or the exit code. Any other address fails with 6, as an unknown host.
    void addCurl();
    void serveUrl(const QString &url, const QByteArray &content);
    void failUrl(const QString &url, int exitCode);

    // powershell.exe records its environment for each call. GetEnvironmentVariable and
    // SetEnvironmentVariable with the names and values in QUORREL_ENV_NAME and QUORREL_ENV_VALUE
    // read and write a user-scope store; any other command prints the answer.
    void addPowerShell();
    void setPowerShellAnswer(const QByteArray &output, int exitCode = 0);
    void setUserEnvironment(const QString &name, const QString &value);
    std::optional<QString> userEnvironment(const QString &name) const;
    QList<QMap<QString, QString>> powerShellEnvironments() const;

    // cygpath -u / -w: "C:\x" and "/c/x" turned into each other, other paths' slashes swapped.
    void addCygpath();
    // uname -m gives the machine, -s the kernel (Git Bash's by default).
    void addUname(const QString &machine, const QString &kernel = QStringLiteral("MINGW64_NT-10.0"));
    // mv fails, as for a locked file, when its source ends with the suffix.
    void failMovesFrom(const QString &suffix);
    // Takes one of the chosen real tools away, as on a Git Bash that lacks it.
    void removeTool(const QString &name);

    // Files below the sandbox; relative paths are taken from its root.
    QString path(const QString &relative) const;
    void writeFile(const QString &path, const QByteArray &content, bool executable = false);
    // A bash script that logs its arguments under the name and runs the body.
    void writeExecutable(const QString &path, const QString &logName, const QString &body = {});
    // The text of such a script, e.g. to be served as a download.
    QByteArray stubScript(const QString &logName, const QString &body = {}) const;
    QByteArray readFile(const QString &path) const;
    bool exists(const QString &path) const;
    // A zip archive of the files (relative path to content; all executable) made by the real zip.
    QByteArray zipArchive(const QMap<QString, QByteArray> &files) const;

    // Runs the script with the real bash and waits at most the time limit.
    ScriptRun run(const QString &script, int timeLimitMilliseconds = 60000) const;
    // Starts every script at once (each from a file of its own) and waits at most the time
    // limit for all of them together; results in the order of the scripts.
    QList<ScriptRun> runTogether(const QStringList &scripts,
                                 int timeLimitMilliseconds = 60000) const;
    // The whole environment the runs get, for programs that start scripts by themselves.
    QMap<QString, QString> runEnvironment() const;

private:
    QString stubHeader(const QString &logName) const;
    void linkTool(const QString &name);
    QProcessEnvironment processEnvironment() const;
    std::unique_ptr<QProcess> start(const QString &script, const QString &fileName) const;

    QTemporaryDir m_root;
    QString m_bash;
    QMap<QString, std::optional<QString>> m_environment;
    int m_fixtures = 0;
};

// A fake asdf in `<data folder>/bin`, the data folder being what the scripts get as
// ASDF_DATA_DIR. It keeps its plugins and installed versions below the data folder, logs its
// calls as "asdf" (ScriptSandbox::calls), and brackets each `asdf install` with "start <plugin>
// <version>" and "end <plugin> <version>" lines in an install log, around a sleep of its own.
//
//     FakeAsdf asdf(sandbox, sandbox.path(u"asdf"_s));
//     asdf.failInstall(u"ruby"_s, u"3.3.0"_s);
//     sandbox.setEnvironment(u"ASDF_DATA_DIR"_s, asdf.dataFolder());
class FakeAsdf
{
public:
    FakeAsdf(ScriptSandbox &sandbox, const QString &dataFolder);

    QString dataFolder() const { return m_dataFolder; }
    // A plugin that `asdf plugin list` names from the start.
    void addPlugin(const QString &plugin);
    // A version that `asdf where` finds from the start.
    void addInstalled(const QString &plugin, const QString &version);
    void failPluginAdd(const QString &plugin);
    void failInstall(const QString &plugin, const QString &version);
    // `asdf plugin list` ends with 1 and names nothing.
    void failPluginList();
    // How long each `asdf install` takes (0 at first), e.g. "0.3".
    void setInstallSeconds(const QString &seconds);

    // The plugins listed after the runs, one a line as `asdf plugin list` prints them.
    QStringList plugins() const;
    // The install log's lines, in the order written.
    QStringList installEvents() const;

private:
    QString state(const QString &relative) const;

    ScriptSandbox &m_sandbox;
    QString m_dataFolder;
};

} // namespace quorrel::test
