// Rewrites a large preferences file as fast as it can, through the product's own store, until it
// is killed. Each write stores a round number and a payload derived from it, so a reader can tell
// a complete file from a torn one. Prints "written <round>" after each write is on disk.
//
// Usage: quorrel_prefs_writer_child <preferences file> <payload characters>
#include "core/platform/file_system.h"
#include "core/platform/preferences_store.h"
#include "crash_write_payload.h"

#include <QCoreApplication>
#include <QTimer>

#include <QCoroTask>

#include <cstdio>
#include <exception>

using namespace quorrel::core;

namespace {

constexpr qint64 maximumRounds = 100000; // ends on its own should the test never kill it

QCoro::Task<> writeRounds(QString filePath, qsizetype payloadSize)
{
    LocalFileSystem fileSystem;
    JsonFilePreferencesStore store(fileSystem, filePath);
    qint64 round = store.integer(QStringLiteral("round")).value_or(0);
    for (qint64 n = 0; n < maximumRounds; ++n) {
        ++round;
        // Both keys change in one write: a file holding a round and another round's payload
        // would be a torn write.
        const auto payload = store.setString(QStringLiteral("payload"),
                                             quorrel::test::crashWritePayload(round, payloadSize));
        co_await store.setInteger(QStringLiteral("round"), round);
        co_await payload;
        std::printf("written %lld\n", static_cast<long long>(round));
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fputs("usage: quorrel_prefs_writer_child <file> <payload characters>\n", stderr);
        return 2;
    }
    const QString filePath = QString::fromLocal8Bit(argv[1]);
    const qsizetype payloadSize = QByteArray(argv[2]).toLongLong();
    int exitCode = 0;
    QTimer::singleShot(0, &app, [&] {
        [](QString path, qsizetype size, int &code) -> QCoro::Task<> {
            try {
                co_await writeRounds(path, size);
            } catch (const std::exception &error) {
                std::fprintf(stderr, "%s\n", error.what());
                code = 1;
            }
            QCoreApplication::exit(code);
        }(filePath, payloadSize, exitCode);
    });
    return app.exec();
}
