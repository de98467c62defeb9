/*
 * Unit tests for the tool-check progress model, run with Qt Test. The first table fixes each
 * ToolCheckItemStatus value's integer position and its text. The second table maps a
 * DeveloperToolStatus to an item status from its installed flag and metadata flags, which shows
 * which flag takes precedence. The last test checks that completedTools returns the stored results
 * in item order and leaves out items that have none.
 */
#include "workspace/tool_check_progress.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel::workspace;

namespace {

// Builds a status whose name is the upper-cased executable and whose version label depends only on
// installed. The metadata is moved in, so each test row passes its own copy.
DeveloperToolStatus tool(const QString &executable, bool installed, ToolMetadata metadata = {})
{
    DeveloperToolStatus status;
    status.name = executable.toUpper();
    status.executable = executable;
    status.installed = installed;
    status.versionLabel = installed ? u"1.0"_s : u"Nicht gefunden"_s;
    status.metadata = std::move(metadata);
    return status;
}

} // namespace

class TestToolCheckProgress final : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs an enum value with its expected integer and a label of the form
    // "ToolCheckItemStatus.<value name>".
    void statusTexts_data()
    {
        QTest::addColumn<ToolCheckItemStatus>("status");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        QTest::newRow("pending") << ToolCheckItemStatus::pending << 0
                                 << u"ToolCheckItemStatus.pending"_s;
        QTest::newRow("checking") << ToolCheckItemStatus::checking << 1
                                  << u"ToolCheckItemStatus.checking"_s;
        QTest::newRow("installed")
            << ToolCheckItemStatus::installed << 2 << u"ToolCheckItemStatus.installed"_s;
        QTest::newRow("updateAvailable") << ToolCheckItemStatus::updateAvailable << 3
                                         << u"ToolCheckItemStatus.updateAvailable"_s;
        QTest::newRow("missing") << ToolCheckItemStatus::missing << 4
                                 << u"ToolCheckItemStatus.missing"_s;
        QTest::newRow("unavailable")
            << ToolCheckItemStatus::unavailable << 5 << u"ToolCheckItemStatus.unavailable"_s;
    }
    void statusTexts()
    {
        QFETCH(ToolCheckItemStatus, status);
        QFETCH(int, position);
        QFETCH(QString, text);
        // Screens compare by position, so the order is part of the contract.
        QCOMPARE(int(status), position);
        QCOMPARE(statusText(status), text);
    }

    void itemStatusOfAResult_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<ToolMetadata>("metadata");
        QTest::addColumn<ToolCheckItemStatus>("expected");
        const ToolMetadata none;
        const ToolMetadata unavailable{{u"platformUnavailable"_s, u"true"_s}};
        const ToolMetadata zvUpdate{{u"zv_update"_s, u"true"_s}};
        const ToolMetadata extensionUpdate{{u"extension_update"_s, u"true"_s}};
        const ToolMetadata both{{u"platformUnavailable"_s, u"true"_s}, {u"zv_update"_s, u"true"_s}};
        // Only the exact lowercase text "true" counts as a set flag, so "TRUE" and "1" are ignored
        // and the row expects plain installed.
        const ToolMetadata notQuiteTrue{{u"zv_update"_s, u"TRUE"_s},
                                        {u"platformUnavailable"_s, u"1"_s}};
        QTest::newRow("installed") << true << none << ToolCheckItemStatus::installed;
        QTest::newRow("not installed") << false << none << ToolCheckItemStatus::missing;
        QTest::newRow("unavailable") << false << unavailable << ToolCheckItemStatus::unavailable;
        QTest::newRow("cli update") << true << zvUpdate << ToolCheckItemStatus::updateAvailable;
        // An update flag outranks the installed flag, so a tool that is not installed but has
        // zv_update still reports updateAvailable.
        QTest::newRow("update of a missing tool")
            << false << zvUpdate << ToolCheckItemStatus::updateAvailable;
        QTest::newRow("extension update")
            << true << extensionUpdate << ToolCheckItemStatus::updateAvailable;
        // With both flags set, unavailable wins, giving the order unavailable, then update, then
        // installed or missing.
        QTest::newRow("unavailable wins over an update")
            << true << both << ToolCheckItemStatus::unavailable;
        QTest::newRow("flags are the exact text true")
            << true << notQuiteTrue << ToolCheckItemStatus::installed;
    }
    void itemStatusOfAResult()
    {
        QFETCH(bool, installed);
        QFETCH(ToolMetadata, metadata);
        QFETCH(ToolCheckItemStatus, expected);
        // The executable is always "zv", so the rows differ only in installed and metadata.
        QCOMPARE(toolCheckItemStatusFor(tool(u"zv"_s, installed, metadata)), expected);
    }

    void completedToolsKeepItemOrderAndSkipUnchecked()
    {
        const DeveloperToolStatus git = tool(u"git"_s, true);
        const DeveloperToolStatus docker = tool(u"docker"_s, false);
        ToolCheckProgress progress;
        // Items still checking or pending carry std::nullopt instead of a result. Of these four
        // items, only Git and Docker have one.
        progress.items = {
            {u"Git"_s, u"git"_s, ToolCheckItemStatus::installed, git},
            {u"FVM"_s, u"fvm"_s, ToolCheckItemStatus::checking, std::nullopt},
            {u"Docker"_s, u"docker"_s, ToolCheckItemStatus::missing, docker},
            {u"Trelvix CLI"_s, u"zv"_s, ToolCheckItemStatus::pending, std::nullopt},
        };
        // Expected result is Git then Docker, following item order, with the FVM and Trelvix CLI
        // items skipped.
        const QList<DeveloperToolStatus> completed = progress.completedTools();
        QCOMPARE(completed.size(), 2);
        QCOMPARE(completed[0], git);
        QCOMPARE(completed[1], docker);
        // Returning two finished results out of four items leaves done false.
        QVERIFY(!progress.done);

        // A default-constructed progress has no items, so the list is empty.
        QVERIFY(ToolCheckProgress{}.completedTools().isEmpty());
    }
};

// Uses a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestToolCheckProgress)
#include "tst_tool_check_progress.moc"
