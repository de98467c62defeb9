/*
 * Checks how projectRecencyGroup sorts a project's last-opened time into notOpened, today,
 * last7Days, last30Days or older against a given now, and that enum values have a "Type.value"
 * text form. The groups table feeds a test that turns an invalid QDateTime into an empty optional
 * and passes the zone explicitly. theClockGivesNow uses the overload that takes a clock instead of
 * a time and a zone. The rows imply that whole 24-hour spans are counted between the local
 * midnights of the two dates, so the 23- and 25-hour days of daylight saving shift the count.
 */
#include "workspace/project_recency.h"

#include "support/manual_clock.h"

#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;
using namespace quorrel::workspace;

// Registers the enum with QMetaType so that QTest data columns can carry it.
Q_DECLARE_METATYPE(ProjectRecencyGroup)

namespace {

// A zone id the system cannot resolve gives an invalid QTimeZone, which initTestCase catches
// before any row runs.
const QTimeZone berlin("Europe/Berlin");

// Builds a wall-clock time in the Berlin zone, so the numbers in each row stay local across
// daylight-saving changes.
QDateTime inBerlin(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), berlin);
}

} // namespace

class ProjectRecencyTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(berlin.isValid()); }

    void groups_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("lastOpened"); // invalid: none
        QTest::addColumn<ProjectRecencyGroup>("group");
        // One minute past midnight puts a time only two minutes earlier on the previous calendar
        // date.
        const QDateTime now = inBerlin(2026, 6, 15, 0, 1);
        QTest::newRow("never") << now << QDateTime() << ProjectRecencyGroup::notOpened;
        QTest::newRow("a minute ago, same day")
            << inBerlin(2026, 6, 15, 12, 1) << inBerlin(2026, 6, 15, 12, 0)
            << ProjectRecencyGroup::today;
        // The two times are two minutes apart but fall on different local dates, so the count is
        // one day and the group is not today.
        QTest::newRow("23:59 yesterday, now 00:01")
            << now << inBerlin(2026, 6, 14, 23, 59) << ProjectRecencyGroup::last7Days;
        // A last-opened time after now is grouped as today.
        QTest::newRow("in the future") << now << inBerlin(2026, 6, 20, 9, 0)
                                       << ProjectRecencyGroup::today;
        // Both the last and the first minute of 8 June count 7 days from 15 June, so the group
        // follows the date and not the hour.
        QTest::newRow("7 days ago, late") << now << inBerlin(2026, 6, 8, 23, 59)
                                          << ProjectRecencyGroup::last7Days;
        QTest::newRow("7 days ago, early") << now << inBerlin(2026, 6, 8, 0, 0)
                                           << ProjectRecencyGroup::last7Days;
        QTest::newRow("8 days ago") << now << inBerlin(2026, 6, 7, 12, 0)
                                    << ProjectRecencyGroup::last30Days;
        // 16 May to 15 June is 30 days, the last count still in last30Days; the 31 days of the
        // next row make it older.
        QTest::newRow("exactly 30 days ago") << now << inBerlin(2026, 5, 16, 0, 1)
                                             << ProjectRecencyGroup::last30Days;
        QTest::newRow("31 days ago") << now << inBerlin(2026, 5, 15, 23, 0)
                                     << ProjectRecencyGroup::older;
        // The calendar dates are the zone's: 23:30 UTC is already the next day in Berlin.
        QTest::newRow("a UTC time read in the zone")
            << now << QDateTime(QDate(2026, 6, 13), QTime(23, 30), Qt::UTC)
            << ProjectRecencyGroup::last7Days;
        // Spring forward (29 March 2026): that day has 23 hours, so the day after it still
        // counts 0 whole days; eight calendar days that span it count 7.
        QTest::newRow("the day after the 23-hour day")
            << inBerlin(2026, 3, 30, 10, 0) << inBerlin(2026, 3, 29, 10, 0)
            << ProjectRecencyGroup::today;
        // 25 March to 2 April spans 8 dates, but one of the days has 23 hours, so 191 hours give 7
        // whole days; the same span in April has 192 hours and gives 8.
        QTest::newRow("eight days over spring forward")
            << inBerlin(2026, 4, 2, 10, 0) << inBerlin(2026, 3, 25, 10, 0)
            << ProjectRecencyGroup::last7Days;
        QTest::newRow("eight days without a change")
            << inBerlin(2026, 4, 12, 10, 0) << inBerlin(2026, 4, 4, 10, 0)
            << ProjectRecencyGroup::last30Days;
        // Fall back (25 October 2026): 25 hours still round down to one day.
        QTest::newRow("over the 25-hour day")
            << inBerlin(2026, 10, 26, 10, 0) << inBerlin(2026, 10, 25, 10, 0)
            << ProjectRecencyGroup::last7Days;
        // 20 October to 20 November spans 31 dates plus the extra hour of the 25-hour day, 745
        // hours, which is still 31 whole days and so older.
        QTest::newRow("31 days over fall back")
            << inBerlin(2026, 11, 20, 10, 0) << inBerlin(2026, 10, 20, 10, 0)
            << ProjectRecencyGroup::older;
    }
    void groups()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, lastOpened);
        QFETCH(ProjectRecencyGroup, group);
        // An invalid QDateTime in the table stands for a project never opened, which the function
        // receives as an empty optional.
        const std::optional<QDateTime> last =
            lastOpened.isValid() ? std::optional<QDateTime>(lastOpened) : std::nullopt;
        QCOMPARE(projectRecencyGroup(last, now, berlin), group);
    }

    void theClockGivesNow()
    {
        // The manual clock starts at noon UTC and is moved by advance, so each group follows from
        // these numbers alone.
        quorrel::test::ManualClock clock(QDateTime(QDate(2026, 1, 10), QTime(12, 0), Qt::UTC));
        const QDateTime twoDaysAgo = clock.now().addDays(-2);
        QCOMPARE(projectRecencyGroup(twoDaysAgo, clock), ProjectRecencyGroup::last7Days);
        // Forty days later the same time lies 42 days back, past the 30-day limit.
        clock.advance(std::chrono::hours(24 * 40));
        QCOMPARE(projectRecencyGroup(twoDaysAgo, clock), ProjectRecencyGroup::older);
        // Without a last-opened time the group is notOpened, whatever the clock says.
        QCOMPARE(projectRecencyGroup(std::nullopt, clock), ProjectRecencyGroup::notOpened);
    }

    void textForms()
    {
        // Each text is the enum's type name, a dot and the value's name, for all three enums
        // checked here.
        QCOMPARE(projectRecencyGroupText(ProjectRecencyGroup::today), u"ProjectRecencyGroup.today"_s);
        QCOMPARE(projectRecencyGroupText(ProjectRecencyGroup::last7Days),
                 u"ProjectRecencyGroup.last7Days"_s);
        QCOMPARE(projectRecencyGroupText(ProjectRecencyGroup::notOpened),
                 u"ProjectRecencyGroup.notOpened"_s);
        QCOMPARE(workspaceHealthText(WorkspaceHealth::needsBootstrap),
                 u"WorkspaceHealth.needsBootstrap"_s);
        QCOMPARE(developerToolCategoryText(DeveloperToolCategory::aiTerminal),
                 u"DeveloperToolCategory.aiTerminal"_s);
    }
};

// Runs the tests under a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(ProjectRecencyTest)
#include "tst_project_recency.moc"
