/*
 * Tests the projects view. Pure helpers are checked with data rows: grid metrics, initials, icon
 * address lookup, clone need and date grouping. The view itself is mounted in a QScrollArea and
 * fed by a Bench, whose ProjectsViewSources lambdas read fields the test owns and record each
 * callback. A test changes those fields and calls refresh() to move the view between its grid,
 * no-projects and no-organization states, counting builds, reloads, opens and HTTP sends along the
 * way. Two tests run the whole MainScaffold over the fixture backend through MainWindowTestBench,
 * and a screenshot test captures each state for each brightness.
 */
#include "main_window_test_bench.h"

#include "main_window/dialog_test_helpers.h"
#include "main_window/projects/project_icon.h"
#include "main_window/projects/projects_pane.h"
#include "main_window/projects/projects_view.h"
#include "main_window/workspace_pane.h"

#include "core/l10n/app_localizations.h"
#include "core/platform/http_client.h"
#include "core/ui/app_assets.h"
#include "core/ui/app_colors.h"
#include "core/ui/clamped_text.h"
#include "core/ui/empty_state.h"
#include "core/ui/icon_text_button.h"
#include "core/ui/image_loader.h"
#include "core/ui/platform_theme.h"

#include "core/async/detached_task.h"
#include "support/fixture_http_server.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

using namespace quorrel;
using namespace quorrel::main_window;
using namespace quorrel::test;
using namespace Qt::StringLiterals;

// Registers core::Brightness as a metatype so it can be a QFETCH column, as in screenshots() where
// the rows come from addBrightnessRows().
Q_DECLARE_METATYPE(quorrel::core::Brightness)

