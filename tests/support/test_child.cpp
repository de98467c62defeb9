// Child program for process tests: the first argument picks what it does.
#include "core/async/detached_task.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/logging/sentry_bootstrap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void writeOut(const char *text, std::FILE *stream = stdout)
{
    std::fputs(text, stream);
    std::fflush(stream);
}

void sleepMs(long ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}

// exit <code>
int exitWith(const char *code)
{
    return std::atoi(code);
}

// echo-stdin: copies standard input to standard output until it is closed.
int echoStandardInput()
{
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        std::fwrite(buffer, 1, count, stdout);
    std::fflush(stdout);
    return 0;
}

// bytes <count>: writes count bytes of a repeating pattern.
int writeBytes(const char *countText)
{
    long long remaining = std::atoll(countText);
    char block[65536];
    for (size_t i = 0; i < sizeof block; ++i)
        block[i] = static_cast<char>('a' + i % 26);
    while (remaining > 0) {
        const size_t now =
            remaining < static_cast<long long>(sizeof block) ? size_t(remaining) : sizeof block;
        std::fwrite(block, 1, now, stdout);
        remaining -= static_cast<long long>(now);
    }
    std::fflush(stdout);
    return 0;
}

// chunked-lines: lines with every kind of ending, in flushed chunks a moment apart, the CR LF
// of "two" split between two chunks and "five" without an ending.
int writeChunkedLines()
{
    const char *chunks[] = {"one\r\n", "two\r", "\nthree\rfo", "ur\n", "five"};
    for (const char *chunk : chunks) {
        writeOut(chunk);
        sleepMs(30);
    }
    return 0;
}

// both-channels: one line on each channel.
int writeBothChannels()
{
    writeOut("to standard output\n");
    writeOut("to standard error\n", stderr);
    return 3;
}

// sleep <ms>
int sleepFor(const char *ms)
{
    sleepMs(std::atol(ms));
    return 0;
}

// pid-then-sleep <ms>: prints its process id, then sleeps.
int printPidThenSleep(const char *ms)
{
    writeOut((std::to_string(QCoreApplication::applicationPid()) + "\n").c_str());
    sleepMs(std::atol(ms));
    return 0;
}

// pid-then-wait-for <path>: prints its process id, then waits (at most 60 s) until the file
// exists.
int printPidThenWaitForFile(const char *path)
{
    writeOut((std::to_string(QCoreApplication::applicationPid()) + "\n").c_str());
    for (int i = 0; i < 3000 && !QFile::exists(QString::fromLocal8Bit(path)); ++i)
        sleepMs(20);
    return 0;
}

// tree: starts a copy of itself that sleeps, prints that grandchild's process id, then sleeps.
int startTree(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QProcess grandchild;
    grandchild.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    grandchild.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("sleep"), QStringLiteral("60000")});
    if (!grandchild.waitForStarted())
        return 4;
    writeOut((std::to_string(grandchild.processId()) + "\n").c_str());
    sleepMs(60000);
    return 0;
}

// crash: aborts.
int crash()
{
    std::abort();
}

void throwStateError()
{
    throw quorrel::core::StateError(QStringLiteral("am Ende"));
}

// A throw that leaves a noexcept function ends the process through std::terminate.
void throwThroughNoexcept() noexcept
{
    throwStateError();
}

// terminate <crash-report address> <noexcept|slot|plain>: sends crash reports to the address,
// logs one error and, without waiting for its report, ends through std::terminate: with an
// exception that leaves a noexcept function, with one that leaves a slot and the event loop, or
// with no exception at all.
int terminateWithReports(int argc, char **argv)
{
    using namespace quorrel::core;
    QCoreApplication application(argc, argv);
    CrashReportOptions options = SentryBootstrap::defaultOptions();
    options.dsn = QString::fromUtf8(argv[2]);
    SentryBootstrap::configure(options);
    const QByteArray how(argv[3]);
    QTimer::singleShot(0, &application, [how] {
        detach(SentryBootstrap::run([how]() -> QCoro::Task<> {
            KxLogger::error(QStringLiteral("vor dem Ende"));
            QTimer::singleShot(0, [how] {
                if (how == "noexcept")
                    throwThroughNoexcept();
                else if (how == "slot")
                    throwStateError();
                else
                    std::terminate();
            });
            co_return;
        }));
    });
    return application.exec();
}

// env <name>: prints the variable's value, or "<unset>".
int printEnvironmentVariable(const char *name)
{
    const char *value = std::getenv(name);
    writeOut(value ? value : "<unset>");
    return 0;
}

// pwd: prints the working folder.
int printWorkingFolder()
{
    writeOut(QDir::currentPath().toLocal8Bit().constData());
    return 0;
}

// touch <path>: writes "done" into the file.
int touch(const char *path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write("done");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const auto is = [&](const char *mode, int arguments = 0) {
        return std::strcmp(argv[1], mode) == 0 && argc >= 2 + arguments;
    };
    if (is("exit", 1))
        return exitWith(argv[2]);
    if (is("echo-stdin"))
        return echoStandardInput();
    if (is("bytes", 1))
        return writeBytes(argv[2]);
    if (is("chunked-lines"))
        return writeChunkedLines();
    if (is("both-channels"))
        return writeBothChannels();
    if (is("sleep", 1))
        return sleepFor(argv[2]);
    if (is("pid-then-sleep", 1))
        return printPidThenSleep(argv[2]);
    if (is("pid-then-wait-for", 1))
        return printPidThenWaitForFile(argv[2]);
    if (is("tree"))
        return startTree(argc, argv);
    if (is("crash"))
        return crash();
    if (is("terminate", 2))
        return terminateWithReports(argc, argv);
    if (is("env", 1))
        return printEnvironmentVariable(argv[2]);
    if (is("pwd"))
        return printWorkingFolder();
    if (is("touch", 1))
        return touch(argv[2]);
    std::fputs("unknown mode\n", stderr);
    return 2;
}
