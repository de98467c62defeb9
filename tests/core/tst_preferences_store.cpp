/*
 * Tests the preferences store on two implementations: a JSON file store over an in-memory or the
 * local file system, and an in-memory test store. Writes are coroutine tasks that await runs to
 * completion, while reads see a change at once. The tests cover typed reads and their FormatError
 * texts, key order across rewrites and reloads, skipping unchanged writes, sharing one write among
 * changes from the same turn, failing writes, and corrupt or unreadable files. A final test kills
 * a child process in the middle of writing and checks that a complete file is always left behind.
 */
#include "core/errors.h"
#include "core/platform/file_system.h"
#include "core/platform/preferences_store.h"
#include "support/coro_test.h"
#include "support/crash_write_payload.h"
#include "support/memory_file_system.h"
#include "support/memory_preferences_store.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

using namespace quorrel::core;
using quorrel::test::MemoryFileSystem;
using quorrel::test::MemoryPreferencesStore;
using quorrel::test::runTask;

namespace {

// A Windows-style path, used only as the file's key in the in-memory file system.
const QString prefsPath =
    QStringLiteral(R"(C:\Users\Dev\AppData\Roaming\Trelvix\Quorrel\preferences.json)");

// Runs the task to completion; QVERIFY fails the test if runTask returns false, and any error the
// task throws propagates to the caller.
void await(QCoro::Task<> task)
{
    QVERIFY(runTask(std::move(task)));
}

// The keys of the JSON object in a file, in their order there.
QStringList keysInFile(const QByteArray &json)
{
    QStringList keys;
    // ordered_json keeps keys in document order, whereas plain nlohmann::json would sort them.
    const auto object = nlohmann::ordered_json::parse(json.cbegin(), json.cend());
    for (auto it = object.cbegin(); it != object.cend(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// Reads `key` as `type` and gives the value, or the FormatError's text.
QVariant readAs(const PreferencesStore &store, const QString &key, const QString &type)
{
    try {
        // Any type other than string or boolean is read as an integer; callers only use keys that
        // are present, since value() is taken directly.
        if (type == QLatin1String("string"))
            return QVariant::fromValue(store.string(key).value());
        if (type == QLatin1String("boolean"))
            return QVariant::fromValue(store.boolean(key).value());
        return QVariant::fromValue(store.integer(key).value());
    } catch (const FormatError &error) {
        return QVariant::fromValue(QStringLiteral("FormatError: ") + error.message());
    }
}

} // namespace

class PreferencesStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void typing_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("expected");
        // Builds the expected text for a wrong type, for example "Preference some_key is not a
        // string."
        const auto wrong = [](const char *type) {
            return QVariant::fromValue(QStringLiteral("FormatError: Preference some_key is not %1.")
                                           .arg(QLatin1String(type)));
        };
        QTest::newRow("text") << QByteArray(R"("C:\\work")") << "string" << QVariant(R"(C:\work)");
        QTest::newRow("empty text") << QByteArray(R"("")") << "string" << QVariant(QString());
        QTest::newRow("non-ASCII text")
            << QByteArray(R"("Grüße \u00e9")") << "string" << QVariant(QStringLiteral("Grüße é"));
        QTest::newRow("true") << QByteArray("true") << "boolean" << QVariant(true);
        QTest::newRow("false") << QByteArray("false") << "boolean" << QVariant(false);
        QTest::newRow("zero") << QByteArray("0") << "integer" << QVariant(qint64(0));
        QTest::newRow("port") << QByteArray("3389") << "integer" << QVariant(qint64(3389));
        QTest::newRow("negative") << QByteArray("-42") << "integer" << QVariant(qint64(-42));
        // The full signed 64-bit range is accepted, from the minimum through the maximum.
        QTest::newRow("largest") << QByteArray("9223372036854775807") << "integer"
                                 << QVariant(std::numeric_limits<qint64>::max());
        QTest::newRow("smallest") << QByteArray("-9223372036854775808") << "integer"
                                  << QVariant(std::numeric_limits<qint64>::min());
        // A value of another JSON type never converts: numbers, booleans, null and objects are not
        // strings.
        QTest::newRow("number as text") << QByteArray("42") << "string" << wrong("a string");
        QTest::newRow("boolean as text") << QByteArray("true") << "string" << wrong("a string");
        QTest::newRow("null as text") << QByteArray("null") << "string" << wrong("a string");
        QTest::newRow("object as text")
            << QByteArray(R"({"a":1})") << "string" << wrong("a string");
        QTest::newRow("text as integer")
            << QByteArray(R"("42")") << "integer" << wrong("an integer");
        QTest::newRow("fraction as integer")
            << QByteArray("3.5") << "integer" << wrong("an integer");
        // A fraction with a zero fractional part is still not an integer, and 2^64-1 lies outside
        // qint64.
        QTest::newRow("whole fraction as integer")
            << QByteArray("1.0") << "integer" << wrong("an integer");
        QTest::newRow("beyond 64 bits")
            << QByteArray("18446744073709551615") << "integer" << wrong("an integer");
        QTest::newRow("boolean as integer")
            << QByteArray("false") << "integer" << wrong("an integer");
        QTest::newRow("array as integer") << QByteArray("[1]") << "integer" << wrong("an integer");
        QTest::newRow("number as boolean") << QByteArray("1") << "boolean" << wrong("a boolean");
        QTest::newRow("text as boolean")
            << QByteArray(R"("true")") << "boolean" << wrong("a boolean");
    }

    void typing()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, type);
        QFETCH(QVariant, expected);
        const QString key = QStringLiteral("some_key");

