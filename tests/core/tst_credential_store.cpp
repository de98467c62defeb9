/*
 * Checks the in-memory credential store that other tests use, and the keychain-backed
 * KeychainCredentialStore against a Secret Service set up only for this run. initTestCase moves
 * the home and XDG folders into a temporary directory and points the session bus at a socket that
 * does not exist. QTest runs slots in declaration order, so the fail-closed test runs before any
 * service exists. The later keychain tests call startSecretService, which launches dbus-daemon and
 * gnome-keyring-daemon once and remembers either success or the reason to skip. errorOf turns a
 * thrown core::Error into a message that can be compared, and filesBelow lists the home folder so
 * a plain-text copy of a secret would be caught.
 */
#include "core/errors.h"
#include "core/platform/credential_store.h"

#include "support/coro_test.h"
#include "support/memory_credential_store.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

using namespace quorrel::core;
using namespace quorrel::test;
using namespace std::chrono_literals;

namespace {

// Holds non-ASCII characters, so storing and reading it back must keep the text intact; later
// checks also search files and error messages for its UTF-8 bytes.
const QString secret = QStringLiteral("pässwört-€-secret-7f3a");

// What a call threw: its message, or nullopt when it did not throw core::Error.
template <typename T> std::optional<QString> errorOf(QCoro::Task<T> task)
{
    // Runs the task to completion here. Only core::Error is caught, so any other exception still
    // escapes and fails the calling test. A task that returns normally gives nullopt, whatever its
    // value.
    try {
        runTask(std::move(task));
    } catch (const Error &error) {
        return error.message();
    }
    return std::nullopt;
}

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    // Takes hidden files too and descends into subfolders, so keyring files below the temporary
    // home are included; the result is compared as an ordered list, so any added or removed file
    // changes it.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

} // namespace