namespace {

// Expectations read translated texts through this shortcut rather than as literals. initTestCase
// selects English before any test runs, so literals such as "Today" also hold.
const core::AppLocalizations &l10n()
{
    return core::AppLocalizations::current();
}

using test::applyTheme;

// Returns a solid square of side by side pixels encoded as PNG. The bytes go into a QBuffer over
// png, so nothing touches disk. The result serves both as the fixture server's icon body and as a
// local file's content.
QByteArray pngOf(int side)
{
    QImage picture(side, side, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

// A fixed "now": Monday 4 May 2026, 10:30 UTC.
const QDateTime kNow(QDate(2026, 5, 4), QTime(10, 30), Qt::UTC);

// The id is "p-" plus the slug, so Bench::icons is keyed as "p-<slug>". An empty name falls back
// to the slug. The description is padded with spaces on both sides. Leaving opened empty means the
// project was never opened, which puts it under "Not opened yet" in the date groups.
workspace::WorkspaceProject project(const QString &slug, std::optional<QDateTime> opened = {},
                                    const QString &name = {})
{
    workspace::WorkspaceProject p;
    p.id = u"p-"_s + slug;
    p.slug = slug;
    p.name = name.isEmpty() ? slug : name;
    p.description = u"  The %1 project, with a description long enough to be cut off at the end "
                    u"of its single line.  "_s.arg(slug);
    p.lastOpenedAt = std::move(opened);
    return p;
}

// Only the project list varies between tests; the workspace root is the same each time.
workspace::DeveloperWorkspaceSnapshot snapshotOf(QList<workspace::WorkspaceProject> projects)
{
    workspace::DeveloperWorkspaceSnapshot snapshot;
    snapshot.workspaceRoot = u"/work/space"_s;
    snapshot.projects = std::move(projects);
    return snapshot;
}

// The real client, counting what reaches it.
class CountingHttpClient final : public core::HttpClient
{
public:
    core::NetworkHttpClient real;
    int sends = 0;
    // The count rises before the first await, so every request handed to send is counted, whether
    // it succeeds or fails. stream() forwards without counting, and icons() compares sends with
    // the fixture server's own request count.
    QCoro::Task<core::HttpResponse> send(core::HttpRequest request) override
    {
        ++sends;
        core::HttpClient &client = real;
        co_return co_await client.send(std::move(request));
    }
    std::unique_ptr<core::HttpStream> stream(core::HttpRequest request,
                                             core::HttpStreamOptions options) override
    {
        return real.stream(std::move(request), options);
    }
};

// The state the window would hand the view, held by the test.
struct Bench
{
    // images keeps a reference to http. Members are built in declaration order, so http must stay
    // declared above images.
    CountingHttpClient http;
    core::ImageLoader images{http};
    // By default an organization is selected, nothing reloads and there is no snapshot. Each test
    // sets current before building a Window.
    bool organization = true;
    bool reloading = false;
    std::optional<workspace::DeveloperWorkspaceSnapshot> current;
    QHash<QString, QString> icons;
    int reloads = 0;
    int creates = 0;
    QList<workspace::WorkspaceProject> opened;
    QList<workspace::WorkspaceProject> details;

    // Every lambda captures this, so the Bench must outlive each view built from these sources. A
    // test changes a field and then calls refresh(), and the view reads the new value. now is
    // pinned to kNow so that date groups never depend on the real clock.
    ProjectsViewSources sources()
    {
        ProjectsViewSources s;
        s.snapshot = [this] { return current; };
        s.hasOrganization = [this] { return organization; };
        s.reloading = [this] { return reloading; };
        // An id with no entry gives nullopt. An entry is passed through as stored, even a blank
        // one, and icons() expects a blank address to give a placeholder with no tile.
        s.iconUrl = [this](const QString &id) -> std::optional<QString> {
            const auto found = icons.constFind(id);
            return found == icons.constEnd() ? std::nullopt : std::optional(*found);
        };
        s.defaultLaunchOption = [] { return workspace::projectLaunchToolOptions().first(); };
        s.now = [] { return kNow; };
        s.reload = [this] { ++reloads; };
        s.createProject = [this] { ++creates; };
        s.openProject = [this](const workspace::WorkspaceProject &p) { opened.append(p); };
        s.showDetails = [this](const workspace::WorkspaceProject &p) { details.append(p); };
        s.images = &images;
        return s;
    }
};

// The view in a scrolling window as the section pane holds it.
struct Window
{
    // window owns the scroll area through the Qt parent. The view is created without a parent and
    // reparented to the scroll area by setWidget, which then owns it.
    QWidget window;
    QScrollArea *scroll;
    ProjectsView *view;

    Window(Bench &bench, int width, int height = 900)
    {
        window.resize(width, height);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        scroll = new QScrollArea(&window);
        // Because the widget is resizable, the view follows the viewport width, so the window
        // width alone sets the grid's column count. With the horizontal bar off, wide content
        // cannot push the view past the viewport.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view = new ProjectsView(bench.sources());
        scroll->setWidget(view);
        layout->addWidget(scroll);
        window.show();
    }
    // Returns false when the window is never exposed, so callers wrap it in QVERIFY. Otherwise it
    // flushes pending events and waits 20 ms, giving layout and near-view card building a chance
    // to run before assertions.
    bool settle()
    {
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        QApplication::processEvents();
        QTest::qWait(20);
        return true;
    }
    // findChild searches recursively from the top-level window, so it reaches the cards and
    // buttons inside the scroll area. It returns nullptr when nothing matches, which several tests
    // assert directly.
    template <typename T = QWidget> T *find(const QString &name) const
    {
        return window.findChild<T *>(name);
    }
    // On failure, QVERIFY returns from save only; QTest still records the failure against the
    // running test. Events are flushed first so the grab shows the latest layout.
    void save(const QString &state, core::Brightness brightness)
    {
        QApplication::processEvents();
        QVERIFY(saveScreenshot(&window, u"projects_"_s + state, brightness));
    }
};

// Every third project (i = 0, 3, 6, …) is opened i % 40 days before kNow; the others are never
// opened. For example, i = 3 is 3 days back and i = 42 is 2 days back. Slugs are zero-padded to
// three digits, so 7 gives "project-007" and 199 gives "project-199".
QList<workspace::WorkspaceProject> manyProjects(int count)
{
    QList<workspace::WorkspaceProject> projects;
    for (int i = 0; i < count; ++i) {
        std::optional<QDateTime> opened;
        if (i % 3 == 0)
            opened = kNow.addDays(-(i % 40));
        projects.append(project(u"project-%1"_s.arg(i, 3, 10, QLatin1Char('0')), opened,
                                u"Project %1"_s.arg(i)));
    }
    return projects;
}

} // namespace

class TestProjectsView : public QObject
{
    Q_OBJECT

private:
    // Returns an empty pointer if exposure fails or if the shell screen with a ProjectsView does
    // not appear within 10 s. Callers QVERIFY the result before using it.
    std::unique_ptr<MainScaffold> openShell(MainWindowTestBench &bench)
    {
        std::unique_ptr<MainScaffold> window = bench.makeWindow();
        window->resize(1280, 720);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return {};
        const bool shown = QTest::qWaitFor(
            [&] {
                return window->shownScreen() == MainScaffoldScreen::shell &&
                       window->findChild<ProjectsView *>();
            },
            10000);
        if (!shown)
            return {};
        return window;
    }
    // The sign-in announcement ends before its services go.
    void closeWindow(MainWindowTestBench &bench, std::unique_ptr<MainScaffold> &window)
    {
        // window.reset() runs only after the heartbeat check passes. If the check times out, the
        // QTRY macro returns early and the caller's unique_ptr destroys the window at scope end
        // instead.
        window->controller().showSection(DesktopSection::projects);
        QTRY_VERIFY_WITH_TIMEOUT(bench.computer->isHeartbeatRunning(), 10000);
        window.reset();
    }

private slots:
    // Runs once before all test functions. English makes the literal expectations valid, and the
    // assets root lets icons and themes load from the build folder.
    void initTestCase()
    {
        core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"en"));
        core::setAppAssetsRoot(test::builtAssetsFolder());
    }