        MemoryFileSystem fs;
        // The key comes second in an object with another key, so the file store must find it among
        // others.
        fs.addFile(prefsPath, R"({"other": "x", "some_key": )" + json + "}");
        JsonFilePreferencesStore fileStore(fs, prefsPath);
        MemoryPreferencesStore memoryStore;
        // The memory store gets the same raw JSON, so both implementations must give identical
        // results.
        memoryStore.presetRawJson(key, json);

        for (const PreferencesStore *store : {static_cast<PreferencesStore *>(&fileStore),
                                              static_cast<PreferencesStore *>(&memoryStore)}) {
            QVERIFY(store->contains(key));
            QCOMPARE(readAs(*store, key, type), expected);
            // An absent key gives an empty optional rather than an error, for every type.
            QVERIFY(!store->string(QStringLiteral("absent_key")));
            QVERIFY(!store->boolean(QStringLiteral("absent_key")));
            QVERIFY(!store->integer(QStringLiteral("absent_key")));
            QVERIFY(!store->contains(QStringLiteral("absent_key")));
        }
    }

    void setRemoveAndContains()
    {
        MemoryFileSystem fs;
        JsonFilePreferencesStore store(fs, prefsPath);
        QVERIFY(store.keys().isEmpty());

        // The change is applied in memory as soon as setString returns; the task only finishes the
        // disk write.
        auto pending =
            store.setString(QStringLiteral("platform_workspace_root"), QStringLiteral(R"(D:\dev)"));
        // Reads see the change before it reaches the disk.
        QCOMPARE(store.string(QStringLiteral("platform_workspace_root")),
                 QStringLiteral(R"(D:\dev)"));
        await(std::move(pending));
        await(store.setBoolean(QStringLiteral("rdp_gateway_enabled"), true));
        await(store.setInteger(QStringLiteral("rdp_gateway_port"), 3390));
        // keys() lists keys in the order they were first set.
        QCOMPARE(store.keys(), (QStringList{"platform_workspace_root", "rdp_gateway_enabled",
                                            "rdp_gateway_port"}));
        QCOMPARE(store.boolean(QStringLiteral("rdp_gateway_enabled")), true);
        QCOMPARE(store.integer(QStringLiteral("rdp_gateway_port")), 3390);

        // A new type replaces the old one in place.
        await(store.setString(QStringLiteral("rdp_gateway_enabled"), QStringLiteral("yes")));
        QCOMPARE(store.string(QStringLiteral("rdp_gateway_enabled")), QStringLiteral("yes"));
        // Reading a key as another type than the one stored throws FormatError.
        QVERIFY_THROWS_EXCEPTION(FormatError, store.boolean(QStringLiteral("rdp_gateway_enabled")));

        await(store.remove(QStringLiteral("platform_workspace_root")));
        // Removing a key that was never set is not an error.
        await(store.remove(QStringLiteral("never_set")));
        QVERIFY(!store.contains(QStringLiteral("platform_workspace_root")));
        QVERIFY(!store.string(QStringLiteral("platform_workspace_root")));
        QCOMPARE(store.keys(), (QStringList{"rdp_gateway_enabled", "rdp_gateway_port"}));

        // Each awaited change is on disk.
        const auto onDisk = nlohmann::ordered_json::parse(fs.readFile(prefsPath).toStdString());
        // The file is parsed with ordered_json and dumped compactly, so the comparison checks key
        // order and values but not spacing.
        QCOMPARE(QByteArray::fromStdString(onDisk.dump()),
                 QByteArray(R"({"rdp_gateway_enabled":"yes","rdp_gateway_port":3390})"));
    }

    void reloadGivesSameValuesAndOrder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A nested path under a fresh temporary folder; the missing folders come into being on the
        // first write.
        const QString file = dir.filePath(QStringLiteral("Trelvix/Quorrel/preferences.json"));
        LocalFileSystem fs;
        QByteArray written;
        {
            JsonFilePreferencesStore store(fs, file);
            await(store.setString(QStringLiteral("zeta"), QStringLiteral("Grüße \"quoted\"\n")));
            await(store.setInteger(QStringLiteral("alpha"), -7));
            await(store.setBoolean(QStringLiteral("mid"), false));
            await(store.setInteger(QStringLiteral("zeta"), 1)); // keeps its place
            await(store.remove(QStringLiteral("alpha")));
            await(store.setInteger(QStringLiteral("alpha"), 8)); // back at the end
            await(store.setString(QStringLiteral("text"), QStringLiteral("value")));
            written = fs.readFile(file);
        }
        // zeta keeps first place after changing type, while alpha, removed and set again, now
        // follows mid.
        const QStringList order{"zeta", "mid", "alpha", "text"};
        QCOMPARE(keysInFile(written), order);

        JsonFilePreferencesStore reloaded(fs, file);
        QCOMPARE(reloaded.keys(), order);
        QCOMPARE(reloaded.integer(QStringLiteral("zeta")), 1);
        QCOMPARE(reloaded.boolean(QStringLiteral("mid")), false);
        QCOMPARE(reloaded.integer(QStringLiteral("alpha")), 8);
        QCOMPARE(reloaded.string(QStringLiteral("text")), QStringLiteral("value"));
        // Setting what is already there leaves the file byte for byte.
        await(reloaded.setInteger(QStringLiteral("alpha"), 8));
        await(reloaded.setString(QStringLiteral("text"), QStringLiteral("value")));
        QCOMPARE(fs.readFile(file), written);
        // Only the preferences file remains in its folder, hidden files included, so no temporary
        // file is left behind.
        QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"preferences.json"});
    }

    void missingFileIsEmptyUntilChanged()
    {
        MemoryFileSystem fs;
        JsonFilePreferencesStore store(fs, prefsPath);
        QVERIFY(store.keys().isEmpty());
        // Removing from an empty store writes nothing, so no file appears until a real change.
        await(store.remove(QStringLiteral("nothing")));
        QCOMPARE(fs.kind(prefsPath), FileKind::Missing);
        await(store.setBoolean(QStringLiteral("rdp_browser_enabled"), true));
        QCOMPARE(fs.kind(prefsPath), FileKind::File);
    }

    void corruptFileReadsEmptyAndIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut off") << QByteArray(R"({"a": "text", "b": 4)");
        QTest::newRow("no JSON") << QByteArray("key=value\n");
        QTest::newRow("array") << QByteArray("[1, 2]");
        QTest::newRow("text") << QByteArray(R"("just text")");
        QTest::newRow("invalid UTF-8") << QByteArray("{\"a\": \"\xff\xfe\"}");
        QTest::newRow("zero bytes") << QByteArray(64, '\0');
        // Copying or writing such a value would overflow the stack at the next change.
        QTest::newRow("100000-deep array") << QByteArray(100000, '[') + QByteArray(100000, ']');
        QTest::newRow("100000-deep value")
            << QByteArray(R"({"a": )") + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    }

    void corruptFileReadsEmptyAndIsReplaced()
    {
        QFETCH(QByteArray, content);
        MemoryFileSystem fs;
        fs.addFile(prefsPath, content);
        // The store logs one warning when it falls back to empty; ignoreMessage silences it and
        // also fails the test if the warning never appears.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Starting with empty preferences: .*"
                                                "The preferences are no JSON object"));
        JsonFilePreferencesStore store(fs, prefsPath);
        QVERIFY(store.keys().isEmpty());
        QCOMPARE(fs.readFile(prefsPath), content); // reading alone changes nothing
        await(store.setString(QStringLiteral("platform_session_type"), QStringLiteral("oidc")));
        // The first write replaces the bad content with an object holding only the new key.
        QCOMPARE(keysInFile(fs.readFile(prefsPath)), QStringList{"platform_session_type"});
        QCOMPARE(
            JsonFilePreferencesStore(fs, prefsPath).string(QStringLiteral("platform_session_type")),
            QStringLiteral("oidc"));
    }

    void unreadableFileReadsEmpty()
    {
        MemoryFileSystem fs;
        // A folder at the file's path cannot be read, so the store starts empty and the later
        // write throws instead of replacing the folder.
        fs.addFolder(prefsPath); // something that cannot be read as a file
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Starting with empty preferences: .*"
                                                              "Could not read the file"));
        JsonFilePreferencesStore store(fs, prefsPath);
        QVERIFY(store.keys().isEmpty());
        QVERIFY_THROWS_EXCEPTION(Error, runTask(store.setInteger(QStringLiteral("a"), 1)));
    }

    void unchangedValuesWriteNothing()
    {
        MemoryFileSystem fs;
        // Each call below matches the stored value and type, so the write count stays at zero.
        fs.addFile(prefsPath, R"({"port": 3389, "name": "x", "on": true, "numeric_text": "5"})");
        JsonFilePreferencesStore store(fs, prefsPath);
        await(store.setInteger(QStringLiteral("port"), 3389));
        await(store.setString(QStringLiteral("name"), QStringLiteral("x")));
        await(store.setBoolean(QStringLiteral("on"), true));
        await(store.remove(QStringLiteral("absent")));
        QCOMPARE(fs.writeCount(), 0);
        await(store.setInteger(QStringLiteral("numeric_text"), 5)); // a text "5" is no integer 5
        QCOMPARE(fs.writeCount(), 1);
        // Now that it is stored as an integer, setting the same value again writes nothing.
        await(store.setInteger(QStringLiteral("numeric_text"), 5));
        QCOMPARE(fs.writeCount(), 1);
    }

    void quickChangesEndWithTheLastValue()
    {
        MemoryFileSystem fs;
        JsonFilePreferencesStore store(fs, prefsPath);
        // Three changes started in the same turn, before any is awaited, share one write; awaiting
        // them out of order still leaves the last value for the key.
        auto first = store.setString(QStringLiteral("value"), QStringLiteral("first"));
        auto second = store.setString(QStringLiteral("value"), QStringLiteral("second"));
        auto other = store.setBoolean(QStringLiteral("flag"), true);
        await(std::move(second));
        await(std::move(first));
        await(std::move(other));
        QCOMPARE(JsonFilePreferencesStore(fs, prefsPath).string(QStringLiteral("value")),
                 QStringLiteral("second"));
        QCOMPARE(fs.writeCount(), 1); // changes of one turn share a write
        // A change made after that write finished starts a new one.
        await(store.setString(QStringLiteral("value"), QStringLiteral("third")));
        QCOMPARE(fs.writeCount(), 2);
    }

    void failedWriteReachesEveryWaitingCaller()
    {
        MemoryFileSystem fs;
        fs.addFile(prefsPath, R"({"kept": 1})");
        JsonFilePreferencesStore store(fs, prefsPath);
        // One failed write fails both of the changes that shared it.
        fs.failNextWrite();
        auto first = store.setInteger(QStringLiteral("kept"), 2);
        auto second = store.setString(QStringLiteral("added"), QStringLiteral("a"));
        QVERIFY_THROWS_EXCEPTION(Error, runTask(std::move(first)));
        QVERIFY_THROWS_EXCEPTION(Error, runTask(std::move(second)));
        // Memory keeps the change; the file keeps the old content.
        QCOMPARE(store.integer(QStringLiteral("kept")), 2);
        QCOMPARE(fs.readFile(prefsPath), QByteArray(R"({"kept": 1})"));
        // The next call writes again, even when its own value is unchanged.
        await(store.setInteger(QStringLiteral("kept"), 2));
        JsonFilePreferencesStore reloaded(fs, prefsPath);
        QCOMPARE(reloaded.integer(QStringLiteral("kept")), 2);
        QCOMPARE(reloaded.string(QStringLiteral("added")), QStringLiteral("a"));
    }

    void pendingWriteOutlivesTheStore()
    {
        MemoryFileSystem fs;
        QCoro::Task<> pending;
        {
            // The store is destroyed before its write task runs, and the task must still finish
            // and write the value.
            JsonFilePreferencesStore store(fs, prefsPath);
            pending = store.setString(QStringLiteral("late"), QStringLiteral("still written"));
        }
        await(std::move(pending));
        QCOMPARE(JsonFilePreferencesStore(fs, prefsPath).string(QStringLiteral("late")),
                 QStringLiteral("still written"));
    }

    void memoryStoreCountsAndFails()
    {
        MemoryPreferencesStore store;
        // Preset values do not count as writes, and setting a value that is already there writes
        // nothing.
        store.presetInteger(QStringLiteral("rdp_gateway_port"), 3389);
        await(store.setInteger(QStringLiteral("rdp_gateway_port"), 3389));
        QCOMPARE(store.writeCount(), 0);
        await(store.setString(QStringLiteral("platform_default_project_tool"),
                              QStringLiteral("cursor")));
        QCOMPARE(store.writeCount(), 1);
        store.failNextWrite();
        // A failed write still keeps the value in memory, just as the file store does.
        QVERIFY_THROWS_EXCEPTION(Error, runTask(store.setBoolean(QStringLiteral("flag"), true)));
        QCOMPARE(store.boolean(QStringLiteral("flag")), true);
        await(store.remove(QStringLiteral("flag")));
        QCOMPARE(store.keys(), (QStringList{"rdp_gateway_port", "platform_default_project_tool"}));
        // toJson gives the keys in the same order as keys().
        QCOMPARE(keysInFile(store.toJson()), store.keys());
    }

    // A real child keeps rewriting a large file through the store and is killed at random
    // moments: every time, the file must hold one complete write.
    void survivesKillMidWrite()
    {
        // The helper folder comes from the environment, which is set when the tests run through
        // ctest.
        const QString helpers = qEnvironmentVariable("QUORREL_TEST_HELPERS");
        QVERIFY2(!helpers.isEmpty(), "QUORREL_TEST_HELPERS is not set (run through ctest)");
        const QString program =
            QDir(helpers).filePath(QStringLiteral("quorrel_prefs_writer_child"));
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program + " is not built"));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("preferences.json"));
        // Each write carries a 1 MiB payload.
        constexpr qsizetype payloadSize = 1 << 20;
        LocalFileSystem fs;

        qint64 lastRound = 0;
        for (int attempt = 0; attempt < 20; ++attempt) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // The child gets the file path and the payload size as arguments.
            child.start(program, {file, QString::number(payloadSize)});
            QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
            QByteArray output;
            // Waits until the child reports at least one finished write, then kills it 0 to 29 ms
            // later.
            while (!output.contains("written ")) {
                QVERIFY2(child.waitForReadyRead(20000), "the child wrote nothing");
                output += child.readAllStandardOutput();
            }
            QTest::qWait(int(QRandomGenerator::global()->bounded(30)));
            child.kill();
            QVERIFY(child.waitForFinished(10000));
            // CrashExit confirms the child was killed rather than ending normally.
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            output += child.readAllStandardOutput();

            qint64 reported = 0;
            // Keeps the last reported round; each "written N" line is read as round N.
            for (const QByteArray &line : output.split('\n')) {
                if (line.startsWith("written "))
                    reported = line.mid(8).toLongLong();
            }
            try {
                const auto values = PreferenceValues::fromJson(fs.readFile(file));
                const qint64 round = values.integer(QStringLiteral("round")).value_or(-1);
                // The file must hold at least the round the child last reported and a round higher
                // than the previous attempt's.
                QVERIFY2(round >= reported && round > lastRound,
                         qPrintable(QStringLiteral("round %1 after reports up to %2, before %3")
                                        .arg(round)
                                        .arg(reported)
                                        .arg(lastRound)));
                // The payload must equal the one the helper builds for that round, so a file
                // mixing two writes fails.
                QVERIFY2(values.string(QStringLiteral("payload")) ==
                             quorrel::test::crashWritePayload(round, payloadSize),
                         qPrintable(QStringLiteral("torn payload in round %1").arg(round)));
                lastRound = round;
            } catch (const Error &error) {
                QFAIL(qPrintable(
                    QStringLiteral("after kill %1: %2").arg(attempt).arg(error.message())));
            }
        }

        // Whatever copies the kills left beside the file, the next write takes them away.
        JsonFilePreferencesStore store(fs, file);
        await(store.setInteger(QStringLiteral("round"), lastRound + 1));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("preferences.json")});
    }
};

QTEST_GUILESS_MAIN(PreferencesStoreTest)
#include "tst_preferences_store.moc"