// Runs the real store against a Secret Service of its own: a private D-Bus session bus without
// service activation and an unlocked gnome-keyring on it, all below a temporary home folder.
class CredentialStoreTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // If the temporary directory failed, every override below would point at an unusable path,
        // so a failure here stops the whole test case.
        QVERIFY(m_home.isValid());
        // Nothing of this test may touch the real user's keyring or settings.
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
            qputenv(name, m_home.path().toUtf8());
        // Names a socket that nothing creates in the empty temporary home, so every bus connection
        // fails until launchSecretService replaces this variable with a real bus address.
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                "unix:path=" + m_home.filePath(QStringLiteral("no-bus")).toUtf8());
    }

    void cleanupTestCase()
    {
        // Stops the keyring before the bus. Each gets terminate, then kill if it has not ended
        // within 5 s, then one more wait.
        for (QProcess *process : {&m_keyring, &m_bus}) {
            // A helper that was never started, because the service was skipped or no test needed
            // it, is NotRunning and is left alone.
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    void memoryStoreKeepsEntries()
    {
        // Starts with one preset entry, which must still be there after everything done to the
        // token key.
        MemoryCredentialStore store({{QStringLiteral("preset"), QStringLiteral("p")}});

        QCOMPARE(runTask(store.read(QStringLiteral("preset"))), std::optional(QStringLiteral("p")));
        QCOMPARE(runTask(store.read(QStringLiteral("missing"))), std::optional<QString>());
        QVERIFY(runTask(store.write(QStringLiteral("token"), QStringLiteral("t1"))));
        QVERIFY(runTask(store.write(QStringLiteral("token"), secret)));
        QCOMPARE(runTask(store.read(QStringLiteral("token"))), std::optional(secret));
        // Removing the same key twice succeeds both times, so a missing key is not an error.
        QVERIFY(runTask(store.remove(QStringLiteral("token"))));
        QVERIFY(runTask(store.remove(QStringLiteral("token"))));
        QCOMPARE(runTask(store.read(QStringLiteral("token"))), std::optional<QString>());

        // writesOf keeps every value written to a key in order, including the overwritten one,
        // even after the key has been removed.
        QCOMPARE(store.writesOf(QStringLiteral("token")),
                 QStringList({QStringLiteral("t1"), secret}));
        // Every call is recorded: read, read, write, write, read, remove, remove, read makes 8.
        QCOMPARE(store.calls().size(), 8);
        // Only the preset entry is left once the token has been removed.
        QCOMPARE(store.entries().keys(), QStringList{QStringLiteral("preset")});
    }

    void memoryStoreFailsOnRequest_data()
    {
        QTest::addColumn<MemoryCredentialStore::Operation>("operation");
        QTest::newRow("read") << MemoryCredentialStore::Operation::Read;
        QTest::newRow("write") << MemoryCredentialStore::Operation::Write;
        QTest::newRow("remove") << MemoryCredentialStore::Operation::Remove;
    }

    void memoryStoreFailsOnRequest()
    {
        using Operation = MemoryCredentialStore::Operation;
        QFETCH(Operation, operation);
        const QString key = QStringLiteral("token");
        MemoryCredentialStore store({{key, QStringLiteral("before")}});
        // failOn makes the chosen operation throw core::Error with this message, and the stored
        // value must stay as it was.
        store.failOn(operation, QStringLiteral("Keyring locked."));
        // Builds a new task on each call and captures by reference, so the same operation can run
        // once while failing and again after recover; a read's value is discarded.
        auto call = [&]() -> QCoro::Task<> {
            switch (operation) {
            case Operation::Read:
                co_await store.read(key);
                break;
            case Operation::Write:
                co_await store.write(key, secret);
                break;
            case Operation::Remove:
                co_await store.remove(key);
                break;
            }
        };

        QCOMPARE(errorOf(call()), std::optional(QStringLiteral("Keyring locked.")));
        QCOMPARE(store.entries().value(key), QStringLiteral("before")); // nothing changed
        // The failed call still counts as one recorded call.
        QCOMPARE(store.calls().size(), 1);
        // recover clears the failure, so a fresh task from the same lambda must then complete
        // without throwing.
        store.recover();
        QVERIFY(runTask(call()));
    }

    // Must run before the private Secret Service is started.
    void keychainWithoutSecretServiceFailsClosed()
    {
        // Built while the session bus variable still names the missing socket from initTestCase.
        KeychainCredentialStore store(QStringLiteral("Trelvix Quorrel Test"));
        const QStringList filesBefore = filesBelow(m_home.path());

        const std::optional<QString> writeError =
            errorOf(store.write(QStringLiteral("refresh"), secret));
        const std::optional<QString> readError = errorOf(store.read(QStringLiteral("refresh")));

        QVERIFY(writeError.has_value());
        // Only the start of the message is fixed, naming the service, the action and the key; the
        // cause after the colon varies, so the full text is printed when it does not match.
        QVERIFY2(writeError->startsWith(QStringLiteral(
                     "Credential store \"Trelvix Quorrel Test\": cannot write \"refresh\": ")),
                 qPrintable(*writeError));
        // The secret must never show up in an error message.
        QVERIFY(!writeError->contains(secret));
        // An unreachable store is a failure, not an empty one.
        QVERIFY2(readError.has_value(), "read without a store must throw");
        // No plain-text fallback file appeared.
        QCOMPARE(filesBelow(m_home.path()), filesBefore);
    }

    void keychainStoresReadsAndRemoves()
    {
        // Skips the test when no private service can be started; in later tests this returns at
        // once.
        startSecretService();
        KeychainCredentialStore store(QStringLiteral("Trelvix Quorrel Test"));
        const QString key = QStringLiteral("session/refresh_token");

        // An empty keyring reads as nullopt, not as an error.
        QCOMPARE(runTask(store.read(key)), std::optional<QString>());
        QVERIFY(runTask(store.write(key, QStringLiteral("first"))));
        // The second write replaces the first value under the same key.
        QVERIFY(runTask(store.write(key, secret)));
        QCOMPARE(runTask(store.read(key)), std::optional(secret));
        QVERIFY(runTask(store.remove(key)));
        QCOMPARE(runTask(store.read(key)), std::optional<QString>());
        QVERIFY(runTask(store.remove(key))); // removing a missing key is fine

        // The secret sits in the keyring's encrypted file, never in plain text.
        for (const QString &file : filesBelow(m_home.path())) {
            QFile content(file);
            // Files that cannot be opened are skipped. Every readable one is searched for the
            // secret's UTF-8 bytes, and a failure names the file.
            if (content.open(QIODevice::ReadOnly))
                QVERIFY2(!content.readAll().contains(secret.toUtf8()), qPrintable(file));
        }
    }

    void keychainKeepsServicesApart()
    {
        startSecretService();
        // Two stores that differ only in service name use the same key; each must keep its own
        // value, and removing one must leave the other.
        KeychainCredentialStore first(QStringLiteral("Trelvix Quorrel Test A"));
        KeychainCredentialStore second(QStringLiteral("Trelvix Quorrel Test B"));
        const QString key = QStringLiteral("token");

        QVERIFY(runTask(first.write(key, QStringLiteral("a"))));
        QVERIFY(runTask(second.write(key, QStringLiteral("b"))));
        QCOMPARE(runTask(first.read(key)), std::optional(QStringLiteral("a")));
        QCOMPARE(runTask(second.read(key)), std::optional(QStringLiteral("b")));
        QVERIFY(runTask(first.remove(key)));
        QCOMPARE(runTask(second.read(key)), std::optional(QStringLiteral("b")));
        QVERIFY(runTask(second.remove(key)));
    }

    void keychainThatDoesNotAnswerFailsAtTheLimit_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("read") << QStringLiteral("read");
        QTest::newRow("write") << QStringLiteral("write");
        QTest::newRow("remove") << QStringLiteral("remove");
    }

    void keychainThatDoesNotAnswerFailsAtTheLimit()
    {
        QFETCH(QString, action);
        // Only Linux builds run the body below, because it sends POSIX signals to the keyring
        // process.
        startSecretService();
#ifdef Q_OS_LINUX
        const QString key = QStringLiteral("session/access_token");
        // Uses the default limit to write a known value while the keyring still answers; it is
        // used again afterwards to see what the abandoned call did.
        KeychainCredentialStore answering(QStringLiteral("Trelvix Quorrel Test Limit"));
        QVERIFY(runTask(answering.write(key, QStringLiteral("before"))));

        // A stopped keyring takes the calls and never answers them, as one waiting on an
        // unlock prompt does.
        KeychainCredentialStore store(QStringLiteral("Trelvix Quorrel Test Limit"), 300ms);
        // SIGSTOP freezes the keyring without closing its bus connection, so requests wait
        // unanswered until SIGCONT resumes it after the call has given up; both signals must be
        // delivered for the check to mean anything.
        QCOMPARE(::kill(pid_t(m_keyring.processId()), SIGSTOP), 0);
        std::optional<QString> error;
        if (action == QStringLiteral("read"))
            error = errorOf(store.read(key));
        else if (action == QStringLiteral("write"))
            error = errorOf(store.write(key, secret));
        else
            error = errorOf(store.remove(key));
        QCOMPARE(::kill(pid_t(m_keyring.processId()), SIGCONT), 0);

        // The limit and the action both appear in the message: for the write row it reads cannot
        // write "session/access_token": no answer within 300 ms.
        QCOMPARE(error, std::optional(QStringLiteral(
                            "Credential store \"Trelvix Quorrel Test Limit\": cannot %1 "
                            "\"session/access_token\": no answer within 300 ms")
                                          .arg(action)));
        // The late answer reaches the abandoned call without harm, and the store works on.
        processEventsFor(200ms);
        const std::optional<QString> after = runTask(answering.read(key));
        // The abandoned request may or may not have been carried out once the keyring resumed. A
        // write leaves either value, a remove leaves the entry or nothing, and a read changes
        // nothing.
        if (action == QStringLiteral("write"))
            QVERIFY(after == QStringLiteral("before") || after == secret);
        else if (action == QStringLiteral("remove"))
            QVERIFY(!after || after == QStringLiteral("before"));
        else
            QCOMPARE(after, std::optional(QStringLiteral("before")));
        // Removes the entry so the next row starts with a known value of its own.
        QVERIFY(runTask(answering.remove(key)));
#endif
    }

private:
    // Skips the calling test, with the reason, when no Secret Service can be started here.
    void startSecretService()
    {
        // Launches at most once per run. Success is kept in m_serviceReady and a failure reason in
        // m_serviceProblem, so later tests report the same reason without trying again.
        if (m_serviceReady)
            return;
        if (!m_serviceProblem.isEmpty())
            QSKIP(qPrintable(m_serviceProblem));
        m_serviceProblem = launchSecretService();
        if (!m_serviceProblem.isEmpty())
            QSKIP(qPrintable(m_serviceProblem));
        m_serviceReady = true;
    }

    QString launchSecretService()
    {
#ifndef Q_OS_LINUX
        return QStringLiteral("the private Secret Service runs on Linux only");
#else
        // Both programs are looked up on PATH; if either is missing, the reason is returned
        // instead.
        const QString busProgram = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyringProgram =
            QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (busProgram.isEmpty() || keyringProgram.isEmpty())
            return QStringLiteral("dbus-daemon or gnome-keyring-daemon is not installed");

        // The configuration lives in the temporary home. The bus listens on a socket it creates
        // there, accepts only EXTERNAL authentication, and allows any name to be owned and any
        // message to be sent.
        const QString config = m_home.filePath(QStringLiteral("bus.conf"));
        QFile configFile(config);
        if (!configFile.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the bus configuration");
        // Without service folders: nothing else gets started for the Secret Service's name.
        configFile.write(
            "<busconfig><type>session</type><listen>unix:tmpdir=" + m_home.path().toUtf8() +
            "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        configFile.close();
        // The helpers end with this test program, however it ends.
        for (QProcess *process : {&m_bus, &m_keyring})
            process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });

        // --print-address=1 makes dbus-daemon write its address to standard output, and --nofork
        // keeps the daemon as this QProcess instead of a detached process.
        m_bus.start(busProgram, {QStringLiteral("--config-file=") + config,
                                 QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(5000))
            return QStringLiteral("dbus-daemon did not start: ") + m_bus.errorString();
        QByteArray address;
        // Reads output for up to 50 × 100 ms, about 5 s, until a whole line with the address has
        // arrived.
        for (int i = 0; i < 50 && !address.contains('\n'); ++i) {
            m_bus.waitForReadyRead(100);
            address += m_bus.readAllStandardOutput();
        }
        address = address.trimmed();
        if (address.isEmpty())
            return QStringLiteral("dbus-daemon printed no address");
        // From here on, connections made by this process and the environment handed to the keyring
        // below use the private bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        // systemEnvironment is read now, so it carries the bus address and the redirected home
        // folders set above.
        m_keyring.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        const QString keyringLog = m_home.filePath(QStringLiteral("keyring.log"));
        // Both output streams go to one log, which is read back if the daemon exits early.
        m_keyring.setStandardOutputFile(keyringLog);
        m_keyring.setStandardErrorFile(keyringLog, QIODevice::Append);
        m_keyring.start(keyringProgram, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                         QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(5000))
            return QStringLiteral("gnome-keyring-daemon did not start: ") + m_keyring.errorString();
        // With --unlock the daemon reads its password from standard input, and closing the channel
        // marks where the password ends.
        m_keyring.write("test-keyring-password");
        m_keyring.closeWriteChannel();

        // The keyring takes a moment to claim its bus name; until then calls fail at once.
        KeychainCredentialStore probe(QStringLiteral("Trelvix Quorrel Test Probe"));
        // Keeps the latest failure, so the skip reason says why the service never answered.
        QString lastError;
        // Tries up to 50 times with 100 ms of event processing between attempts; a write and a
        // remove must both succeed, so the probe leaves no entry behind.
        for (int attempt = 0; attempt < 50; ++attempt) {
            // A daemon that has exited will never answer, so its log becomes the reason instead of
            // waiting out the remaining attempts.
            if (m_keyring.state() == QProcess::NotRunning) {
                QFile log(keyringLog);
                log.open(QIODevice::ReadOnly);
                return QStringLiteral("gnome-keyring-daemon ended early: ") +
                       QString::fromLocal8Bit(log.readAll()).trimmed();
            }
            try {
                runTask(probe.write(QStringLiteral("probe"), QStringLiteral("p")), 5s);
                runTask(probe.remove(QStringLiteral("probe")), 5s);
                return {};
            } catch (const std::exception &error) {
                lastError = QString::fromUtf8(error.what());
            }
            processEventsFor(100ms);
        }
        return QStringLiteral("the Secret Service did not answer: ") + lastError;
#endif
    }

    // Temporary home for every environment override, the bus socket and configuration, the log and
    // the keyring files.
    QTemporaryDir m_home;
    // Helper processes started only by launchSecretService and stopped in cleanupTestCase.
    QProcess m_bus;
    QProcess m_keyring;
    bool m_serviceReady = false;
    QString m_serviceProblem;
};

QTEST_GUILESS_MAIN(CredentialStoreTest)
#include "tst_credential_store.moc"