    // The gap is always 12. A card is at least 280 wide and there are at most four columns, so n
    // columns need n·280 + (n−1)·12.
    void gridMetrics_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<qreal>("cardWidth");
        const qreal infinity = std::numeric_limits<qreal>::infinity();
        // Widths that are zero, negative, infinite or NaN all fall back to one column of the
        // minimum card width, 280.
        QTest::newRow("zero") << 0.0 << 1 << 280.0;
        QTest::newRow("negative") << -40.0 << 1 << 280.0;
        QTest::newRow("infinite") << infinity << 1 << 280.0;
        QTest::newRow("minus infinite") << -infinity << 1 << 280.0;
        QTest::newRow("not a number") << std::numeric_limits<qreal>::quiet_NaN() << 1 << 280.0;
        // 1000 cannot fit four columns (which need 1156), so it takes three: (1000 − 24) / 3 ≈
        // 325.33. 572 is exactly 2·280 + 12, so it gives two columns; 571 is one short and falls
        // back to one full-width column. At 3000 the cap of four stretches each card to (3000 −
        // 36) / 4 = 741.
        QTest::newRow("1000") << 1000.0 << 3 << 976.0 / 3;
        QTest::newRow("571") << 571.0 << 1 << 571.0;
        QTest::newRow("572") << 572.0 << 2 << 280.0;
        QTest::newRow("1156") << 1156.0 << 4 << 280.0;
        QTest::newRow("very wide") << 3000.0 << 4 << (3000.0 - 36) / 4;
        QTest::newRow("narrow") << 120.0 << 1 << 120.0;
    }

    void gridMetrics()
    {
        QFETCH(qreal, width);
        QFETCH(int, columns);
        QFETCH(qreal, cardWidth);
        const ProjectGridMetrics metrics = projectOverviewGridMetrics(width);
        QCOMPARE(metrics.columns, columns);
        QCOMPARE(metrics.gap, 12.0);
        // The comparison uses a tolerance because 976 / 3 is not exact in floating point, and the
        // failure message prints the actual width.
        QVERIFY2(std::abs(metrics.cardWidth - cardWidth) < 1e-9,
                 qPrintable(QString::number(metrics.cardWidth)));
    }

    // The rows pin these rules. '-' and '_' split the name into parts, and the first letter of
    // each of the first two parts is used. A single part gives its first two letters, so "web2"
    // gives "WE". An empty or blank name falls back to the slug. A name of only separators gives a
    // fixed pair, not taken from the slug. Letters outside A–Z are skipped, so "Éclair"
    // contributes "C".
    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("initials");
        QTest::newRow("two parts") << u"my-cool_app"_s << u"s"_s << u"MC"_s;
        QTest::newRow("one letter") << u"a"_s << u"s"_s << u"A"_s;
        QTest::newRow("one part") << u"web2"_s << u"s"_s << u"WE"_s;
        QTest::newRow("empty name, slug") << QString() << u"x"_s << u"X"_s;
        QTest::newRow("blank name, slug") << u"   "_s << u"shop-front"_s << u"SF"_s;
        QTest::newRow("only separators") << u"---"_s << u"s"_s << u"ZV"_s;
        QTest::newRow("letters outside A-Z") << u"Éclair Studio"_s << u"s"_s << u"CS"_s;
    }

    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, slug);
        QFETCH(QString, initials);
        QCOMPARE(projectInitials(name, slug), initials);
    }

    // Expects the stored address to be trimmed. A blank or absent iconUrl gives nullopt, and so
    // does an id with no matching project.
    void iconAddresses()
    {
        account::UserProject listed;
        listed.id = u"p-1"_s;
        listed.iconUrl = u"  /media/p-1.png "_s;
        account::UserProject blank;
        blank.id = u"p-2"_s;
        blank.iconUrl = u"   "_s;
        account::UserProject none;
        none.id = u"p-3"_s;
        const QList<account::UserProject> projects{listed, blank, none};
        QCOMPARE(projectIconUrlForProject(u"p-1"_s, projects), std::optional(u"/media/p-1.png"_s));
        QCOMPARE(projectIconUrlForProject(u"p-2"_s, projects), std::nullopt);
        QCOMPARE(projectIconUrlForProject(u"p-3"_s, projects), std::nullopt);
        QCOMPARE(projectIconUrlForProject(u"p-9"_s, projects), std::nullopt);
    }

    void remoteClone_data()
    {
        QTest::addColumn<int>("folder"); // 0 blank, 1 missing, 2 present
        QTest::addColumn<bool>("gitRepository");
        QTest::addColumn<workspace::WorkspaceHealth>("health");
        QTest::addColumn<bool>("needsClone");
        using H = workspace::WorkspaceHealth;
        // A blank or missing folder needs a clone whatever the health says. An existing Git
        // repository never needs one, even with health needsClone. Without Git, the health alone
        // decides.
        QTest::newRow("no folder") << 0 << true << H::ready << true;
        QTest::newRow("folder gone") << 1 << true << H::ready << true;
        QTest::newRow("a Git repository") << 2 << true << H::needsClone << false;
        QTest::newRow("no Git, ready") << 2 << false << H::ready << false;
        QTest::newRow("no Git, needs a clone") << 2 << false << H::needsClone << true;
    }

    void remoteClone()
    {
        QFETCH(int, folder);
        QFETCH(bool, gitRepository);
        QFETCH(workspace::WorkspaceHealth, health);
        QFETCH(bool, needsClone);
        // The temporary directory is removed at scope end. Row 1 points at a path inside it that
        // is never created.
        QTemporaryDir root;
        workspace::WorkspaceProject p = project(u"shop"_s);
        p.workspaceRoot = folder == 0   ? u"  "_s
                          : folder == 1 ? root.filePath(u"gone"_s)
                                        : root.path();
        workspace::WorkspaceRepository repository;
        repository.isGitRepository = gitRepository;
        p.repositories = {repository};
        p.health = health;
        QCOMPARE(remoteProjectNeedsClone(p), needsClone);
    }

    // Five projects opened today and one never: one heading above the first card and one above
    // the sixth, which may stand in today's row.
    void groupsOnAFixedNow()
    {
        QList<workspace::WorkspaceProject> projects;
        // Each of the five is opened i minutes before kNow, so all fall on the same UTC day.
        for (int i = 0; i < 5; ++i)
            projects.append(project(u"t%1"_s.arg(i), kNow.addSecs(-60 * i)));
        projects.append(project(u"never"_s));
        // Passing UTC puts the "Today" boundary at UTC midnight, matching kNow's zone.
        const QList<ProjectDateGroup> groups =
            groupProjectsByDate(projects, kNow, QTimeZone::utc());
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups.at(0).heading, u"Today"_s);
        QCOMPARE(groups.at(0).projects.size(), 5);
        QCOMPARE(groups.at(1).heading, u"Not opened yet"_s);
        QCOMPARE(groups.at(1).projects.first().slug, u"never"_s);

        Bench bench;
        bench.current = snapshotOf(projects);
        Window w(bench, 1400);
        QVERIFY(w.settle());
        ProjectGrid *grid = w.view->grid();
        QVERIFY(grid);
        // 1400 is wide enough for the four-column maximum (which needs 1156).
        QCOMPARE(grid->metrics().columns, 4);
        // headingAt returns text only at the index that starts a group and an empty string
        // elsewhere. Index 5 starts the second group even though, with four columns, it shares a
        // row with the fifth "Today" card.
        QCOMPARE(grid->headingAt(0), u"Today"_s);
        for (int i = 1; i < 5; ++i)
            QCOMPARE(grid->headingAt(i), QString());
        QCOMPARE(grid->headingAt(5), u"Not opened yet"_s);

        // The headings are read out: one widget per group, named by its text, above its card.
        const QList<core::ClampedText *> headings =
            grid->findChildren<core::ClampedText *>(u"local-projects-group-heading"_s);
        // Exactly one heading widget per group, not one per row.
        QCOMPARE(headings.size(), 2);
        const QList<ProjectOverviewCard *> cards = grid->cards();
        // Each tuple pairs a heading widget with its text and the slug of the first card in its
        // group.
        for (const auto &[heading, text, slug] :
             {std::tuple{headings.at(0), u"Today"_s, u"t0"_s},
              std::tuple{headings.at(1), u"Not opened yet"_s, u"never"_s}}) {
            QCOMPARE(heading->accessibleName(), text);
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(heading);
            QCOMPARE(accessible->role(), QAccessible::Heading);
            QCOMPARE(accessible->text(QAccessible::Name), text);
            QVERIFY(heading->isVisible());
            const auto card = std::find_if(cards.begin(), cards.end(), [&](auto *c) {
                return c->objectName() == u"local-project-"_s + slug;
            });
            QVERIFY(card != cards.end());
            // The heading shares the card's left edge and ends above it, within headingHeight.
            QCOMPARE(heading->x(), (*card)->x());
            QVERIFY(heading->geometry().bottom() < (*card)->y());
            QVERIFY(heading->geometry().bottom() >= (*card)->y() - ProjectGrid::headingHeight);
        }
    }

    void groupOrderAndSnapshotOrder()
    {
        // The input order is deliberately shuffled. Ages map to groups as follows: 3 days goes to
        // "Last 7 days", 20 to "Last 30 days", 90 to "Older". Within "Today" the newest comes
        // first, so today-b (5 s) precedes today-a (50 s).
        const QList<workspace::WorkspaceProject> projects{
            project(u"old"_s, kNow.addDays(-90)),    project(u"never"_s),
            project(u"week"_s, kNow.addDays(-3)),    project(u"month"_s, kNow.addDays(-20)),
            project(u"today-b"_s, kNow.addSecs(-5)), project(u"today-a"_s, kNow.addSecs(-50))};
        const QList<ProjectDateGroup> groups =
            groupProjectsByDate(projects, kNow, QTimeZone::utc());
        QStringList headings;
        QStringList slugs;
        for (const ProjectDateGroup &group : groups) {
            headings << group.heading;
            for (const workspace::WorkspaceProject &p : group.projects)
                slugs << p.slug;
        }
        QCOMPARE(headings, QStringList({u"Today"_s, u"Last 7 days"_s, u"Last 30 days"_s, u"Older"_s,
                                        u"Not opened yet"_s}));
        QCOMPARE(slugs, QStringList({u"today-b"_s, u"today-a"_s, u"week"_s, u"month"_s, u"old"_s,
                                     u"never"_s}));
    }

    void noOrganization()
    {
        Bench bench;
        // With no organization, that state wins even though the snapshot holds a project, and no
        // grid is built.
        bench.organization = false;
        bench.current = snapshotOf({project(u"shop"_s)});
        Window w(bench, 1000);
        QVERIFY(w.settle());
        QCOMPARE(w.view->shown(), ProjectsView::Shown::noOrganization);
        QCOMPARE(w.find<QLabel>(u"empty-state-title"_s)->text(),
                 l10n().local_empty_no_organization_title());
        // The body is matched with contains rather than equality, so extra text around the
        // translated body does not fail the test.
        QVERIFY(w.find<QLabel>(u"empty-state-body"_s)
                    ->text()
                    .contains(l10n().local_empty_no_organization_body()));
        QVERIFY(!w.view->grid());
    }

    // Create project is offered only while nothing reloads; meanwhile the reload button spins
    // and takes no clicks.
    void noProjectsAndReloading()
    {
        Bench bench;
        bench.current = snapshotOf({});
        Window w(bench, 1000);
        QVERIFY(w.settle());
        QCOMPARE(w.view->shown(), ProjectsView::Shown::noProjects);
        QCOMPARE(w.find<QLabel>(u"centered-empty-state-title"_s)->text(), u"No projects"_s);
        auto *create = w.find<core::IconTextButton>(u"centered-empty-state-action"_s);
        QVERIFY(create);
        QCOMPARE(create->label(), u"Create project"_s);
        QTest::mouseClick(create, Qt::LeftButton);
        QCOMPARE(bench.creates, 1);
        auto *reload = w.find<core::IconTextButton>(u"centered-empty-state-reload"_s);
        QVERIFY(reload->isEnabled());
        QTest::mouseClick(reload, Qt::LeftButton);
        QCOMPARE(bench.reloads, 1);

        // refresh() re-reads the sources. While reloading, the create action is removed and the
        // reload button turns busy and disabled.
        bench.reloading = true;
        w.view->refresh();
        QApplication::processEvents();
        QVERIFY(!w.find<QWidget>(u"centered-empty-state-action"_s));
        // The button is looked up again rather than reused, so the checks hold even if refresh
        // replaced the widget.
        reload = w.find<core::IconTextButton>(u"centered-empty-state-reload"_s);
        QVERIFY(reload->isBusy());
        QVERIFY(!reload->isEnabled());
        // Qt does not deliver mouse clicks to a disabled widget, so the reload count stays at 1.
        QTest::mouseClick(reload, Qt::LeftButton);
        QCOMPARE(bench.reloads, 1);

        bench.reloading = false;
        w.view->refresh();
        // This is checked straight after refresh with no event processing, so the action must be
        // restored synchronously.
        QVERIFY(w.find<QWidget>(u"centered-empty-state-action"_s));
    }

    // More opens the details, Open the default tool, each of its own card.
    void cardButtons()
    {
        Bench bench;
        bench.current = snapshotOf({project(u"shop"_s, kNow), project(u"blog"_s)});
        Window w(bench, 1000);
        QVERIFY(w.settle());
        // A card's button names are the card's name plus "-open" or "-details". Using blog's Open
        // and shop's More shows that each callback carries its own card's project.
        auto *open = w.find<QPushButton>(u"local-project-blog-open"_s);
        auto *more = w.find<QPushButton>(u"local-project-shop-details"_s);
        QVERIFY(open && more);
        QCOMPARE(open->accessibleName(), u"Open"_s);
        QCOMPARE(more->accessibleName(), l10n().platform_sidebar_section_more());
        QTest::mouseClick(open, Qt::LeftButton);
        QTest::mouseClick(more, Qt::LeftButton);
        QCOMPARE(bench.opened.size(), 1);
        QCOMPARE(bench.opened.first().slug, u"blog"_s);
        QCOMPARE(bench.details.size(), 1);
        QCOMPARE(bench.details.first().slug, u"shop"_s);
        QCOMPARE(open->width(), more->width());

        auto *card = w.find<ProjectOverviewCard>(u"local-project-shop"_s);
        // Cards have a fixed height whatever their text.
        QCOMPARE(card->height(), ProjectOverviewCard::cardHeight);
        QVERIFY(!card->isHovered());
        // Sending the events directly bypasses the cursor. A QEnterEvent sets hovered, and a plain
        // Leave clears it.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(card, &enter);
        QVERIFY(card->isHovered());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(card, &leave);
        QVERIFY(!card->isHovered());
    }

    // The view is built again only when what it shows changed.
    void rebuildsOnlyOnChange()
    {
        Bench bench;
        bench.current = snapshotOf({project(u"shop"_s), project(u"blog"_s)});
        Window w(bench, 1000);
        QVERIFY(w.settle());
        // builds() counts rebuilds; this is the baseline after the first show.
        const int builds = w.view->builds();
        // A QPointer becomes null when its object is deleted, so a non-null card later proves that
        // no rebuild replaced it.
        QPointer<ProjectOverviewCard> card = w.find<ProjectOverviewCard>(u"local-project-shop"_s);
        w.view->refresh();
        bench.reloading = true; // the grid does not show it
        w.view->refresh();
        QCOMPARE(w.view->builds(), builds);
        QVERIFY(card);

        // A rename changes what is shown, so it causes exactly one rebuild. A change of icon
        // address also counts as a change.
        bench.current->projects[0].name = u"Shop renamed"_s;
        w.view->refresh();
        QCOMPARE(w.view->builds(), builds + 1);
        bench.icons.insert(u"p-blog"_s, u"assets/none.png"_s);
        w.view->refresh();
        QCOMPARE(w.view->builds(), builds + 2);
        // Clearing the projects moves the view to its no-projects state.
        bench.current->projects.clear();
        w.view->refresh();
        QCOMPARE(w.view->shown(), ProjectsView::Shown::noProjects);
    }

    // Two hundred projects build only the cards near the view; scrolling builds the next.
    void buildsCardsNearTheView()
    {
        Bench bench;
        bench.current = snapshotOf(manyProjects(200));
        Window w(bench, 1300, 800);
        QVERIFY(w.settle());
        ProjectGrid *grid = w.view->grid();
        QCOMPARE(grid->itemCount(), 200);
        QCOMPARE(grid->metrics().columns, 4);
        // At most 48 built cards means about twelve rows of four, far fewer than the 200 items.
        const int first = int(grid->cards().size());
        QVERIFY2(first > 0 && first <= 48, qPrintable(QString::number(first)));
        QVERIFY(!w.find<QWidget>(u"local-project-project-199-open"_s));
        // Scrolling to the bottom builds the last card. Afterwards the built count stays below
        // 200, so not every card exists at once.
        w.scroll->verticalScrollBar()->setValue(w.scroll->verticalScrollBar()->maximum());
        QApplication::processEvents();
        QVERIFY(w.find<QWidget>(u"local-project-project-199-open"_s));
        QVERIFY(grid->cards().size() < 200);

        // One column when narrow: each card as wide as the grid.
        w.window.resize(420, 800);
        QTRY_COMPARE(grid->metrics().columns, 1);
        QTRY_COMPARE(grid->cards().first()->width(), grid->width());
    }

    // The PNG shows, a 404 and a refused address give the initials, and a file address to an
    // existing picture is never read.
    void icons()
    {
        FixtureHttpServer media;
        // One route serves a real PNG; the other answers 404 with an empty body.
        media.route("GET", u"/icon.png"_s).reply(FixtureReply::bytes(pngOf(32)));
        media.route("GET", u"/gone.png"_s).reply(FixtureReply::bytes("", 404));
        QTemporaryDir folder;
        const QString local = folder.filePath(u"local.png"_s);
        {
            QFile file(local);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(pngOf(32));
        }
        Bench bench;
        bench.current = snapshotOf({project(u"pic"_s), project(u"gone"_s, {}, u"Gone Away"_s),
                                    project(u"local"_s, {}, u"Local File"_s),
                                    project(u"blank"_s, {}, u"Blank Icon"_s)});
        bench.icons.insert(u"p-pic"_s, media.url(u"/icon.png"_s).toString());
        bench.icons.insert(u"p-gone"_s, media.url(u"/gone.png"_s).toString());
        bench.icons.insert(u"p-local"_s, QUrl::fromLocalFile(local).toString());
        bench.icons.insert(u"p-blank"_s, u"   "_s);
        Window w(bench, 1300);
        QVERIFY(w.settle());
        const auto tileOf = [&](const QString &slug) {
            return w.find<ProjectOverviewCard>(u"local-project-"_s + slug)
                ->findChild<ProjectIconTile *>();
        };
        // Loading must end before the checks. The 404 ends with initials, not with an endless
        // spinner.
        QTRY_VERIFY_WITH_TIMEOUT(!tileOf(u"pic"_s)->isLoading(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!tileOf(u"gone"_s)->isLoading(), 10000);
        QVERIFY(tileOf(u"pic"_s)->showsImage());
        QVERIFY(!tileOf(u"pic"_s)->placeholder()->isVisible());
        QVERIFY(!tileOf(u"gone"_s)->showsImage());
        QVERIFY(tileOf(u"gone"_s)->placeholder()->isVisible());
        QCOMPARE(tileOf(u"gone"_s)->placeholder()->initials(), u"GA"_s);
        // The file address shows no image, and the send counts below show that no request was made
        // for it.
        QVERIFY(!tileOf(u"local"_s)->showsImage());
        QVERIFY(tileOf(u"local"_s)->placeholder()->isVisible());
        // A blank address is no tile at all: the placeholder straight away.
        auto *blank = w.find<ProjectOverviewCard>(u"local-project-blank"_s);
        QVERIFY(!blank->findChild<ProjectIconTile *>());
        QCOMPARE(blank->findChild<ProjectIconPlaceholder *>()->initials(), u"BI"_s);
        // Only the two web addresses reached the client.
        QCOMPARE(bench.http.sends, 2);
        QCOMPARE(media.requests().size(), 2);
    }

    // In the whole window over the fixture backend: the reload holds the window's one reloading
    // flag, so a second request meanwhile starts nothing.
    void reloadInTheWindow()
    {
        applyTheme(core::Brightness::Light);
        MainWindowTestBench bench;
        bench.signIn();
        // An empty snapshot puts the window in the no-projects state, which offers the reload
        // button.
        bench.workspace.snapshot = snapshotOf({});
        std::unique_ptr<MainScaffold> window = openShell(bench);
        QVERIFY(window);
        ProjectsView *view = window->findChild<ProjectsView *>();
        QTRY_COMPARE(view->shown(), ProjectsView::Shown::noProjects);
        const int loads = bench.workspace.loads;
        // hold makes the fixture workspace load wait at its gate. Clearing the requests means the
        // later counts cover only this reload.
        bench.workspace.hold = true;
        bench.backend.server().clearRequests();

        auto *reload = window->findChild<core::IconTextButton *>(u"centered-empty-state-reload"_s);
        QTest::mouseClick(reload, Qt::LeftButton);
        // The reloading flag is set synchronously by the click, before the held load is reached.
        QVERIFY(window->controller().organizationsReloading());
        QTRY_COMPARE_WITH_TIMEOUT(bench.workspace.gate.waiting(), std::size_t(1), 10000);
        QVERIFY(!window->findChild<QWidget *>(u"centered-empty-state-action"_s));
        reload = window->findChild<core::IconTextButton *>(u"centered-empty-state-reload"_s);
        QVERIFY(reload->isBusy());
        // A second reload is started while the first is held. After release, loads has risen by
        // exactly one, so the second reload started nothing.
        core::detach(reloadProjectList(window->controller()));
        QApplication::processEvents();
        bench.workspace.release();
        QTRY_VERIFY_WITH_TIMEOUT(!window->controller().organizationsReloading(), 10000);
        QCOMPARE(bench.workspace.loads, loads + 1);
        // With an organisation selected only its projects are asked for, not the whole session.
        QCOMPARE(bench.backend.server().requests("GET", u"/auth/me"_s).size(), 0);
        const QString organization = bench.session->selectedOrganization()->id;
        QCOMPARE(bench.backend.server()
                     .requests("GET", u"/my/organizations/"_s + organization + u"/projects"_s)
                     .size(),
                 1);
        // The create action comes back once reloading ends.
        QTRY_VERIFY(window->findChild<QWidget *>(u"centered-empty-state-action"_s));
        closeWindow(bench, window);
    }

    // Choosing the projects while they are shown reloads nothing and keeps the cards.
    void choosingTheShownSectionReloadsNothing()
    {
        MainWindowTestBench bench;
        bench.signIn();
        bench.workspace.snapshot = snapshotOf({project(u"shop"_s)});
        std::unique_ptr<MainScaffold> window = openShell(bench);
        QVERIFY(window);
        ProjectsView *view = window->findChild<ProjectsView *>();
        QTRY_COMPARE(view->shown(), ProjectsView::Shown::grid);
        QVERIFY(window->findChild<QPushButton *>(u"local-project-shop-open"_s));
        const int builds = view->builds();
        const int loads = bench.workspace.loads;
        bench.backend.server().clearRequests();
        // runTask drives the coroutine to completion. Selecting the section already shown makes no
        // backend request, performs no workspace load and causes no rebuild.
        QVERIFY(runTask(window->controller().selectDesktopSection(DesktopSection::projects)));
        QApplication::processEvents();
        QCOMPARE(bench.backend.server().requests().size(), 0);
        QCOMPARE(bench.workspace.loads, loads);
        QCOMPARE(view->builds(), builds);
        closeWindow(bench, window);
    }

    // One row per brightness.
    void screenshots_data() { test::addBrightnessRows(); }

    void screenshots()
    {
        QFETCH(core::Brightness, brightness);
        applyTheme(brightness);
        Bench bench;
        QList<workspace::WorkspaceProject> projects = manyProjects(14);
        // An empty description and an over-long name put layout edge cases into the captures.
        projects[1].description.clear();
        projects[2].name = u"A project with a name far too long for one line of its card"_s;
        bench.current = snapshotOf(projects);
        {
            // Each Window lives in its own block, so it is destroyed before the next is built,
            // while the Bench outlives them all.
            Window w(bench, 1300, 800);
            QVERIFY(w.settle());
            w.save(u"grid_wide"_s, brightness);
        }
        {
            Window w(bench, 400, 800);
            QVERIFY(w.settle());
            w.save(u"grid_narrow"_s, brightness);
        }
        bench.current = snapshotOf({});
        {
            Window w(bench, 1000, 700);
            QVERIFY(w.settle());
            w.save(u"empty_no_projects"_s, brightness);
            bench.reloading = true;
            w.view->refresh();
            // The 50 ms wait gives the busy reload button time to paint before the capture.
            QTest::qWait(50);
            w.save(u"empty_reloading"_s, brightness);
        }
        // Combined with the empty snapshot, this shows the no-organization state.
        bench.organization = false;
        {
            Window w(bench, 1000, 500);
            QVERIFY(w.settle());
            w.save(u"empty_no_organization"_s, brightness);
        }
        // The theme is reset to Light so that later tests start from the same theme.
        applyTheme(core::Brightness::Light);
    }
};

// QTEST_MAIN creates the application object and runs every private slot. The moc include is needed
// because a Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestProjectsView)
#include "tst_projects_view.moc"
