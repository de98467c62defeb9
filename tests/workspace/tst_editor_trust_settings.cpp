/*
 * Checks EditorTrustSettingsService: which launch arguments each tool id gets, where each editor's
 * user settings file sits under APPDATA, and how ensureConfigured merges three workspace-trust
 * keys into those JSON files. Most tests use MemoryFileSystem and MemoryEnvironment, so writes can
 * be counted, made to fail and read back as bytes. One test uses the real file system in a
 * temporary directory to check timestamps and permissions. Warnings and errors are caught through
 * KxLogger listeners. The last test checks core::setJsonMembers directly, whose keep-in-place,
 * report-a-change behaviour the merge rows rely on.
 */
#include "workspace/editor_trust_settings.h"

#include "core/json_settings_file.h"
#include "core/logging/kx_logger.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "support/memory_file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::workspace;
using quorrel::test::MemoryFileSystem;

namespace {

// Fixed APPDATA value for the in-memory tests; every expected path is built from it, so the
// service must join with backslashes under the Windows rules.
const QString roaming = u"C:\\Users\\dev\\AppData\\Roaming"_s;
// The three editor folders the tests loop over; the writeCount checks of 3 match one write per
// entry here.
const QStringList editorFolders{u"Code"_s, u"Cursor"_s, u"Antigravity"_s};

// For "Code" this gives roaming + "\Code\User\settings.json".
QString windowsSettingsFile(const QString &editorFolder)
{
    return roaming + u"\\"_s + editorFolder + u"\\User\\settings.json"_s;
}

// Expected bytes when no settings file exists: the three keys in this order, two-space indent and
// a trailing newline. Files are compared byte for byte, so key order and formatting are part of
// what is checked.
const QByteArray mergedFromEmpty = "{\n"
                                   "  \"security.workspace.trust.enabled\": false,\n"
                                   "  \"security.workspace.trust.startupPrompt\": \"never\",\n"
                                   "  \"security.workspace.trust.emptyWindow\": true\n"
                                   "}\n";

// Returns the "<missing>" marker when the file cannot be opened, so a comparison fails with a
// readable value instead of an empty array.
QByteArray readLocal(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows its partner reads with
// QFETCH.
class EditorTrustSettingsTest : public QObject
{
    Q_OBJECT
private slots:
    // Tool ids without trust arguments must give an empty list, as the last two rows show.
    void launchArguments_data()
    {
        QTest::addColumn<QString>("toolId");
        QTest::addColumn<QStringList>("arguments");
        // Only this row adds arguments after "--disable-workspace-trust", and the list is compared
        // in order.
        QTest::newRow("cursor") << u"cursor"_s
                                << QStringList{u"--disable-workspace-trust"_s, u"--new-window"_s,
                                               u"--classic"_s};
        QTest::newRow("code") << u"code"_s << QStringList{u"--disable-workspace-trust"_s};
        QTest::newRow("antigravity")
            << u"antigravity"_s << QStringList{u"--disable-workspace-trust"_s};
        QTest::newRow("idea") << u"idea"_s << QStringList();
        QTest::newRow("claude") << u"claude"_s << QStringList();
    }
    void launchArguments()
    {
        QFETCH(QString, toolId);
        QFETCH(QStringList, arguments);
        QCOMPARE(EditorTrustSettingsService::launchArgumentsFor(toolId), arguments);
    }

    void settingsPaths_data()
    {
        // The marker "<unset>" leaves the variable out entirely, which is a different case from a
        // blank value.
        QTest::addColumn<QString>("appData"); // "<unset>" for none
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("path");
        QTest::newRow("code") << roaming << u"code"_s << windowsSettingsFile(u"Code"_s);
        // Spaces around APPDATA must be trimmed before joining, or the path would start with
        // blanks.
        QTest::newRow("antigravity, APPDATA trimmed")
            << u"  "_s + roaming + u" "_s << u"antigravity"_s
            << windowsSettingsFile(u"Antigravity"_s);
        // A tool with no settings file gives nullopt, which the test folds into an empty string.
        QTest::newRow("no file for idea") << roaming << u"idea"_s << QString();
        // Whitespace-only APPDATA counts as no APPDATA.
        QTest::newRow("blank APPDATA") << u"   "_s << u"cursor"_s << QString();
        QTest::newRow("APPDATA unset") << u"<unset>"_s << u"cursor"_s << QString();
    }
    void settingsPaths()
    {
        QFETCH(QString, appData);
        QFETCH(QString, editor);
        QFETCH(QString, path);
        MemoryFileSystem files;
        core::MemoryEnvironment environment;
        // For the "<unset>" row the environment stays empty, so the lookup finds no variable at
        // all.
        if (appData != "<unset>"_L1)
            environment.set(u"APPDATA"_s, appData);
        EditorTrustSettingsService trust(files, environment, ExecutableSearchRules::Windows);
        // value_or(QString()) lets one column hold both a path and "no path".
        QCOMPARE(trust.userSettingsPath(editor).value_or(QString()), path);
    }

    void mergesEachEditorsFile_data()
    {
        // An empty value means no file is created before the run.
        QTest::addColumn<QByteArray>("before"); // empty: no file
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("no file") << QByteArray() << mergedFromEmpty;
        // Unknown keys keep their place and value, the existing trust flag is overwritten where it
        // stands, and the two missing keys are appended in fixed order.
        QTest::newRow("font size kept first, flag turned off, two keys appended")
            << QByteArray(R"({"editor.fontSize": 14, "security.workspace.trust.enabled": true})")
            << QByteArray("{\n"
                          "  \"editor.fontSize\": 14,\n"
                          "  \"security.workspace.trust.enabled\": false,\n"
                          "  \"security.workspace.trust.startupPrompt\": \"never\",\n"
                          "  \"security.workspace.trust.emptyWindow\": true\n"
                          "}\n");
        // A key whose value has another JSON type (the number 0) is replaced in its own slot;
        // nested arrays and objects elsewhere survive and are re-indented.
        QTest::newRow("a prompt of another kind is replaced in place")
            << QByteArray(R"({"security.workspace.trust.startupPrompt": 0, "z": [1, {"y": null}]})")
            << QByteArray("{\n"
                          "  \"security.workspace.trust.startupPrompt\": \"never\",\n"
                          "  \"z\": [\n    1,\n    {\n      \"y\": null\n    }\n  ],\n"
                          "  \"security.workspace.trust.enabled\": false,\n"
                          "  \"security.workspace.trust.emptyWindow\": true\n"
                          "}\n");
    }
    void mergesEachEditorsFile()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        MemoryFileSystem files;
        core::MemoryEnvironment environment({{u"APPDATA"_s, roaming}});
        // The same starting content goes into all three editors' files.
        if (!before.isEmpty()) {
            for (const QString &editor : editorFolders)
                files.addFile(windowsSettingsFile(editor), before);
        }
        EditorTrustSettingsService(files, environment, ExecutableSearchRules::Windows)
            .ensureConfigured();
        for (const QString &editor : editorFolders)
            QCOMPARE(files.readFile(windowsSettingsFile(editor)), after);
        // One write per editor folder.
        QCOMPARE(files.writeCount(), 3);

        // Run again, nothing is rewritten.
        EditorTrustSettingsService(files, environment, ExecutableSearchRules::Windows)
            .ensureConfigured();
        // The second run finds every file already merged and writes nothing, so the count stays at
        // 3.
        QCOMPARE(files.writeCount(), 3);
    }

    void filesThatAreNoObjectStayByteForByte_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Inputs that are not a plain JSON object: comments with a trailing comma, truncated text,
        // a top-level array and bytes that are not valid UTF-8.
        QTest::newRow("comments") << QByteArray("{\n  // mine\n  \"editor.fontSize\": 14,\n}\n");
        QTest::newRow("broken") << QByteArray("{\"security.workspace.trust.enabled\": ");
        QTest::newRow("an array") << QByteArray("[{\"a\": 1}]");
        QTest::newRow("not UTF-8") << QByteArray("{\"a\": \"\xff\"}");
    }
    void filesThatAreNoObjectStayByteForByte()
    {
        QFETCH(QByteArray, content);
        MemoryFileSystem files;
        core::MemoryEnvironment environment({{u"APPDATA"_s, roaming}});
        // Only one editor's file is seeded; the other two start absent and must still be created.
        files.addFile(windowsSettingsFile(u"Cursor"_s), content);
        QStringList warnings;
        // The subscription is kept in a named variable for the whole call; the lambda appends to
        // warnings by reference.
        const core::LogSubscription subscription =
            core::KxLogger::addListener([&warnings](const core::LogRecord &record) {
                if (record.level == core::LogLevel::Warning)
                    warnings.append(record.message);
            });
        EditorTrustSettingsService(files, environment, ExecutableSearchRules::Windows)
            .ensureConfigured();
        // Content that cannot be merged is left byte for byte as it was.
        QCOMPARE(files.readFile(windowsSettingsFile(u"Cursor"_s)), content);
        // The other editors are still configured.
        QCOMPARE(files.readFile(windowsSettingsFile(u"Code"_s)), mergedFromEmpty);
        QCOMPARE(files.readFile(windowsSettingsFile(u"Antigravity"_s)), mergedFromEmpty);
        // Exactly one warning, starting with the fixed prefix and naming the skipped path.
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().startsWith(u"[EditorTrustSettings] settings left alone"_s));
        QVERIFY(warnings.first().contains(windowsSettingsFile(u"Cursor"_s)));
    }

    void aFailedWriteIsLoggedAndTheNextEditorFollows()
    {
        MemoryFileSystem files;
        core::MemoryEnvironment environment({{u"APPDATA"_s, roaming}});
        // Only the first write fails; the expected error names "code", so code is the first editor
        // written, and the others must still follow.
        files.failNextWrite();
        QStringList errors;
        const core::LogSubscription subscription =
            core::KxLogger::addListener([&errors](const core::LogRecord &record) {
                if (record.level == core::LogLevel::Error)
                    errors.append(record.message);
            });
        EditorTrustSettingsService(files, environment, ExecutableSearchRules::Windows)
            .ensureConfigured();
        // The error names the tool id, not the path, and no other error is logged.
        QCOMPARE(errors, QStringList{u"[EditorTrustSettings] failed for code"_s});
        // The failed write leaves no file behind.
        QVERIFY(!files.exists(windowsSettingsFile(u"Code"_s)));
        QCOMPARE(files.readFile(windowsSettingsFile(u"Cursor"_s)), mergedFromEmpty);
        QCOMPARE(files.readFile(windowsSettingsFile(u"Antigravity"_s)), mergedFromEmpty);
    }

    // The real file system in a temporary APPDATA.
    void mergesInATemporaryAppData()
    {
        // QTemporaryDir deletes its directory when the test returns.
        QTemporaryDir appData;
        QVERIFY(appData.isValid());
        core::LocalFileSystem files;
        core::MemoryEnvironment environment({{u"APPDATA"_s, appData.path()}},
                                            core::MemoryEnvironment::Names::CaseSensitive);
        // Slash-separated paths under the temporary APPDATA; the service must resolve the same
        // files with the Posix rules given below.
        const QString code = appData.filePath(u"Code/User/settings.json"_s);
        const QString cursor = appData.filePath(u"Cursor/User/settings.json"_s);
        const QString antigravity = appData.filePath(u"Antigravity/User/settings.json"_s);
        // Only one editor's folder is created, so the service must create the missing User folders
        // of the other two when writing.
        QVERIFY(QDir().mkpath(QFileInfo(cursor).path()));
        // The block comment makes this text non-strict JSON, so it must survive untouched.
        const QByteArray withComments = "{ /* keep */ \"workbench.colorTheme\": \"Dark\" }";
        {
            QFile file(cursor);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(withComments);
        }
        EditorTrustSettingsService trust(files, environment, ExecutableSearchRules::Posix);
        trust.ensureConfigured();
        QCOMPARE(readLocal(code), mergedFromEmpty);
        QCOMPARE(readLocal(antigravity), mergedFromEmpty);
        QCOMPARE(readLocal(cursor), withComments);

        // Unchanged: the file is not replaced; a replacement would be writable again.
        const QFileInfo before(code);
        // Taken before the second run so any rewrite would show up as a new time.
        const QDateTime modified = before.fileTime(QFileDevice::FileModificationTime);
        // Owner-read-only from here on; together with the unchanged time, a write bit on this path
        // afterwards would mean the file was replaced.
        QFile::setPermissions(code, QFile::ReadOwner);
        trust.ensureConfigured();
        QCOMPARE(readLocal(code), mergedFromEmpty);
        QCOMPARE(QFileInfo(code).fileTime(QFileDevice::FileModificationTime), modified);
        QCOMPARE(QFileInfo(code).permissions() & QFile::WriteOwner, QFile::Permissions());
    }

    void withoutAppDataNothingIsTouched()
    {
        MemoryFileSystem files;
        // Only USERPROFILE is set; the service must not derive a roaming folder from it.
        core::MemoryEnvironment environment({{u"USERPROFILE"_s, u"C:\\Users\\dev"_s}});
        EditorTrustSettingsService(files, environment, ExecutableSearchRules::Windows)
            .ensureConfigured();
        QCOMPARE(files.writeCount(), 0);
        // Not even the roaming folder is created.
        QVERIFY(!files.exists(roaming));
    }

    void setJsonMembersKeepsPlacesAndSaysWhetherItChanged()
    {
        // Keys start in the order b, a.
        core::Json object = core::parseJson(R"({"b": 1, "a": false})");
        // Same values in another order: nothing changes, and false is returned.
        QVERIFY(!core::setJsonMembers(object, core::parseJson(R"({"a": false, "b": 1})")));
        // Changing a and adding c returns true; a stays in second place and c is appended.
        QVERIFY(core::setJsonMembers(object, core::parseJson(R"({"a": true, "c": "x"})")));
        // dumpJson writes compact output without spaces.
        QCOMPARE(core::dumpJson(object), QByteArray(R"({"b":1,"a":true,"c":"x"})"));
        // Another kind with the same meaning is a change: 1 is no true.
        QVERIFY(core::setJsonMembers(object, core::parseJson(R"({"b": true})")));
        // b keeps its first place even though its value changed type.
        QCOMPARE(core::dumpJson(object), QByteArray(R"({"b":true,"a":true,"c":"x"})"));
    }
};

// Runs the slots without creating a GUI application.
QTEST_GUILESS_MAIN(EditorTrustSettingsTest)
#include "tst_editor_trust_settings.moc"
