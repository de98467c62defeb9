/*
 * Builds a folder tree under a QTemporaryDir in which bash scripts run with a fixed environment,
 * fake home and profile folders, and a PATH of a stubs folder ahead of a tools folder of links to
 * chosen host programs. Stub commands are bash scripts made of a shared argument-logging header
 * plus a body whose placeholders are replaced with sandbox paths. The stubs keep their state in
 * plain files that the test side writes before a run and reads back afterwards. A run writes the
 * script to a file, starts bash with the sandbox environment and merged output, and waits up to a
 * time limit. FakeAsdf uses the same file helpers to place a stateful asdf stub in a chosen data
 * folder.
 */
#include "support/script_sandbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace quorrel::test {

namespace {

// The real tools the scripts may use; everything else on the host stays out of reach.
const char *const realTools[] = {
    "bash", "sh", "env", "cat", "cp", "mv", "rm", "mkdir", "rmdir", "mktemp", "ls", "find",
    "grep", "sed", "tr", "head", "tail", "cut", "dirname", "basename", "sha256sum", "unzip",
    "chmod", "touch", "sort", "wc", "id", "getent", "printenv", "true", "false", "tee", "xargs",
    "readlink", "stat", "awk", "sleep", "cmp", "diff", "date", "uniq", "flock",
};

// Arguments are written separated by the unit separator, one call a line.
const char *const logArguments = R"bash(
{ for __argument in "$@"; do printf '%s\037' "$__argument"; done; printf '\n'; } >> "__LOG__"
)bash";

// Arguments are read as curl takes them. -o takes the next word as the output file, --proto and
// --proto-redir drop their value, other options are dropped, and the last bare word is the URL.
// Table lines are url, code and file separated by tabs, and the first matching line wins.
const char *const curlBody = R"bash(
out=""
url=""
while [ $# -gt 0 ]; do
  case "$1" in
    -o) out="$2"; shift 2 ;;
    --proto|--proto-redir) shift 2 ;;
    -*) shift ;;
    *) url="$1"; shift ;;
  esac
done
while IFS=$'\t' read -r fixture_url fixture_code fixture_file; do
  if [ "$fixture_url" = "$url" ]; then
    if [ "$fixture_code" != 0 ]; then
      echo "curl: ($fixture_code) failed" >&2
      exit "$fixture_code"
    fi
    if [ -n "$out" ]; then
      # As on Windows, where any downloaded .exe runs.
      cat "$fixture_file" > "$out" && chmod +x "$out"
    else
      cat "$fixture_file"
    fi
    exit 0
  fi
done < "__TABLE__"
echo "curl: (6) Could not resolve host: $url" >&2
exit 6
)bash";

// A call counter kept in a file names each environment dump env.1, env.2 and so on. env -0 ends
// each entry with NUL. Only the last argument is matched as the command text.
const char *const powerShellBody = R"bash(
count_file="__STATE__/count"
count=$(( $(cat "$count_file" 2>/dev/null || echo 0) + 1 ))
echo "$count" > "$count_file"
env -0 > "__STATE__/env.$count"
command_text="${*: -1}"
case "$command_text" in
  *GetEnvironmentVariable*)
    if [ -f "__STATE__/user/$QUORREL_ENV_NAME" ]; then
      cat "__STATE__/user/$QUORREL_ENV_NAME"
      printf '\r\n'
    fi
    ;;
  *SetEnvironmentVariable*)
    mkdir -p "__STATE__/user"
    printf '%s' "$QUORREL_ENV_VALUE" > "__STATE__/user/$QUORREL_ENV_NAME"
    ;;
  *)
    if [ -f "__STATE__/answer" ]; then
      cat "__STATE__/answer"
    fi
    exit "$(cat "__STATE__/answer.code" 2>/dev/null || echo 0)"
    ;;
esac
)bash";

// With -w, /c/Users/x becomes C:\Users\x. With the default -u, C:\Users\x has its backslashes
// swapped to C:/Users/x and then becomes /c/Users/x. -m is taken as the mode but handled like -u.
const char *const cygpathBody = R"bash(
mode=-u
paths=()
for argument in "$@"; do
  case "$argument" in
    -u|-w|-m) mode="$argument" ;;
    -*) ;;
    *) paths+=("$argument") ;;
  esac
