/*
 * Tests the install-progress helpers: the text of each step status and which statuses count as
 * finished, the fixed enum positions, the pure list update withStepStatus with its finished count,
 * the user-action check on ToolInstallProgress, and the install state texts. Each data-driven slot
 * pairs a _data table with a slot that fetches each row and compares, as QtTest runs them.
 */
#include "workspace/install_progress.h"

#include <QTest>

using namespace quorrel::workspace;

class TestInstallProgress final : public QObject
{
    Q_OBJECT

private slots:
    // Every status gets a row with its "Type.value" text and its finished flag. Done, failed and
    // skipped end a step, while pending and running do not. A status added to the enum needs a row
    // here.
    void stepStatusTexts_data()
    {
        QTest::addColumn<InstallProgressStepStatus>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("finished");
        QTest::newRow("pending") << InstallProgressStepStatus::pending
                                 << "InstallProgressStepStatus.pending" << false;
        QTest::newRow("running") << InstallProgressStepStatus::running
                                 << "InstallProgressStepStatus.running" << false;
        QTest::newRow("done") << InstallProgressStepStatus::done << "InstallProgressStepStatus.done"
                              << true;
        QTest::newRow("failed") << InstallProgressStepStatus::failed
                                << "InstallProgressStepStatus.failed" << true;
        QTest::newRow("skipped") << InstallProgressStepStatus::skipped
                                 << "InstallProgressStepStatus.skipped" << true;
    }
    void stepStatusTexts()
    {
        QFETCH(InstallProgressStepStatus, status);
        QFETCH(QString, text);
        QFETCH(bool, finished);
        QCOMPARE(statusText(status), text);
        QCOMPARE(isFinishedStepStatus(status), finished);
    }

    void stepStatusPositions()
    {
        // Displays compare by position, so the order is part of the contract.
        QCOMPARE(int(InstallProgressStepStatus::pending), 0);
        QCOMPARE(int(InstallProgressStepStatus::running), 1);
        QCOMPARE(int(InstallProgressStepStatus::done), 2);
        QCOMPARE(int(InstallProgressStepStatus::failed), 3);
        QCOMPARE(int(InstallProgressStepStatus::skipped), 4);
    }

    // The input holds one step in each of three statuses. Setting "repo:app" to skipped must yield
    // a new list in which only that entry differs, and the input list must keep its old value.
    void changingAStepBuildsANewList()
    {
        const QList<InstallProgressStep> steps{
            {QStringLiteral("load-repos"), QStringLiteral("Repositories laden"),
             InstallProgressStepStatus::done},
            {QStringLiteral("repo:app"), QStringLiteral("app"), InstallProgressStepStatus::running},
            {QStringLiteral("extension"), QStringLiteral("Extension"),
             InstallProgressStepStatus::pending},
        };
        const QList<InstallProgressStep> changed =
            withStepStatus(steps, QStringLiteral("repo:app"), InstallProgressStepStatus::skipped);

        QCOMPARE(steps[1].status, InstallProgressStepStatus::running); // the old list stays
        QCOMPARE(changed.size(), 3);
        QCOMPARE(changed[0], steps[0]);
        QCOMPARE(changed[1], (InstallProgressStep{QStringLiteral("repo:app"), QStringLiteral("app"),
                                                  InstallProgressStepStatus::skipped}));
        QCOMPARE(changed[2], steps[2]);
        // Worked count: in steps only load-repos is done, which gives 1. In changed, repo:app is
        // also skipped, which gives 2.
        QCOMPARE(finishedStepCount(steps), 1);
        QCOMPARE(finishedStepCount(changed), 2); // skipped counts as finished

        // An id that no step carries gives back a list equal to the input, with no step added and
        // no error.
        QCOMPARE(withStepStatus(steps, QStringLiteral("unknown"), InstallProgressStepStatus::done),
                 steps);
    }

    // Only the exact lowercase id turns the check on. A missing optional, another id, another
    // letter case and an empty string all give false.
    void dockerDesktopConfirmation_data()
    {
        QTest::addColumn<std::optional<QString>>("userActionId");
        QTest::addColumn<bool>("expected");
        QTest::newRow("none") << std::optional<QString>() << false;
        QTest::newRow("docker desktop")
            << std::optional<QString>(u"docker-desktop-confirm"_qs) << true;
        QTest::newRow("other id") << std::optional<QString>(u"wsl-reboot"_qs) << false;
        QTest::newRow("other letter case")
            << std::optional<QString>(u"Docker-Desktop-Confirm"_qs) << false;
        QTest::newRow("empty") << std::optional<QString>(QString()) << false;
    }
    void dockerDesktopConfirmation()
    {
        QFETCH(std::optional<QString>, userActionId);
        QFETCH(bool, expected);
        // The message is the same in every row, so only userActionId decides the result.
        ToolInstallProgress record;
        record.message = QStringLiteral("Docker Desktop wartet");
        record.userActionId = userActionId;
        QCOMPARE(record.needsDockerDesktopConfirmation(), expected);
    }

    // Only two states are checked, both in the same "Type.value" form as the step status texts.
    void installStateTexts()
    {
        QCOMPARE(stateText(DeveloperToolInstallState::running),
                 QStringLiteral("DeveloperToolInstallState.running"));
        QCOMPARE(stateText(DeveloperToolInstallState::cancelled),
                 QStringLiteral("DeveloperToolInstallState.cancelled"));
    }
};

QTEST_GUILESS_MAIN(TestInstallProgress)
#include "tst_install_progress.moc"
