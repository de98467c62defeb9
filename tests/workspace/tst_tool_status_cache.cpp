/*
 * Checks ToolStatusCache, which stores tool statuses as one JSON text in a preferences store and
 * accepts it back only for the same app version and platform. The tests preset raw text through
 * document and build a cache over a MemoryPreferencesStore and a ManualClock. They then compare
 * what loadPersistedToolStatuses, hasPersistedToolStatuses and lastSavedAt report, along with the
 * store's read and write counts. The data rows spell out which stored documents count as a valid
 * cache. The other tests pin down the written format, the single read of the store, and that a
 * save updates the cache even when the write fails; the last one covers the asdf filter.
 */
#include "workspace/tool_status_cache.h"

#include "workspace/executable_resolver.h"

#include "core/app_version_info.h"
#include "core/errors.h"
#include "core/json.h"

#include "support/coro_test.h"
#include "support/manual_clock.h"
#include "support/memory_preferences_store.h"

#include <QTest>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::workspace;
using quorrel::test::ManualClock;
using quorrel::test::MemoryPreferencesStore;
using quorrel::test::runTask;

namespace {

// The same key the service uses; presetString and string address the cache text through it.
const QString cacheKey = u"platform_tool_status_cache"_s;

// Fills every field with a non-default value, so a round trip that drops or changes any field
// breaks the list comparisons.
DeveloperToolStatus tool(const QString &executable, const QString &name)
{
    DeveloperToolStatus status;
    status.name = name;
    status.executable = executable;
    status.installLabel = name + u" installieren"_s;
    status.installed = true;
    status.versionLabel = u"1.0.0"_s;
    status.installHint = u"Hinweis"_s;
    status.required = true;
    status.executablePath = u"C:\\Tools\\"_s + executable + u".exe"_s;
    status.metadata = {{u"manager"_s, u"nvm"_s}};
    return status;
}

// Two entries in this order; loaded lists are compared against it for both content and order.
const QList<DeveloperToolStatus> gitAndZv{tool(u"git"_s, u"Git"_s),
                                          tool(u"zv"_s, u"Trelvix CLI"_s)};

// A cache document with the given members; a member whose value is `absent` is left out.
QByteArray document(const char *appVersion, const char *platform, const char *savedAt,
                    const char *toolsJson)
{
    // Only the tools value goes in raw; the others are quoted. The comma is added only once text
    // holds more than the opening brace, e.g. document("0.26.0", nullptr, nullptr, "[]") yields
    // {"appVersion":"0.26.0","tools":[]}.
    QByteArray text = "{";
    const auto member = [&text](const char *key, const QByteArray &value) {
        if (text.size() > 1)
            text += ",";
        text += "\"" + QByteArray(key) + "\":" + value;
    };
    if (appVersion)
        member("appVersion", "\"" + QByteArray(appVersion) + "\"");
    if (platform)
        member("platform", "\"" + QByteArray(platform) + "\"");
    if (savedAt)
        member("savedAt", "\"" + QByteArray(savedAt) + "\"");
    if (toolsJson)
        member("tools", toolsJson);
    return text + "}";
}

// Reads a string member: at throws for a missing key and get for a non-string value, so a
// malformed document fails the test with an exception.
QString text(const core::Json &object, const char *key)
{
    return QString::fromStdString(object.at(key).get<std::string>());
}

// The smallest tool entry the rows below treat as valid.
const char *const gitTool = R"({"name":"Git","executable":"git","installed":true})";

} // namespace

class ToolStatusCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { core::AppVersionInfo::initializeFrom(u"0.26.0+208"_s); }
    void cleanup() { core::AppVersionInfo::resetForTesting(); }

    void validatesTheStoredCache_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("executables"); // empty: no valid cache
        // A savedAt in the form the cache writes: local time with milliseconds and no zone.
        const char *const saved = "2026-03-04T05:06:07.089";
        const QByteArray gitArray = "[" + QByteArray(gitTool) + "]";

        // The stored appVersion must equal the running version without its +208 build, so 0.26.0
        // passes while 0.25.0 and 0.26.0-207 fail.
        QTest::newRow("valid") << document("0.26.0", "windows", saved, gitArray)
                               << QStringList{u"git"_s};
        QTest::newRow("other version")
            << document("0.25.0", "windows", saved, gitArray) << QStringList{};
        QTest::newRow("version with its build")
            << document("0.26.0-207", "windows", saved, gitArray) << QStringList{};
        QTest::newRow("no version")
            << document(nullptr, "windows", saved, gitArray) << QStringList{};
        // A version stored as a number is rejected like a missing one.
        QTest::newRow("version not a text")
            << QByteArray(R"({"appVersion":26,"platform":"windows","tools":[)" +
                          QByteArray(gitTool) + "]}")
            << QStringList{};
        // platform must match exactly, case included: Windows rules accept only windows.
        QTest::newRow("other platform")
            << document("0.26.0", "linux", saved, gitArray) << QStringList{};
        QTest::newRow("platform in another case")
            << document("0.26.0", "Windows", saved, gitArray) << QStringList{};
        QTest::newRow("no platform")
            << document("0.26.0", nullptr, saved, gitArray) << QStringList{};
        // tools must be a non-empty array; an object holding the same entry, a missing member or
        // [] all mean no cache.
        QTest::newRow("tools an object")
            << document("0.26.0", "windows", saved, "{\"git\":" + QByteArray(gitTool) + "}")
            << QStringList{};
        QTest::newRow("no tools") << document("0.26.0", "windows", saved, nullptr) << QStringList{};
        QTest::newRow("tools empty") << document("0.26.0", "windows", saved, "[]") << QStringList{};
        // Entries with an empty or missing executable, and asdf entries, are dropped. The document
        // is invalid only when nothing remains, as the row with one valid entry among them shows.
        QTest::newRow("only empty or missing executables")
            << document("0.26.0", "windows", saved,
                        R"([{"name":"A","executable":""},{"name":"B"}])")
            << QStringList{};
        QTest::newRow("only asdf")
            << document("0.26.0", "windows", saved, R"([{"name":"asdf","executable":"asdf"}])")
            << QStringList{};
        QTest::newRow("one valid among them")
            << document("0.26.0", "windows", saved,
                        R"([{"name":"A","executable":""},{"name":"asdf","executable":"asdf"},)" +
                            QByteArray(gitTool) + "]")
            << QStringList{u"git"_s};
        // A wrongly typed field in one object entry rejects the whole document, not just that
        // entry.
        QTest::newRow("installed a text")
            << document("0.26.0", "windows", saved,
                        "[" + QByteArray(gitTool) +
                            R"(,{"name":"Docker","executable":"docker","installed":"yes"}])")
            << QStringList{};
        // Entries that are not objects (numbers, strings, null, arrays) are merely skipped.
        QTest::newRow("numbers and texts skipped")
            << document("0.26.0", "windows", saved,
                        R"([1,"zv",null,[],)" + QByteArray(gitTool) + "]")
            << QStringList{u"git"_s};
        QTest::newRow("order kept")
            << document("0.26.0", "windows", saved,
                        R"([{"executable":"zv"},{"executable":"git"},{"executable":"code"}])")
            << QStringList{u"zv"_s, u"git"_s, u"code"_s};
        // savedAt is optional: whether missing or unparseable, it does not invalidate the tools.
        QTest::newRow("no savedAt")
            << document("0.26.0", "windows", nullptr, gitArray) << QStringList{u"git"_s};
        QTest::newRow("savedAt not a date")
            << document("0.26.0", "windows", "yesterday", gitArray) << QStringList{u"git"_s};
        // Truncated text, a top-level array or blank text is no cache and raises nothing.
        QTest::newRow("not JSON") << QByteArray("{\"appVersion\":\"0.26.0\",") << QStringList{};
        QTest::newRow("an array") << QByteArray("[" + QByteArray(gitTool) + "]") << QStringList{};
        QTest::newRow("blank") << QByteArray("  ") << QStringList{};
    }

    void validatesTheStoredCache()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, executables);

        MemoryPreferencesStore preferences;
        // Stores the row's text as a string value under the cache key.
        preferences.presetString(cacheKey, QString::fromUtf8(stored));
        ManualClock clock;
        ToolStatusCache cache(preferences, clock, ExecutableSearchRules::Windows);

        const std::optional<QList<DeveloperToolStatus>> tools = cache.loadPersistedToolStatuses();
        // hasPersistedToolStatuses must agree with whether loading yields a list.
        QCOMPARE(tools.has_value(), !executables.isEmpty());
        QCOMPARE(cache.hasPersistedToolStatuses(), !executables.isEmpty());
        if (tools) {
            QStringList loaded;
            for (const DeveloperToolStatus &status : *tools)
                loaded << status.executable;
            QCOMPARE(loaded, executables);
        }
    }

    void theVersionDecidesNotTheBuild_data()
    {
        QTest::addColumn<QString>("writer"); // product version records
        QTest::addColumn<QString>("reader");
        QTest::addColumn<bool>("valid");
        // Only the part before + matters: any change there invalidates the cache, and a different
        // build does not.
        QTest::newRow("older version") << u"0.25.0+300"_s << u"0.26.0+208"_s << false;
        QTest::newRow("newer version") << u"0.27.0+1"_s << u"0.26.0+208"_s << false;
        QTest::newRow("older build") << u"0.26.0+207"_s << u"0.26.0+208"_s << true;
        QTest::newRow("same build") << u"0.26.0+208"_s << u"0.26.0+208"_s << true;
    }

    void theVersionDecidesNotTheBuild()
    {
        QFETCH(QString, writer);
        QFETCH(QString, reader);
        QFETCH(bool, valid);

        MemoryPreferencesStore preferences;
        ManualClock clock;
        // The version is global, so writer and reader are two caches over one store, created under
        // different version initialisations, with a reset before the reader's.
        core::AppVersionInfo::initializeFrom(writer);
        ToolStatusCache written(preferences, clock, ExecutableSearchRules::Windows);
        QVERIFY(runTask(written.persistToolStatuses(gitAndZv)));

        core::AppVersionInfo::resetForTesting();
        core::AppVersionInfo::initializeFrom(reader);
        ToolStatusCache read(preferences, clock, ExecutableSearchRules::Windows);
        QCOMPARE(read.loadPersistedToolStatuses(), valid ? std::optional(gitAndZv) : std::nullopt);
    }

    void noValueAndValueOfAnotherTypeAreNoCache()
    {
        MemoryPreferencesStore empty;
        ManualClock clock;
        ToolStatusCache none(empty, clock, ExecutableSearchRules::Windows);
        QCOMPARE(none.loadPersistedToolStatuses(), std::nullopt);

        MemoryPreferencesStore number;
        // A JSON number instead of a string counts as no cache and leaves lastSavedAt empty.
        number.presetRawJson(cacheKey, "42");
        ToolStatusCache wrongType(number, clock, ExecutableSearchRules::Windows);
        QCOMPARE(wrongType.loadPersistedToolStatuses(), std::nullopt);
        QCOMPARE(wrongType.lastSavedAt(), std::nullopt);
    }

    void readsTheSavedTime()
    {
        MemoryPreferencesStore preferences;
        preferences.presetString(
            cacheKey, QString::fromUtf8(document("0.26.0", "windows", "2026-03-04T05:06:07.089",
                                                 "[" + QByteArray(gitTool) + "]")));
        ManualClock clock;
        ToolStatusCache cache(preferences, clock, ExecutableSearchRules::Windows);
        // Before any load the store has not been read, so the saved time is still unknown.
        QCOMPARE(cache.lastSavedAt(), std::nullopt);
        QVERIFY(cache.loadPersistedToolStatuses());
        // The stored local-time text is parsed with its milliseconds, so .089 becomes 89 ms.
        QCOMPARE(cache.lastSavedAt(),
                 std::optional(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::LocalTime)));
    }

    void readsTheStoreOnce()
    {
        MemoryPreferencesStore preferences;
        ManualClock clock;
        ToolStatusCache cache(preferences, clock, ExecutableSearchRules::Windows);
        // The first load reads the store and remembers that nothing valid was there.
        QCOMPARE(cache.loadPersistedToolStatuses(), std::nullopt);
        const int reads = preferences.readCount();
        QVERIFY(reads > 0);

        // Another process writes a valid cache; this one keeps what it read.
        preferences.presetString(cacheKey,
                                 QString::fromUtf8(document("0.26.0", "windows", nullptr,
                                                            "[" + QByteArray(gitTool) + "]")));
        // The remembered result wins: neither load nor has reads the store again, so the read
        // count stays put.
        QCOMPARE(cache.loadPersistedToolStatuses(), std::nullopt);
        QCOMPARE(cache.hasPersistedToolStatuses(), false);
        QCOMPARE(preferences.readCount(), reads);

        // Saving replaces the remembered result, so the next load returns the saved list, still
        // without a read.
        QVERIFY(runTask(cache.persistToolStatuses(gitAndZv)));
        QCOMPARE(cache.loadPersistedToolStatuses(), std::optional(gitAndZv));
        QCOMPARE(preferences.readCount(), reads);
    }

    void aSaveIsSeenWithoutReading()
    {
        MemoryPreferencesStore preferences;
        ManualClock clock;
        ToolStatusCache cache(preferences, clock, ExecutableSearchRules::Windows);
        QVERIFY(runTask(cache.persistToolStatuses(gitAndZv)));
        QCOMPARE(cache.loadPersistedToolStatuses(), std::optional(gitAndZv));
        QVERIFY(cache.hasPersistedToolStatuses());
        // Persisting before any load sets the cached state directly, so the store is never read.
        QCOMPARE(preferences.readCount(), 0);
    }

    void writesTheDocument()
    {
        MemoryPreferencesStore preferences;
        // now is given in UTC and stored as local time; QDateTime compares instants, so the parsed
        // value still equals it.
        const QDateTime now(QDate(2026, 5, 6), QTime(7, 8, 9, 10), Qt::UTC);
        ManualClock clock(now);
        ToolStatusCache cache(preferences, clock, ExecutableSearchRules::Windows);
        QVERIFY(runTask(cache.persistToolStatuses(gitAndZv)));
        // One persist means exactly one write, and lastSavedAt becomes the clock's time.
        QCOMPARE(preferences.writeCount(), 1);
        QCOMPARE(cache.lastSavedAt(), std::optional(now));

        const core::Json written =
            core::parseJsonObject(preferences.string(cacheKey).value_or(QString()).toUtf8());
        QStringList keys;
        for (const auto &[key, value] : written.items())
            keys << QString::fromStdString(key);
        // The document has exactly these four members, in this order, and appVersion carries no
        // build part.
        QCOMPARE(keys, (QStringList{u"appVersion"_s, u"platform"_s, u"savedAt"_s, u"tools"_s}));
        QCOMPARE(text(written, "appVersion"), u"0.26.0"_s);
        QCOMPARE(text(written, "platform"), u"windows"_s);
        const QString savedAt = text(written, "savedAt");
        const QString local = now.toLocalTime().toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz"_s);
        QCOMPARE(savedAt, local);
        QCOMPARE(written.at("tools").size(), std::size_t(2));
        // Each tools entry is the status's own toJson output, in list order.
        QCOMPARE(written.at("tools").at(0), gitAndZv[0].toJson());
        QCOMPARE(written.at("tools").at(1), gitAndZv[1].toJson());

        // Another object of the same program version reads it back.
        ToolStatusCache reader(preferences, clock, ExecutableSearchRules::Windows);
        // A second cache over the same store gets back both the list and the saved time.
        QCOMPARE(reader.loadPersistedToolStatuses(), std::optional(gitAndZv));
        QCOMPARE(reader.lastSavedAt(), std::optional(now));
    }

    void blankVersionIsWrittenAsZero()
    {
        // With the version reset, the written document records 0.0.0.
        core::AppVersionInfo::resetForTesting();
        MemoryPreferencesStore preferences;
        ManualClock clock;
        ToolStatusCache cache(preferences, clock, ExecutableSearchRules::Windows);
        QVERIFY(runTask(cache.persistToolStatuses(gitAndZv)));
        const core::Json written =
            core::parseJsonObject(preferences.string(cacheKey).value_or(QString()).toUtf8());
        QCOMPARE(text(written, "appVersion"), u"0.0.0"_s);
    }

    void thePlatformFollowsTheRules()
    {
        MemoryPreferencesStore preferences;
        ManualClock clock;
        // Posix rules write linux as the platform, so a Windows cache then rejects the document
        // while another Posix cache accepts it.
        ToolStatusCache posix(preferences, clock, ExecutableSearchRules::Posix);
        QVERIFY(runTask(posix.persistToolStatuses(gitAndZv)));
        const core::Json written =
            core::parseJsonObject(preferences.string(cacheKey).value_or(QString()).toUtf8());
        QCOMPARE(text(written, "platform"), u"linux"_s);

        ToolStatusCache windows(preferences, clock, ExecutableSearchRules::Windows);
        QCOMPARE(windows.loadPersistedToolStatuses(), std::nullopt);
        ToolStatusCache otherPosix(preferences, clock, ExecutableSearchRules::Posix);
        QCOMPARE(otherPosix.loadPersistedToolStatuses(), std::optional(gitAndZv));
    }

    void aFailedWriteKeepsTheNewList()
    {
        MemoryPreferencesStore preferences;
        ManualClock clock;
        ToolStatusCache cache(preferences, clock, ExecutableSearchRules::Windows);
        QVERIFY(runTask(cache.persistToolStatuses({gitAndZv[0]})));

        // The clock moves five minutes before the failing save, so lastSavedAt shows which attempt
        // it reflects.
        clock.advance(std::chrono::minutes(5));
        preferences.failNextWrite();
        QVERIFY_THROWS_EXCEPTION(core::Error, runTask(cache.persistToolStatuses(gitAndZv)));
        // Despite the thrown core::Error, the cache keeps the new two-entry list and the time of
        // the failed attempt, and never reads the store.
        QCOMPARE(cache.loadPersistedToolStatuses(), std::optional(gitAndZv));
        QCOMPARE(cache.lastSavedAt(), std::optional(clock.now()));
        QCOMPARE(preferences.readCount(), 0);
    }

    void hidesAsdf()
    {
        // Only the exact lower-case executable asdf is hidden; other case, longer names and empty
        // text are kept.
        QVERIFY(isAsdfHiddenOnPlatform(u"asdf"_s));
        QVERIFY(!isAsdfHiddenOnPlatform(u"ASDF"_s));
        QVERIFY(!isAsdfHiddenOnPlatform(u"asdf-plugin"_s));
        QVERIFY(!isAsdfHiddenOnPlatform(QString()));

        const QList<DeveloperToolStatus> tools{gitAndZv[0], tool(u"asdf"_s, u"asdf"_s), gitAndZv[1],
                                               tool(u"asdf"_s, u"asdf 2"_s)};
        // Every asdf entry goes, whatever its display name, and the rest keep their order; an
        // empty list stays empty.
        QCOMPARE(omitToolsHiddenOnPlatform(tools), gitAndZv);
        QCOMPARE(omitToolsHiddenOnPlatform({}), QList<DeveloperToolStatus>());
    }
};

// Test main that needs no GUI; the moc include builds the Q_OBJECT code of this class.
QTEST_GUILESS_MAIN(ToolStatusCacheTest)
#include "tst_tool_status_cache.moc"
