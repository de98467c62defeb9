/*
 * Tests local search at four levels. Pure helpers: searchTargets builds the entry list from a
 * snapshot, session projects and organizations, and searchTargetMatches filters it. Dialog:
 * showSearchDialog runs on a plain host widget and is driven with QTest until its task answers
 * with a target or nothing. Controller: openSearchTarget is checked against a ControllerFixture's
 * counters. Window: a full window from a MainWindowTestBench is opened with Ctrl+K. init makes the
 * host and bench before each test, and cleanup closes the window, host, deferred deletions and
 * bench in that order.
 */
#include "main_window_test_bench.h"

#include "controller_test_fixture.h"

#include "main_window/dev_setup/dev_setup_dialog_ids.h"
#include "main_window/dialog_test_helpers.h"
#include "main_window/search/search_dialog.h"
#include "main_window/search/search_targets.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/app_colors.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/platform_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::main_window;
namespace ctl = quorrel::test::controller;

using OptionalTarget = std::optional<SearchTarget>;
// Lets DesktopSection be a QTest data column and be fetched with QFETCH in sectionEntries.
Q_DECLARE_METATYPE(quorrel::main_window::DesktopSection)

namespace {

// initTestCase sets English as the current localizations, so comparing against English literals
// such as "Organization" holds.
const core::AppLocalizations &l10n()
{
    return core::AppLocalizations::current();
}

// The order of the two projects matters: after the five fixed section entries, Web Shop lands at
// index 5 and Field App at index 6. The tests use those indices and the matching result ids.
workspace::DeveloperWorkspaceSnapshot twoProjects()
{
    workspace::DeveloperWorkspaceSnapshot snapshot;
    snapshot.projects = {ctl::project(u"p-web"_s, u"/home/ada/Trelvix/acme/web-shop"_s),
                         ctl::project(u"p-app"_s, u"/home/ada/Trelvix/acme/field-app"_s)};
    snapshot.projects[0].name = u"Web Shop"_s;
    snapshot.projects[1].name = u"Field App"_s;
    return snapshot;
}

// Given in this order, Acme and Beta Labs become the last two entries of the list.
QList<account::UserOrganization> twoOrganizations()
{
    account::UserOrganization acme;
    acme.id = u"org-1"_s;
    acme.name = u"Acme"_s;
    acme.slug = u"acme"_s;
    account::UserOrganization beta;
    beta.id = u"org-2"_s;
    beta.name = u"Beta Labs"_s;
    beta.slug = u"beta"_s;
    return {acme, beta};
}

// Collects titles in target order, so list comparisons also check the ordering.
QStringList titlesOf(const QList<SearchTarget> &targets)
{
    QStringList titles;
    for (const SearchTarget &target : targets)
        titles.append(target.title);
    return titles;
}

// Repeats the dialog's filter outside any widget. The text is normalised once with searchQuery and
// then tested against each target, keeping target order. For example, "  WEB  " still keeps only
// Web Shop.
QStringList matching(const QList<SearchTarget> &targets, const QString &text)
{
    QStringList titles;
    const QString query = searchQuery(text);
    for (const SearchTarget &target : targets) {
        if (searchTargetMatches(target, query))
            titles.append(target.title);
    }
    return titles;
}

} // namespace