done
if [ ${#paths[@]} -eq 0 ]; then
  echo "cygpath: no path given" >&2
  exit 1
fi
for p in "${paths[@]}"; do
  if [ -z "$p" ]; then
    echo "cygpath: can't convert empty path" >&2
    exit 1
  fi
  if [ "$mode" = -w ]; then
    case "$p" in
      /[a-zA-Z]/*|/[a-zA-Z]) drive="${p:1:1}"; p="${drive^^}:${p:2}" ;;
    esac
    printf '%s\n' "${p//\//\\}"
  else
    p="${p//\\//}"
    case "$p" in
      [A-Za-z]:*) drive="${p:0:1}"; p="/${drive,,}${p:2}" ;;
    esac
    printf '%s\n' "$p"
  fi
done
)bash";

// "plugin list" and "plugin add" are matched on two words before the one-word commands. install
// logs start, sleeps for install-seconds (0 when that file is missing), and logs end on failure
// too, so every start line gets its end line.
const char *const fakeAsdfBody = R"bash(
state="__STATE__"
case "${1:-} ${2:-}" in
  "plugin list")
    [ -e "$state/fail-plugin-list" ] && { echo "asdf: plugin list failed" >&2; exit 1; }
    [ -f "$state/plugins" ] && cat "$state/plugins"
    exit 0
    ;;
  "plugin add")
    [ -e "$state/fail-plugin-add/$3" ] && { echo "asdf: unable to add plugin $3" >&2; exit 1; }
    printf '%s\n' "$3" >> "$state/plugins"
    exit 0
    ;;
esac
case "${1:-}" in
  where)
    if [ -d "$state/installs/$2/$3" ]; then
      printf '%s\n' "$state/installs/$2/$3"
      exit 0
    fi
    echo "Version not installed" >&2
    exit 1
    ;;
  install)
    printf 'start %s %s\n' "$2" "$3" >> "$state/installs.log"
    sleep "$(cat "$state/install-seconds" 2>/dev/null || echo 0)"
    if [ -e "$state/fail-install/$2/$3" ]; then
      printf 'end %s %s\n' "$2" "$3" >> "$state/installs.log"
      echo "asdf: building $2 $3 failed" >&2
      exit 1
    fi
    mkdir -p "$state/installs/$2/$3"
    printf 'end %s %s\n' "$2" "$3" >> "$state/installs.log"
    echo "fake asdf installed $2 $3"
    exit 0
    ;;
  reshim)
    exit 0
    ;;
esac
echo "asdf: unknown command: $*" >&2
exit 2
)bash";

// -m prints the machine, and any other argument or none prints the kernel.
const char *const unameBody = R"bash(
case "${1:-}" in
  -m) echo "__MACHINE__" ;;
  *) echo "__KERNEL__" ;;
esac
)bash";

// Only the first non-option argument is taken as the source. A source ending with the suffix fails
// with 1, and any other call execs the real mv with all its arguments.
const char *const mvBody = R"bash(
for argument in "$@"; do
  case "$argument" in
    -*) ;;
    *) source_path="$argument"; break ;;
  esac
done
case "${source_path:-}" in
  *"__SUFFIX__")
    echo "mv: cannot move '$source_path': Device or resource busy" >&2
    exit 1
    ;;
esac
exec "__REAL_MV__" "$@"
)bash";

} // namespace

// Drops one empty last part, so output ending in a line feed gives no empty last line, and empty
// output gives an empty list.
QStringList ScriptRun::lines() const
{
    QStringList result = output.split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

ScriptSandbox::ScriptSandbox()
{
    m_bash = QStandardPaths::findExecutable(u"bash"_s);
    // Without a temporary folder nothing is created, and isValid then answers false.
    if (!m_root.isValid())
        return;
    for (const char *folder : {"home", "profile", "profile/AppData/Local",
                               "profile/AppData/Roaming", "stubs", "tools", "tmp", "logs",
                               "fixtures", "powershell"})
        QDir(m_root.path()).mkpath(QString::fromLatin1(folder));
    // A tool the host lacks is left out, as linkTool links only what findExecutable finds.
    for (const char *tool : realTools)
        linkTool(QString::fromLatin1(tool));
    // The table exists from the start, so the curl stub can read it before any URL is served.
    writeFile(path(u"fixtures/curl.table"_s), {});
}

bool ScriptSandbox::isValid() const
{
    return m_root.isValid() && !m_bash.isEmpty();
}

QString ScriptSandbox::root() const
{
    return m_root.path();
}

QString ScriptSandbox::home() const
{
    return path(u"home"_s);
}

QString ScriptSandbox::userProfile() const
{
    return path(u"profile"_s);
}

QString ScriptSandbox::localAppData() const
{
    return path(u"profile/AppData/Local"_s);
}

QString ScriptSandbox::appData() const
{
    return path(u"profile/AppData/Roaming"_s);
}

QString ScriptSandbox::temporaryFolder() const
{
    return path(u"tmp"_s);
}

void ScriptSandbox::setEnvironment(const QString &name, const QString &value)
{
    m_environment[name] = value;
}

void ScriptSandbox::unsetEnvironment(const QString &name)
{
    // nullopt is stored rather than the key erased, so processEnvironment also removes variables
    // the sandbox sets itself, such as HOME.
    m_environment[name] = std::nullopt;
}

QString ScriptSandbox::stubHeader(const QString &logName) const
{
    // The shebang uses the absolute bash path found at construction, so stubs do not look bash up
    // on PATH.
    QString header = u"#!"_s + m_bash + u"\n"_s + QString::fromUtf8(logArguments).trimmed();
    header.replace(u"__LOG__"_s, path(u"logs/"_s + logName + u".calls"_s));
    return header + u"\n"_s;
}

void ScriptSandbox::addStub(const QString &name, const QString &body)
{
    writeFile(path(u"stubs/"_s + name), (stubHeader(name) + body).toUtf8(), true);
}

void ScriptSandbox::addLoggingStub(const QString &name, const QByteArray &output, int exitCode)
{
    const QString fixture = path(u"fixtures/"_s + name + u".out"_s);
    writeFile(fixture, output);
    // Single quotes keep a fixture path with spaces as one word in the generated script.
    addStub(name, u"cat '"_s + fixture + u"'\nexit "_s + QString::number(exitCode) + u"\n"_s);
}

QList<QStringList> ScriptSandbox::calls(const QString &name) const
{
    QList<QStringList> result;
    const QString log = path(u"logs/"_s + name + u".calls"_s);
    if (!exists(log))
        return result;
    const QString text = QString::fromUtf8(readFile(log));
    QStringList lines = text.split(QLatin1Char('\n'));
    lines.removeLast(); // the text ends with a line feed
    for (const QString &line : std::as_const(lines)) {
        // 0x1f is the separator the header writes after each argument. A call with arguments -o
        // and f logs -o, separator, f, separator, which splits into -o, f and an empty part. A
        // call with no arguments logs an empty line and yields an empty list.
        QStringList arguments = line.split(QChar(0x1f));
        arguments.removeLast(); // every argument ends with the separator
        result << arguments;
    }
    return result;
}

void ScriptSandbox::addCurl()
{
    QString body = QString::fromUtf8(curlBody);
    body.replace(u"__TABLE__"_s, path(u"fixtures/curl.table"_s));
    addStub(u"curl"_s, body);
}

void ScriptSandbox::serveUrl(const QString &url, const QByteArray &content)
{
    // Each served URL gets its own numbered fixture file, so later fixtures never overwrite
    // earlier content.
    const QString fixture = path(u"fixtures/download."_s + QString::number(++m_fixtures));
    writeFile(fixture, content);
    QFile table(path(u"fixtures/curl.table"_s));
    // Lines are appended, so a URL served again adds a line the stub never reaches, because it
    // stops at the first match.
    if (table.open(QIODevice::Append))
        table.write((url + u"\t0\t"_s + fixture + u"\n"_s).toUtf8());
}

void ScriptSandbox::failUrl(const QString &url, int exitCode)
{
    QFile table(path(u"fixtures/curl.table"_s));
    if (table.open(QIODevice::Append))
        table.write((url + u"\t"_s + QString::number(exitCode) + u"\t-\n"_s).toUtf8());
}

void ScriptSandbox::addPowerShell()
{
    QString body = QString::fromUtf8(powerShellBody);
    body.replace(u"__STATE__"_s, path(u"powershell"_s));
    addStub(u"powershell.exe"_s, body);
}

void ScriptSandbox::setPowerShellAnswer(const QByteArray &output, int exitCode)
{
    writeFile(path(u"powershell/answer"_s), output);
    // The code has its own file, and the stub exits with 0 when that file is missing.
    writeFile(path(u"powershell/answer.code"_s), QByteArray::number(exitCode));
}

void ScriptSandbox::setUserEnvironment(const QString &name, const QString &value)
{
    // This is the same file the stub's SetEnvironmentVariable writes, so a test can preset the
    // user scope or read it back.
    writeFile(path(u"powershell/user/"_s + name), value.toUtf8());
}

std::optional<QString> ScriptSandbox::userEnvironment(const QString &name) const
{
    const QString file = path(u"powershell/user/"_s + name);
    if (!exists(file))
        return std::nullopt;
    return QString::fromUtf8(readFile(file));
}

QList<QMap<QString, QString>> ScriptSandbox::powerShellEnvironments() const
{
    QList<QMap<QString, QString>> result;
    // Reads env.1, env.2 and on, and stops at the first missing number, matching the stub's
    // counter, which starts at 1.
    for (int call = 1; exists(path(u"powershell/env."_s + QString::number(call))); ++call) {
        QMap<QString, QString> environment;
        const QByteArray content = readFile(path(u"powershell/env."_s + QString::number(call)));
        for (const QByteArray &entry : content.split('\0')) {
            const qsizetype equals = entry.indexOf('=');
            // equals > 0 skips entries without a name and the empty piece after the last NUL. Only
            // the first = splits, so values may hold =.
            if (equals > 0)
                environment.insert(QString::fromUtf8(entry.left(equals)),
                                   QString::fromUtf8(entry.mid(equals + 1)));
        }
        result << environment;
    }
    return result;
}

void ScriptSandbox::addCygpath()
{
    addStub(u"cygpath"_s, QString::fromUtf8(cygpathBody));
}

void ScriptSandbox::addUname(const QString &machine, const QString &kernel)
{
    QString body = QString::fromUtf8(unameBody);
    body.replace(u"__MACHINE__"_s, machine).replace(u"__KERNEL__"_s, kernel);
    addStub(u"uname"_s, body);
}

void ScriptSandbox::failMovesFrom(const QString &suffix)
{
    QString body = QString::fromUtf8(mvBody);
    // The stub execs the absolute path of the linked real mv, because PATH would find the stub
    // itself first.
    body.replace(u"__SUFFIX__"_s, suffix).replace(u"__REAL_MV__"_s, path(u"tools/mv"_s));
    addStub(u"mv"_s, body);
}

void ScriptSandbox::removeTool(const QString &name)
{
    // With the link gone the tool can only be reached as a stub, since PATH holds just stubs and
    // tools.
    QFile::remove(path(u"tools/"_s + name));
}

QString ScriptSandbox::path(const QString &relative) const
{
    // Absolute paths pass through unchanged, so the helpers also serve folders outside the root,
    // such as a FakeAsdf data folder.
    if (QDir::isAbsolutePath(relative))
        return relative;
    return m_root.path() + u"/"_s + relative;
}

void ScriptSandbox::writeFile(const QString &filePath, const QByteArray &content, bool executable)
{
    const QString full = path(filePath);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    // qFatal ends the test process rather than letting runs go on with a missing file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("sandbox file not written: %s", qPrintable(full));
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

QByteArray ScriptSandbox::stubScript(const QString &logName, const QString &body) const
{
    return (stubHeader(logName) + body + u"\n"_s).toUtf8();
}

void ScriptSandbox::writeExecutable(const QString &filePath, const QString &logName,
                                    const QString &body)
{
    writeFile(filePath, stubScript(logName, body), true);
}

QByteArray ScriptSandbox::readFile(const QString &filePath) const
{
    QFile file(path(filePath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool ScriptSandbox::exists(const QString &filePath) const
{
    return QFileInfo::exists(path(filePath));
}

QByteArray ScriptSandbox::zipArchive(const QMap<QString, QByteArray> &files) const
{
    // The archive is built in a temporary folder that is removed when this returns, after its
    // bytes are read.
    QTemporaryDir folder;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString full = folder.path() + u"/"_s + it.key();
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("archive file not written: %s", qPrintable(full));
        file.write(it.value());
        file.close();
        // Every file gets execute permission before zipping, as the header promises.
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
    QProcess zip;
    zip.setWorkingDirectory(folder.path());
    QStringList arguments{u"-q"_s, u"-r"_s, u"archive.zip"_s};
    arguments << files.keys();
    zip.start(u"zip"_s, arguments);
    // zip runs with the test process's own environment and PATH, not the sandbox's, and gets 30
    // seconds.
    if (!zip.waitForFinished(30000) || zip.exitCode() != 0)
        qFatal("zip failed: %s", zip.readAllStandardError().constData());
    QFile archive(folder.path() + u"/archive.zip"_s);
    if (!archive.open(QIODevice::ReadOnly))
        qFatal("zip archive missing");
    return archive.readAll();
}

QProcessEnvironment ScriptSandbox::processEnvironment() const
{
    QProcessEnvironment environment;
    // Stubs come first on PATH, so a stub named like a linked tool, such as mv, shadows it.
    environment.insert(u"PATH"_s, path(u"stubs"_s) + u":"_s + path(u"tools"_s));
    environment.insert(u"HOME"_s, home());
    environment.insert(u"USERPROFILE"_s, userProfile());
    environment.insert(u"LOCALAPPDATA"_s, localAppData());
    environment.insert(u"APPDATA"_s, appData());
    environment.insert(u"TMPDIR"_s, temporaryFolder());
    // A fixed locale and user name make runs independent of the host's settings.
    environment.insert(u"LANG"_s, u"C.UTF-8"_s);
    environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    environment.insert(u"USER"_s, u"dev"_s);
    // Test variables are applied last, so they override the defaults above, and a nullopt entry
    // removes a variable.
    for (auto it = m_environment.cbegin(); it != m_environment.cend(); ++it) {
        if (it.value())
            environment.insert(it.key(), *it.value());
        else
            environment.remove(it.key());
    }
    return environment;
}

QMap<QString, QString> ScriptSandbox::runEnvironment() const
{
    const QProcessEnvironment environment = processEnvironment();
    QMap<QString, QString> result;
    for (const QString &name : environment.keys())
        result.insert(name, environment.value(name));
    return result;
}

std::unique_ptr<QProcess> ScriptSandbox::start(const QString &script,
                                               const QString &fileName) const
{
    // The script goes to a named file in the root, so runTogether can give each script a file of
    // its own.
    const QString scriptPath = path(fileName);
    QFile file(scriptPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return nullptr;
    file.write(script.toUtf8());
    file.close();

    auto bash = std::make_unique<QProcess>();
    bash->setProcessEnvironment(processEnvironment());
    bash->setWorkingDirectory(home());
    bash->setProcessChannelMode(QProcess::MergedChannels);
    // Standard input is the null device, so a script that reads input gets end of file instead of
    // hanging until the time limit.
    bash->setStandardInputFile(QProcess::nullDevice());
    bash->start(m_bash, {u"--noprofile"_s, u"--norc"_s, scriptPath});
    // A bash that has not started within 10 seconds gives null, and callers report a default
    // ScriptRun with finished false and exit code -1.
    if (!bash->waitForStarted(10000))
        return nullptr;
    return bash;
}

namespace {

ScriptRun finishRun(QProcess &bash, int timeLimitMilliseconds)
{
    ScriptRun result;
    // waitForFinished() answers false for a process that has ended already.
    if (bash.state() != QProcess::NotRunning &&
        !bash.waitForFinished(std::max(timeLimitMilliseconds, 1))) {
        // After a timeout the process is killed and given 5 seconds to end. finished stays false
        // and exitCode stays -1, but the output so far is kept.
        bash.kill();
        bash.waitForFinished(5000);
        result.output = QString::fromUtf8(bash.readAll());
        return result;
    }
    // A crash counts as not finished even though the process ended.
    result.finished = bash.exitStatus() == QProcess::NormalExit;
    result.exitCode = bash.exitCode();
    result.output = QString::fromUtf8(bash.readAll());
    return result;
}

} // namespace

ScriptRun ScriptSandbox::run(const QString &script, int timeLimitMilliseconds) const
{
    const std::unique_ptr<QProcess> bash = start(script, u"script.sh"_s);
    if (!bash)
        return {};
    return finishRun(*bash, timeLimitMilliseconds);
}

QList<ScriptRun> ScriptSandbox::runTogether(const QStringList &scripts,
                                            int timeLimitMilliseconds) const
{
    std::vector<std::unique_ptr<QProcess>> started;
    // All scripts start before any wait, so they run at the same time.
    for (qsizetype i = 0; i < scripts.size(); ++i)
        started.push_back(start(scripts.at(i), u"script-"_s + QString::number(i) + u".sh"_s));
    QElapsedTimer clock;
    clock.start();
    QList<ScriptRun> results;
    for (const std::unique_ptr<QProcess> &bash : started) {
        // A script that failed to start gets a default ScriptRun, so the results keep the scripts'
        // order.
        if (!bash) {
            results.append(ScriptRun{});
            continue;
        }
        // The limit is shared, and each wait gets what is left of it, at least 1 ms. With 60000 ms
        // and 45000 already spent, the next script gets 15000.
        const qint64 left = timeLimitMilliseconds - clock.elapsed();
        results.append(finishRun(*bash, static_cast<int>(std::max<qint64>(left, 1))));
    }
    return results;
}

void ScriptSandbox::linkTool(const QString &name)
{
    const QString real = QStandardPaths::findExecutable(name);
    // A tool the host lacks just gets no link, which is the state removeTool produces on purpose.
    if (!real.isEmpty())
        QFile::link(real, path(u"tools/"_s + name));
}

} // namespace quorrel::test

namespace quorrel::test {

// The script goes to bin under the data folder. Its state folder under fake/state is created first
// so the script can append to plugins and installs.log.
FakeAsdf::FakeAsdf(ScriptSandbox &sandbox, const QString &dataFolder)
    : m_sandbox(sandbox)
    , m_dataFolder(dataFolder)
{
    QString body = QString::fromUtf8(fakeAsdfBody);
    body.replace(u"__STATE__"_s, state(u"state"_s));
    QDir().mkpath(state(u"state"_s));
    m_sandbox.writeExecutable(m_dataFolder + u"/bin/asdf"_s, u"asdf"_s, body);
}

QString FakeAsdf::state(const QString &relative) const
{
    return m_dataFolder + u"/fake/"_s + relative;
}

void FakeAsdf::addPlugin(const QString &plugin)
{
    QFile file(state(u"state/plugins"_s));
    // Presets are appended in the same way as the stub's plugin add, so plugins() lists presets
    // and added plugins in order.
    if (file.open(QIODevice::Append))
        file.write((plugin + u"\n"_s).toUtf8());
}

void FakeAsdf::addInstalled(const QString &plugin, const QString &version)
{
    QDir().mkpath(state(u"state/installs/"_s + plugin + u"/"_s + version));
}

void FakeAsdf::failPluginAdd(const QString &plugin)
{
    // An empty marker file is enough, because the stub only tests whether it exists.
    m_sandbox.writeFile(state(u"state/fail-plugin-add/"_s + plugin), {});
}

void FakeAsdf::failInstall(const QString &plugin, const QString &version)
{
    m_sandbox.writeFile(state(u"state/fail-install/"_s + plugin + u"/"_s + version), {});
}

void FakeAsdf::failPluginList()
{
    m_sandbox.writeFile(state(u"state/fail-plugin-list"_s), {});
}

void FakeAsdf::setInstallSeconds(const QString &seconds)
{
    // The text is handed to sleep unchanged.
    m_sandbox.writeFile(state(u"state/install-seconds"_s), seconds.toUtf8());
}

QStringList FakeAsdf::plugins() const
{
    // SkipEmptyParts drops the empty part after the last line feed, and a missing file reads as
    // empty and gives an empty list.
    return QString::fromUtf8(m_sandbox.readFile(state(u"state/plugins"_s)))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList FakeAsdf::installEvents() const
{
    return QString::fromUtf8(m_sandbox.readFile(state(u"state/installs.log"_s)))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace quorrel::test