class TestSearch : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<test::MainWindowTestBench> m_bench;
    std::unique_ptr<MainScaffold> m_window;

    // Finds the dialog by object name under root. It is null when the dialog has not opened or has
    // already gone, which the closing checks wait for.
    QWidget *dialog(QWidget *root) const
    {
        return root->findChild<QWidget *>(QString::fromLatin1(search_ids::dialog));
    }
    // Picks result rows by their object-name prefix, in findChildren order. Comparing two such
    // lists shows whether rows were rebuilt or replaced.
    QList<QAbstractButton *> rows(QWidget *root) const
    {
        QList<QAbstractButton *> found;
        for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
            if (button->objectName().startsWith(u"local-search-result-"_s))
                found.append(button);
        }
        return found;
    }
    // Visibility is taken relative to the dialog, not the screen, so rows the filter hid are left
    // out even if the dialog itself is not yet exposed.
    QStringList shownRows(QWidget *root) const
    {
        QStringList titles;
        for (QAbstractButton *row : rows(root)) {
            if (row->isVisibleTo(dialog(root)))
                titles.append(row->text());
        }
        return titles;
    }

    // The theme is applied before the window is made so it is built with it. The waits ensure the
    // shell screen is shown and a snapshot is held before the test goes on, so searches include
    // the snapshot's projects.
    void openWindow(core::Brightness brightness = core::Brightness::Light)
    {
        test::applyTheme(brightness);
        m_bench->workspace.snapshot = twoProjects();
        m_bench->signIn();
        m_window = m_bench->makeWindow();
        core::AppColors::markThemeBrightness(m_window.get(), brightness);
        m_window->resize(1280, 720);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_COMPARE(m_window->shownScreen(), MainScaffoldScreen::shell);
        QTRY_VERIFY(m_window->controller().holder().snapshot());
    }
    // The key click goes to the focused shell widget. The wait holds until the dialog both exists
    // and is visible.
    void pressCtrlK()
    {
        QWidget *shell = m_window->findChild<QWidget *>(u"main-shell"_s);
        QVERIFY(shell);
        shell->setFocus();
        QTest::keyClick(shell, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(dialog(m_window.get()) && dialog(m_window.get())->isVisible());
    }
    // Does nothing when the test opened no window. Otherwise it returns to the projects section
    // and waits up to 10000 ms for the bench computer's heartbeat to run before destroying the
    // window.
    void closeWindow()
    {
        if (!m_window)
            return;
        m_window->controller().showSection(DesktopSection::projects);
        QTRY_VERIFY_WITH_TIMEOUT(m_bench->computer->isHeartbeatRunning(), 10000);
        m_window.reset();
    }

private slots:
    void initTestCase()
    {
        core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"en"));
        // Turns off general UI effects so dialogs open and close without animation time between
        // steps.
        QApplication::setEffectEnabled(Qt::UI_General, false);
    }

    void init()
    {
        // The host is shown so the dialog's field can take focus, which the dialog test waits for.
        m_host = std::make_unique<QWidget>();
        m_host->resize(900, 640);
        m_host->show();
        m_bench = std::make_unique<test::MainWindowTestBench>();
    }

    void cleanup()
    {
        closeWindow();
        m_host.reset();
        // Widgets queued with deleteLater during the test are destroyed here, after the host and
        // before the bench they may refer to.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_bench.reset();
        // Returns to the light theme so a dark screenshot row does not carry over into the next
        // test.
        test::applyTheme(core::Brightness::Light);
    }

    // --- entries and the filter -----------------------------------------------------------------

    void theEntriesKeepTheirOrder()
    {
        // No session projects, so every project entry comes from the snapshot.
        const QList<account::UserProject> sessionProjects;
        const QList<SearchTarget> targets =
            searchTargets(twoProjects(), sessionProjects, twoOrganizations());
        // Five fixed entries come first, then the snapshot's projects, then the organizations.
        QCOMPARE(titlesOf(targets),
                 (QStringList{u"Projects"_s, u"Remote development"_s, u"Dev setup"_s, u"Settings"_s,
                              u"Documentation"_s, u"Web Shop"_s, u"Field App"_s, u"Acme"_s,
                              u"Beta Labs"_s}));
        // Documentation and both organizations lead to settings. Each project leads to projects.
        const QList<DesktopSection> sections = {
            DesktopSection::projects, DesktopSection::remoteDevelopment, DesktopSection::devSetup,
            DesktopSection::settings, DesktopSection::settings,          DesktopSection::projects,
            DesktopSection::projects, DesktopSection::settings,          DesktopSection::settings};
        for (int index = 0; index < targets.size(); ++index)
            QCOMPARE(targets.at(index).section, sections.at(index));
        QVERIFY(targets.at(4).isDocs);
        QCOMPARE(targets.at(4).subtitle, l10n().local_docs_open_body());
        QCOMPARE(targets.at(5).projectId, u"p-web"_s);
        QCOMPARE(targets.at(5).subtitle, u"/home/ada/Trelvix/acme/web-shop"_s);
        QCOMPARE(targets.at(5).project->name, u"Web Shop"_s);
        QCOMPARE(targets.at(7).organizationId, u"org-1"_s);
        QCOMPARE(targets.at(7).subtitle, u"Organization"_s);
        // An entry carries a project id or an organization id, never both.
        QVERIFY(!targets.at(7).projectId && !targets.at(5).organizationId);
    }

    void withoutSnapshotThereAreNoProjectEntries()
    {
        // Without a snapshot only the five fixed entries and two organizations remain: 5 + 2 = 7.
        const QList<SearchTarget> targets = searchTargets(std::nullopt, {}, twoOrganizations());
        QCOMPARE(targets.size(), 7);
        for (const SearchTarget &target : targets)
            QVERIFY(!target.projectId);
    }

    void theFilter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // Case and surrounding blanks are ignored.
        QTest::newRow("capitals and blanks") << u"  WEB  "_s << QStringList{u"Web Shop"_s};
        // Text that is blank after normalising keeps every entry.
        QTest::newRow("only blanks")
            << u"   "_s << QStringList{u"Projects"_s,      u"Remote development"_s,
                                       u"Dev setup"_s,     u"Settings"_s,
                                       u"Documentation"_s, u"Web Shop"_s,
                                       u"Field App"_s,     u"Acme"_s,
                                       u"Beta Labs"_s};
        // Matches inside a project's path subtitle.
        QTest::newRow("part of a path") << u"acme/field"_s << QStringList{u"Field App"_s};
        // Matches the "Organization" subtitle of both organization entries.
        QTest::newRow("organization")
            << u"organization"_s << QStringList{u"Acme"_s, u"Beta Labs"_s};
        // A whole phrase of a section's subtitle matches regardless of case.
        QTest::newRow("a section's subtitle")
            << u"Switch to the SETUP"_s << QStringList{u"Dev setup"_s};
        // Matching is by substring, so the text may start and end inside words.
        QTest::newRow("no word boundaries") << u"eta la"_s << QStringList{u"Beta Labs"_s};
        QTest::newRow("nothing") << u"zzz"_s << QStringList{};
    }

    void theFilter()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        const QList<SearchTarget> targets = searchTargets(twoProjects(), {}, twoOrganizations());
        QCOMPARE(matching(targets, text), expected);
    }

    // --- the dialog -----------------------------------------------------------------------------

    void typingHidesAndShowsTheRowsBuiltAtOpening()
    {
        const QList<SearchTarget> targets = searchTargets(twoProjects(), {}, twoOrganizations());
        // The dialog is built at once when the task is made, before the task is run.
        QCoro::Task<OptionalTarget> shown = showSearchDialog(m_host.get(), targets);
        QVERIFY(dialog(m_host.get()));
        const QList<QAbstractButton *> built = rows(m_host.get());
        QCOMPARE(built.size(), targets.size());
        auto *field = m_host->findChild<QLineEdit *>(QString::fromLatin1(search_ids::field));
        QVERIFY(field);
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(field->placeholderText(), l10n().local_search_hint());

        // keyClicks appends, so the later "zzz" makes the text "ORGANIZzzz", which matches
        // nothing.
        QTest::keyClicks(field, u"ORGANIZ"_s);
        QCOMPARE(shownRows(m_host.get()), (QStringList{u"Acme"_s, u"Beta Labs"_s}));
        QTest::keyClicks(field, u"zzz"_s);
        QCOMPARE(shownRows(m_host.get()), QStringList());
        auto *none = m_host->findChild<QLabel *>(QString::fromLatin1(search_ids::noResults));
        QVERIFY(none && none->isVisibleTo(dialog(m_host.get())));
        QCOMPARE(none->text(), u"No results found"_s);
        field->clear();
        // Clearing brings back every row and hides the no-results label.
        QCOMPARE(shownRows(m_host.get()).size(), targets.size());
        QVERIFY(!none->isVisibleTo(dialog(m_host.get())));
        // Not one row was made after the opening.
        QCOMPARE(rows(m_host.get()), built);

        // Enter chooses nothing; a tap closes with that entry.
        QTest::keyClicks(field, u"field"_s);
        // Return leaves the dialog open. Processing events first makes sure a close would already
        // have happened.
        QTest::keyClick(field, Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(dialog(m_host.get()));
        // Result ids use the target's index, so result(6) is Field App.
        QAbstractButton *fieldApp = m_host->findChild<QAbstractButton *>(search_ids::result(6));
        QCOMPARE(fieldApp->text(), u"Field App"_s);
        QCOMPARE(fieldApp->accessibleName(), u"Field App"_s);
        QTest::mouseClick(fieldApp, Qt::LeftButton);
        // Runs the task to its end, which the tap above has triggered.
        const OptionalTarget chosen = test::runTask(std::move(shown));
        QVERIFY(chosen);
        QCOMPARE(*chosen, targets.at(6));
    }

    void dismissingAnswersNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("a click beside it") << false;
    }

    void dismissingAnswersNothing()
    {
        QFETCH(bool, escape);
        QCoro::Task<OptionalTarget> shown =
            showSearchDialog(m_host.get(), searchTargets(std::nullopt, {}, {}));
        QWidget *card = dialog(m_host.get());
        QVERIFY(card);
        auto *overlay = m_host->findChild<core::ModalOverlay *>();
        QVERIFY(overlay);
        if (escape)
            QTest::keyClick(m_host->findChild<QLineEdit *>(), Qt::Key_Escape);
        else
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(4, 4));
        // Both ways of dismissing answer with an empty optional.
        QVERIFY(!test::runTask(std::move(shown)));
    }

    // --- acting on the choice -------------------------------------------------------------------

    void sectionEntries_data()
    {
        // The last three columns are the expected increases in project-list requests, snapshot
        // loads and expanded-projects revision.
        QTest::addColumn<int>("index");
        QTest::addColumn<DesktopSection>("section");
        QTest::addColumn<int>("projectListReloads");
        QTest::addColumn<int>("snapshotLoads");
        QTest::addColumn<int>("revisions");
        QTest::newRow("projects") << 0 << DesktopSection::projects << 1 << 1 << 1;
        QTest::newRow("a project") << 5 << DesktopSection::projects << 1 << 1 << 1;
        QTest::newRow("remote development")
            << 1 << DesktopSection::remoteDevelopment << 0 << 1 << 0;
        QTest::newRow("dev setup") << 2 << DesktopSection::devSetup << 0 << 0 << 0;
        QTest::newRow("settings") << 3 << DesktopSection::settings << 0 << 0 << 1;
    }

    void sectionEntries()
    {
        QFETCH(int, index);
        QFETCH(DesktopSection, section);
        QFETCH(int, projectListReloads);
        QFETCH(int, snapshotLoads);
        QFETCH(int, revisions);
        ctl::ControllerFixture f;
        f.restore();
        const ctl::Snapshot first = ctl::snapshotFor(u"first"_s, {u"org-1-p1"_s});
        MainScaffoldController &controller = f.openShowing(first);
        // Sets a dev setup project filter, which choosing the dev setup entry must clear.
        controller.activateDevSetupTab(u"org-1-p1"_s);
        // Starts from a section other than the expected one, so the switch is actually observed.
        controller.showSection(section == DesktopSection::settings ? DesktopSection::projects
                                                                   : DesktopSection::settings);
        const int listsBefore = f.projectListRequests(u"org-1"_s);
        const int revisionBefore = controller.expandedProjectsRevision();
        // The next snapshot load answers immediately with workspace root "reloaded".
        f.workspace.answerAtOnce = ctl::snapshotFor(u"reloaded"_s, {u"org-1-p1"_s});

        const QList<SearchTarget> targets = searchTargets(
            controller.holder().snapshot(), f.session->projects(), f.session->organizations());
        QVERIFY(test::runTask(controller.openSearchTarget(targets.at(index))));
        QCOMPARE(controller.section(), section);
        QCOMPARE(f.projectListRequests(u"org-1"_s) - listsBefore, projectListReloads);
        // The first load is the opening one, so only later loads count.
        QCOMPARE(int(f.loads().size()) - 1, snapshotLoads);
        if (snapshotLoads > 0) {
            // Quiet and reusing the tools of the shown snapshot.
            QCOMPARE(f.loads().back().options.reuseToolsFrom, first);
            // It also runs without initial-loading state.
            QVERIFY(!controller.holder().isInitialLoading());
            QCOMPARE(controller.holder().snapshot()->workspaceRoot, u"reloaded"_s);
        }
        QCOMPARE(controller.expandedProjectsRevision() - revisionBefore, revisions);
        if (section == DesktopSection::devSetup)
            QCOMPARE(controller.devSetupProjectFilter(), std::nullopt);
    }

    void theSelectedOrganisationIsSelectedAgainThenTheSettings()
    {
        ctl::ControllerFixture f;
        f.restore();
        MainScaffoldController &controller = f.openShowing(ctl::snapshotFor(u"first"_s));
        QCOMPARE(f.session->selectedOrganizationId(), u"org-1"_s);
        const int listsBefore = f.projectListRequests(u"org-1"_s);
        f.workspace.answerAtOnce = ctl::snapshotFor(u"again"_s);

        const QList<SearchTarget> targets = searchTargets(
            controller.holder().snapshot(), f.session->projects(), f.session->organizations());
        // The second-to-last entry is the session's first organization, org-1, which is already
        // selected.
        const SearchTarget selected = targets.at(targets.size() - 2);
        QCOMPARE(selected.organizationId, u"org-1"_s);
        QVERIFY(test::runTask(controller.openSearchTarget(selected)));
        // Its project list stands; only the snapshot is loaded again for the session.
        QCOMPARE(f.projectListRequests(u"org-1"_s) - listsBefore, 0);
        QCOMPARE(controller.section(), DesktopSection::settings);
        // The snapshot reload finishes after the task returns, so the test settles until a second
        // load exists.
        QVERIFY(ctl::settleUntil([&] { return f.loads().size() == 2; }));
        QCOMPARE(f.loads().back().organizationId, u"org-1"_s);
        QVERIFY(ctl::settleUntil(
            [&] { return controller.holder().snapshot()->workspaceRoot == u"again"_s; }));

        // Another organisation is switched to.
        QVERIFY(test::runTask(controller.openSearchTarget(targets.last())));
        QCOMPARE(f.session->selectedOrganizationId(), u"org-2"_s);
        QCOMPARE(controller.section(), DesktopSection::settings);
    }

    void theDocumentationAsksFirst()
    {
        ctl::ControllerFixture f;
        f.restore();
        MainScaffoldController &controller = f.openShowing(ctl::snapshotFor(u"first"_s));
        // Fixed entries only; index 4 is Documentation.
        const QList<SearchTarget> targets = searchTargets(std::nullopt, {}, {});
        // The confirmation is answered yes, so exactly one address is opened.
        f.port.confirmAnswer = true;
        QVERIFY(test::runTask(controller.openSearchTarget(targets.at(4))));
        QCOMPARE(f.port.opened.size(), 1);
        QVERIFY(f.port.opened.front().startsWith(u"https://home.example"_s));
        // The section and the load count stay as they were, so only the address was opened.
        QCOMPARE(controller.section(), DesktopSection::projects);
        QCOMPARE(f.loads().size(), size_t(1));
    }

    // --- in the window --------------------------------------------------------------------------

    void ctrlKOpensTheSearchAndEscapeChangesNothing()
    {
        openWindow();
        MainScaffoldController &controller = m_window->controller();
        const int loads = m_bench->workspace.loads;
        pressCtrlK();
        // The projects of the snapshot and the organisations of the session, with their pictures.
        QCOMPARE(rows(m_window.get()).size(), 5 + 2 + 2);
        QTest::keyClick(m_window->findChild<QLineEdit *>(QString::fromLatin1(search_ids::field)),
                        Qt::Key_Escape);
        QTRY_VERIFY(!dialog(m_window.get()));
        QCoreApplication::processEvents();
        QCOMPARE(controller.section(), DesktopSection::projects);
        QCOMPARE(m_bench->workspace.loads, loads);
        // The revision stays at zero because nothing was chosen.
        QCOMPARE(controller.expandedProjectsRevision(), 0);
    }

    void choosingAProjectInTheWindowShowsTheProjects()
    {
        openWindow();
        MainScaffoldController &controller = m_window->controller();
        // Starts in settings so that choosing a project has to switch back.
        controller.showSection(DesktopSection::settings);
        const int loads = m_bench->workspace.loads;
        pressCtrlK();
        QAbstractButton *row = m_window->findChild<QAbstractButton *>(search_ids::result(5));
        QVERIFY(row);
        QCOMPARE(row->text(), u"Web Shop"_s);
        QTest::mouseClick(row, Qt::LeftButton);
        QTRY_COMPARE(controller.section(), DesktopSection::projects);
        QTRY_COMPARE(m_bench->workspace.loads, loads + 1);
        // One choice raises the revision once and loads the snapshot once.
        QCOMPARE(controller.expandedProjectsRevision(), 1);
    }

    // The remote-development prompt of the controller reaches the window's dialog.
    void theRemotePromptShowsTheMissingToolsDialog()
    {
        openWindow();
        MainScaffoldController &controller = m_window->controller();
        workspace::WorkspaceProject shop = ctl::project(u"p-web"_s);
        shop.name = u"Web Shop"_s;
        // The task stays pending until the dialog is answered.
        QCoro::Task<> prompting =
            controller.showRemoteDevelopmentMissingTools(shop, {ctl::tool(u"code-server"_s)});
        namespace dialog_ids = dev_setup_dialog_ids;
        QTRY_VERIFY(m_window->findChild<QWidget *>(dialog_ids::missingToolsDialog));
        // For this prompt the dialog offers no proceed button.
        QVERIFY(!m_window->findChild<QWidget *>(dialog_ids::missingToolsProceed));
        auto *open = m_window->findChild<QAbstractButton *>(dialog_ids::missingToolsOpenDevSetup);
        QVERIFY(open);
        QTest::mouseClick(open, Qt::LeftButton);
        // After the click the prompting task runs to its end.
        QVERIFY(test::runTask(std::move(prompting)));
        QCOMPARE(controller.section(), DesktopSection::devSetup);
        // The dev setup filter is set to the prompted project's id.
        QCOMPARE(controller.devSetupProjectFilter(), u"p-web"_s);
    }

    // One row per brightness, each giving its own screenshots.
    void screenshots_data() { test::addBrightnessRows(); }

    void screenshots()
    {
        QFETCH(core::Brightness, brightness);
        openWindow(brightness);
        pressCtrlK();
        QCoreApplication::processEvents();
        // Captures the open search with all rows.
        QVERIFY(test::saveScreenshot(m_window.get(), u"settings_search"_s, brightness));
        auto *field = m_window->findChild<QLineEdit *>(QString::fromLatin1(search_ids::field));
        QTest::keyClicks(field, u"nothing like this"_s);
        QCoreApplication::processEvents();
        // Captures the no-results state.
        QVERIFY(test::saveScreenshot(m_window.get(), u"settings_search_empty"_s, brightness));
        QTest::keyClick(field, Qt::Key_Escape);
        // Closes the dialog before cleanup destroys the window.
        QTRY_VERIFY(!dialog(m_window.get()));
    }
};

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
