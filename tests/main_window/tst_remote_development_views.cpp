/*
 * Checks the remote development widgets: the network access selector, the disabled, busy and empty
 * states, the control card, the project grid with its cards, and screenshots of each in light and
 * dark. Helpers build projects in one shared temporary folder and code-server instances that match
 * them by slug. ViewWindow puts a RemoteDevelopmentSection, fed by RecordingRemoteServices, in a
 * scroll area the way the workspace pane does. Each test then clicks widgets and compares the
 * calls the fake recorded. ViewWindow::build must run before the view is used: it waits for the
 * section's context and clears the calls made while loading.
 */
#include "main_window/remote_development/remote_development_dialogs.h"
#include "main_window/remote_development/remote_development_views.h"

#include "main_window/dialog_test_helpers.h"
#include "main_window/remote_development_fakes.h"
#include "support/coro_test.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/app_colors.h"
#include "core/ui/clamped_text.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/platform_theme.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::main_window;
using namespace quorrel::test;
using remote::RemoteDevelopmentNetworkAccess;
using remote::RemoteDevelopmentTunnelConnectionState;
using Kind = RemoteDevelopmentViewState::Kind;
namespace ids = remote_development_ids;
namespace dialog_ids = remote_development_dialog_ids;

// QTest::addColumn and QFETCH only carry registered types, so these two declarations let data rows
// hold a brightness and an optional tunnel state.
Q_DECLARE_METATYPE(quorrel::core::Brightness)
Q_DECLARE_METATYPE(std::optional<quorrel::remote::RemoteDevelopmentTunnelConnectionState>)

namespace {

using test::applyTheme;

// The projects' folders: a cloned project's folder exists, a project to clone has none.
const QTemporaryDir &projectFolders()
{
    // A function-local static is created on the first call and kept until the program ends, so
    // every test shares one folder. Folders made by earlier tests stay there for later ones.
    static const QTemporaryDir folders;
    return folders;
}

// Builds a project whose name and folder come from its slug. For example, slug "shop" gives the
// name "Project shop" and the folder <temp>/shop, and that name appears later in the
// opened-address record.
workspace::WorkspaceProject
project(const QString &id, const QString &slug,
        workspace::WorkspaceHealth health = workspace::WorkspaceHealth::ready,
        const QString &description = QString())
{
    workspace::WorkspaceProject value;
    value.id = id;
    value.name = u"Project "_s + slug;
    value.slug = slug;
    value.workspaceRoot = projectFolders().filePath(slug);
    // Only a project that needs a clone is left without a folder. mkpath also succeeds when an
    // earlier test already made the folder.
    if (health != workspace::WorkspaceHealth::needsClone)
        QDir().mkpath(value.workspaceRoot);
    value.health = health;
    value.description = description;
    return value;
}

// projectId is set to the slug, not to a project id such as "p1", so these instances carry only
// the slug of the project they belong to.
remote::CodeServerInstance instance(const QString &slug, const QString &status,
                                    const QString &url = QString())
{
    remote::CodeServerInstance value;
    value.projectId = slug;
    value.projectSlug = slug;
    value.status = status;
    value.url = url;
    return value;
}

// Four projects, one per button case: cloned and running, starting, stopped, not cloned.
workspace::DeveloperWorkspaceSnapshot fourProjects()
{
    workspace::DeveloperWorkspaceSnapshot snapshot;
    snapshot.projects = {
        project(u"p1"_s, u"shop"_s, workspace::WorkspaceHealth::ready,
                u"  The web shop with its payment service and the storefront, across three "
                u"repositories and a mobile app that shares the catalogue.  "_s),
        project(u"p2"_s, u"billing"_s, workspace::WorkspaceHealth::ready, u"Invoices"_s),
        project(u"p3"_s, u"docs"_s),
        project(u"p4"_s, u"mobile"_s, workspace::WorkspaceHealth::needsClone, u"App"_s),
    };
    return snapshot;
}

QList<remote::CodeServerInstance> fourInstances()
{
    // Only shop and billing get instances. shop is running with an address, billing is starting
    // with none, and docs and mobile have no instance at all.
    return {instance(u"shop"_s, u"running"_s, u"http://127.0.0.1:9400/project/shop/"_s),
            instance(u"billing"_s, u"starting"_s)};
}

// A window that holds the section's view in a scroll area, as the workspace pane does.
struct ViewWindow
{
    // Fake services: tests set their fields before build and read the recorded calls, opened
    // addresses and the gate afterwards.
    RecordingRemoteServices services;
    // Declared before window, so it is destroyed after the window and the view that was built from
    // it.
    std::unique_ptr<RemoteDevelopmentSection> section;
    QWidget window;
    // Owned by the scroll area once setWidget runs. It is null until build.
    RemoteDevelopmentView *view = nullptr;

    // Order matters here. The section is built from the snapshot before the view that reads it.
    // The window is shown and exposed before settle. The calls are cleared last, so a test sees
    // only the calls its own clicks cause.
    void build(workspace::DeveloperWorkspaceSnapshot snapshot, int width, int height)
    {
        section = std::make_unique<RemoteDevelopmentSection>(services.services(),
                                                             services.callbacks(), snapshot);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // With resizable content and no horizontal scrolling, the view takes the viewport's width.
        // Width-driven layouts such as the grid columns and the control card's button row
        // therefore follow the window width.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view = new RemoteDevelopmentView(*section, {});
        scroll->setWidget(view);
        layout->addWidget(scroll);
        window.resize(width, height);
        window.show();
        // On failure QVERIFY returns from build only, not from the calling test.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        settle();
        services.calls.clear();
    }

    // QTRY_VERIFY polls until the section has loaded its context, failing after its default
    // timeout. The extra event pass and 20 ms wait let queued layout and paint work finish before
    // checks or screenshots.
    void settle()
    {
        QTRY_VERIFY(section->contextLoaded());
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }

    // Settles again so pending updates are painted before the grab. The file name gets the
    // "remote_" prefix, e.g. "remote_disabled", and the brightness is passed along.
    void save(const QString &name, core::Brightness brightness)
    {
        settle();
        QVERIFY(saveScreenshot(&window, u"remote_"_s + name, brightness));
    }
};

// The grid's card of the project (a replaced card may still wait for its deletion).
RemoteProjectCard *cardOf(RemoteDevelopmentView *view, const QString &projectId)
{
    if (!view->projectGrid())
        return nullptr;
    for (RemoteProjectCard *card : view->projectGrid()->cards()) {
        if (card->objectName() == remoteProjectCardId(projectId))
            return card;
    }
    return nullptr;
}

} // namespace

class TestRemoteDevelopmentViews final : public QObject
{
    Q_OBJECT

private slots:
    // English strings are set once for the whole run, because every text comparison below uses the
    // English wording.
    void initTestCase()
    {
        core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"en"));
    }
    // Runs after each test function and data row, so a dark theme set by a screenshot row does not
    // reach later tests.
    void cleanup() { applyTheme(core::Brightness::Light); }

    // A selector built with an empty callback reports read-only. It shows a lock, a hint and just
    // the current mode as a non-button option.
    void readOnlySelector()
    {
        QWidget host;
        auto *selector = new RemoteDevelopmentNetworkAccessSelector(
            RemoteDevelopmentNetworkAccess::allInterfaces, {}, &host);
        QVERIFY(selector->isReadOnly());
        QVERIFY(selector->findChild<QLabel *>(ids::accessLock));
        auto *hint = selector->findChild<QLabel *>(ids::accessLockedHint);
        QVERIFY(hint);
        QCOMPARE(hint->text(), u"The access mode is fixed while remote development is running."_s);
        QCOMPARE(selector->options().size(), 1);
        RemoteDevelopmentNetworkAccessOption *only = selector->options().first();
        QCOMPARE(only->objectName(), u"local-remote-dev-network-all-interfaces"_s);
        QVERIFY(only->isSelected());
        QVERIFY(!only->isButton());
        QCOMPARE(only->accessibleName(), u"Local network (Beta)"_s);
    }

    // An editable selector lists three modes in a fixed order: localhost, all interfaces, cloud.
    // The mode it was given (cloud, index 2) is the selected one.
    void selectorOptions()
    {
        QWidget host;
        auto *hostLayout = new QVBoxLayout(&host);
        QList<RemoteDevelopmentNetworkAccess> chosen;
        auto *selector = new RemoteDevelopmentNetworkAccessSelector(
            RemoteDevelopmentNetworkAccess::cloud,
            [&chosen](RemoteDevelopmentNetworkAccess access) { chosen.append(access); }, &host);
        hostLayout->addWidget(selector);
        QVERIFY(!selector->isReadOnly());
        QVERIFY(!selector->findChild<QLabel *>(ids::accessLock));
        QVERIFY(!selector->findChild<QLabel *>(ids::accessLockedHint));
        const QList<RemoteDevelopmentNetworkAccessOption *> options = selector->options();
        QCOMPARE(options.size(), 3);
        const QStringList names = {u"local-remote-dev-network-localhost"_s,
                                   u"local-remote-dev-network-all-interfaces"_s,
                                   u"local-remote-dev-network-cloud"_s};
        const QStringList titles = {u"Localhost only"_s, u"Local network (Beta)"_s,
                                    u"Trelvix Cloud (recommended)"_s};
        // Each option must carry its object name and title, be a button, and be selected only at
        // index 2. The same states must be exposed to accessibility.
        for (int index = 0; index < 3; ++index) {
            QCOMPARE(options.at(index)->objectName(), names.at(index));
            QCOMPARE(options.at(index)->accessibleName(), titles.at(index));
            QVERIFY(options.at(index)->isButton());
            QCOMPARE(options.at(index)->isSelected(), index == 2);
            // Read out as one choice among several, the chosen one checked.
            QAccessibleInterface *accessible =
                QAccessible::queryAccessibleInterface(options.at(index));
            QVERIFY(accessible);
            QCOMPARE(accessible->role(), QAccessible::RadioButton);
            QCOMPARE(accessible->text(QAccessible::Name), titles.at(index));
            QVERIFY(accessible->state().checkable);
            QCOMPARE(bool(accessible->state().checked), index == 2);
        }
        host.resize(400, 300);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Clicks need a shown, exposed window, which is why the host is resized and shown first.
        QTest::mouseClick(options.at(0), Qt::LeftButton);
        // The selected one reports its tap too; the section ignores it.
        QTest::mouseClick(options.at(2), Qt::LeftButton);
        QCOMPARE(chosen,
                 (QList<RemoteDevelopmentNetworkAccess>{RemoteDevelopmentNetworkAccess::localhost,
                                                        RemoteDevelopmentNetworkAccess::cloud}));
    }

    // The section's disabled view: a tap on the selected option changes nothing; another mode
    // goes to the configuration.
    void disabledViewThroughTheSection()
    {
        // Cloud access with no running service gives the disabled state with an editable selector.
        // The start button's object name is the same one the control card's disable button uses.
        ViewWindow w;
        w.services.access = RemoteDevelopmentNetworkAccess::cloud;
        w.build(fourProjects(), 900, 800);
        RemoteDevelopmentDisabledState *disabled = w.view->disabledState();
        QVERIFY(disabled);
        QVERIFY(disabled->selector());
        QVERIFY(!disabled->selector()->isReadOnly());
        QCOMPARE(disabled->startButton()->objectName(), u"local-remote-dev-activate"_s);
        QVERIFY(disabled->startButton()->isEnabled());
        QTest::mouseClick(w.view->findChild<QWidget *>(u"local-remote-dev-network-cloud"_s),
                          Qt::LeftButton);
        // The short wait gives any queued call a chance to land before the test asserts that
        // nothing was recorded.
        QTest::qWait(20);
        QVERIFY(w.services.calls.isEmpty());
        QTest::mouseClick(w.view->findChild<QWidget *>(u"local-remote-dev-network-localhost"_s),
                          Qt::LeftButton);
        // A different mode records the new access first and then a restart, in that order.
        QTRY_COMPARE(w.services.calls,
                     (QStringList{u"setNetworkAccess:localhost"_s, u"restart"_s}));
        // The option is looked up again by name because the view may have been rebuilt after the
        // change.
        QTRY_VERIFY(w.view->disabledState() &&
                    w.view
                        ->findChild<RemoteDevelopmentNetworkAccessOption *>(
                            u"local-remote-dev-network-localhost"_s)
                        ->isSelected());
    }

    // With "start" held, the test expects one call parked at the gate. While it waits, the
    // selector must be locked with its lock label and the start button disabled.
    void disabledViewWhileBusy()
    {
        ViewWindow w;
        w.services.holding = {u"start"_s};
        w.build(fourProjects(), 900, 800);
        QTest::mouseClick(w.view->disabledState()->startButton(), Qt::LeftButton);
        QTRY_COMPARE(w.services.gate.waiting(), std::size_t(1));
        RemoteDevelopmentDisabledState *disabled = w.view->disabledState();
        QVERIFY(disabled->selector()->isReadOnly());
        QVERIFY(disabled->selector()->findChild<QLabel *>(ids::accessLock));
        QVERIFY(!disabled->startButton()->isEnabled());
        // Holding is emptied before the release so no further call gets parked. After start
        // finishes, the view switches to the control card.
        w.services.holding.clear();
        w.services.gate.releaseAll();
        QTRY_VERIFY(w.view->controlCard());
    }

    // In workspace mode the disabled state has no selector, and no selector exists anywhere in the
    // view.
    void workspaceModeShowsNoSelector()
    {
        ViewWindow w;
        w.services.workspaceMode = true;
        w.build(fourProjects(), 900, 800);
        QTRY_VERIFY(w.view->disabledState() && !w.view->disabledState()->selector());
        QVERIFY(!w.view->findChild<RemoteDevelopmentNetworkAccessSelector *>());
    }

    // The expected height is the window height below 420, otherwise the larger of 420 and the
    // window height less 148. For example, 500 gives 352, which is raised to 420, and 900 gives
    // 752.
    void disabledAreaHeight_data()
    {
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<int>("expected");
        QTest::newRow("lower than 420: the window's") << 360 << 360;
        QTest::newRow("just under") << 419 << 419;
        QTest::newRow("at least 420") << 500 << 420;
        QTest::newRow("window less 148") << 900 << 752;
    }

    void disabledAreaHeight()
    {
        QFETCH(int, windowHeight);
        QFETCH(int, expected);
        // The pure function is checked first. Then a real window of that height must bring the
        // disabled state's minimum height to the same value, with QTRY used because layout settles
        // asynchronously.
        QCOMPARE(remoteDevelopmentDisabledAreaHeight(windowHeight), expected);
        ViewWindow w;
        w.build(fourProjects(), 900, windowHeight);
        QTRY_COMPARE(w.view->disabledState()->minimumHeight(), expected);
    }

    // The expected height is the window height less 220, clamped to 280..560. For example, 400
    // gives 180, raised to 280; 700 gives 480; 1000 gives 780, capped at 560.
    void emptyStateHeight_data()
    {
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<int>("expected");
        QTest::newRow("at least 280") << 400 << 280;
        QTest::newRow("less 220") << 700 << 480;
        QTest::newRow("at most 560") << 1000 << 560;
    }

    void emptyStateHeight()
    {
        QFETCH(int, windowHeight);
        QFETCH(int, expected);
        ViewWindow w;
        // An empty snapshot gives the no-projects state with a create button.
        w.build({}, 900, windowHeight);
        QWidget *empty = w.view->noProjectsState();
        QVERIFY(empty);
        QTRY_COMPARE(empty->height(), expected);
        auto *create = empty->findChild<QPushButton *>(u"remote-dev-create-project"_s);
        QVERIFY(create);
        QCOMPARE(create->accessibleName(), u"Create project"_s);
        QVERIFY(empty->findChild<QLabel *>(u"title"_s)->text() == u"No projects"_s);
        QTest::mouseClick(create, Qt::LeftButton);
        // The calls were cleared in build, so the click must record exactly one createProject.
        QCOMPARE(w.services.calls, QStringList{u"createProject"_s});
    }

    // With no tunnel state (local mode) and with a connected tunnel, the card shows the enabled
    // title, the server label and the success colour. Connecting and disconnected show the
    // connection title and text in the primary colour.
    void controlCard_data()
    {
        QTest::addColumn<std::optional<RemoteDevelopmentTunnelConnectionState>>("tunnel");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("success");
        using State = RemoteDevelopmentTunnelConnectionState;
        QTest::newRow("local mode") << std::optional<State>() << u"Remote development enabled"_s
                                    << u"http://127.0.0.1:9400"_s << true;
        QTest::newRow("connected")
            << std::optional<State>(State::connected) << u"Remote development enabled"_s
            << u"http://127.0.0.1:9400"_s << true;
        QTest::newRow("connecting")
            << std::optional<State>(State::connecting) << u"Establishing connection"_s
            << u"Building tunnel to the backend."_s << false;
        QTest::newRow("disconnected")
            << std::optional<State>(State::disconnected) << u"Establishing connection"_s
            << u"Building tunnel to the backend."_s << false;
    }

    void controlCard()
    {
        QFETCH(std::optional<RemoteDevelopmentTunnelConnectionState>, tunnel);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(bool, success);
        QWidget host;
        RemoteDevelopmentControlContent content;
        content.serverLabel = u"http://127.0.0.1:9400"_s;
        content.tunnelState = tunnel;
        // overviewReady is false in every row, so the overview button must be disabled whatever
        // the tunnel state.
        content.overviewReady = false;
        auto *card = new RemoteDevelopmentControlCard(content, &host);
        QCOMPARE(card->title(), title);
        QCOMPARE(card->subtitle(), subtitle);
        const core::AppColorPalette &colors = core::AppColors::of(card);
        QCOMPARE(card->statusColor(), success ? colors.success : colors.primary);
        QCOMPARE(card->disableButton()->objectName(), u"local-remote-dev-activate"_s);
        QCOMPARE(card->disableButton()->tone(), RemoteActionButton::Tone::warning);
        QVERIFY(!card->overviewButton()->isEnabled());
    }

    // The button row starts at a card width of 760: 759 stacks the buttons, 760 puts them in a
    // row.
    void controlCardButtons_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("inRow");
        QTest::newRow("759 stacked") << 759 << false;
        QTest::newRow("760 in a row") << 760 << true;
    }

    void controlCardButtons()
    {
        QFETCH(int, width);
        QFETCH(bool, inRow);
        QWidget host;
        RemoteDevelopmentControlContent content;
        // Busy disables the disable button, while overviewReady keeps the overview button usable.
        content.busy = true;
        content.overviewReady = true;
        int opened = 0;
        content.openOverview = [&opened] { ++opened; };
        auto *card = new RemoteDevelopmentControlCard(content, &host);
        host.resize(width, 400);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        card->resize(width, 300);
        QTRY_COMPARE(card->buttonsInRow(), inRow);
        QVERIFY(!card->disableButton()->isEnabled());
        QVERIFY(card->overviewButton()->isEnabled());
        // Forces the layout to apply the new width before the geometries are read.
        card->layout()->activate();
        const QRect overview = card->overviewButton()->geometry();
        const QRect disable = card->disableButton()->geometry();
        if (inRow) {
            QCOMPARE(overview.top(), disable.top());
            // QRect::right() is left + width - 1, hence the -1 to get the gap in pixels: 12 beside
            // each other, 10 when stacked.
            QCOMPARE(disable.left() - overview.right() - 1, 12);
        } else {
            QCOMPARE(overview.width(), disable.width());
            QCOMPARE(disable.top() - overview.bottom() - 1, 10);
        }
        QTest::mouseClick(card->overviewButton(), Qt::LeftButton);
        QCOMPARE(opened, 1);
    }

    // One column below 640, two up to 999 and three from 1000. Card width is the width less 12 px
    // per gap, divided by the columns. For example, 640 gives (640 - 12) / 2 = 314, 999 gives 493
    // after truncating 493.5, and 1000 gives (1000 - 24) / 3 = 325.
    void gridColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("cardWidth");
        QTest::newRow("639") << 639 << 1 << 639;
        QTest::newRow("640") << 640 << 2 << 314;
        QTest::newRow("999") << 999 << 2 << 493;
        QTest::newRow("1000") << 1000 << 3 << 325;
    }

    void gridColumns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(int, cardWidth);
        QCOMPARE(remoteProjectGridColumns(width), columns);
        QCOMPARE(remoteProjectCardWidth(width), cardWidth);
        QWidget host;
        host.resize(1100, 900);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto *grid = new RemoteProjectGrid(&host);
        grid->show();
        QList<RemoteProjectCardState> cards;
        for (const workspace::WorkspaceProject &entry : fourProjects().projects)
            cards.append(RemoteProjectCardState{entry, std::nullopt, std::nullopt});
        grid->setCards(cards, {});
        // Sizing the grid to its own height for that width keeps all four cards inside it.
        grid->resize(width, grid->heightForWidth(width));
        QCOMPARE(grid->columns(), columns);
        const QList<RemoteProjectCard *> shown = grid->cards();
        for (RemoteProjectCard *card : shown)
            QCOMPARE(card->width(), cardWidth);
        // The second card: beside the first, 12 px apart, or below it.
        if (columns > 1) {
            // With more than one column the second card sits one card width plus the 12 px gap to
            // the right on the first row. With one column it sits below the first card plus the
            // gap.
            QCOMPARE(shown.at(1)->x(), cardWidth + 12);
            QCOMPARE(shown.at(1)->y(), 0);
        } else {
            QCOMPARE(shown.at(1)->x(), 0);
            QCOMPARE(shown.at(1)->y(), shown.at(0)->height() + 12);
        }
    }

    // With the service running: shop's running instance with an address can stop and open;
    // billing's starting instance is disabled; docs's blank address allows a stop but no open;
    // mobile needs a clone.
    void projectCards()
    {
        ViewWindow w;
        w.services.running = true;
        w.services.instances = fourInstances();
        // A second instance of "docs" that runs without an address; the last one counts.
        w.services.instances.append(instance(u"docs"_s, u"stopped"_s, u"http://old/"_s));
        w.services.instances.append(instance(u"docs"_s, u"running"_s, u"   "_s));
        w.build(fourProjects(), 1100, 900);
        QVERIFY(w.view->controlCard());
        QCOMPARE(w.view->projectGrid()->cards().size(), 4);

        struct Expected
        {
            QString id;
            QString label;
            bool enabled;
            bool canOpen;
        };
        const QList<Expected> expected = {
            {u"p1"_s, u"Stop code server"_s, true, true},
            {u"p2"_s, u"Starting"_s, false, false},
            {u"p3"_s, u"Stop code server"_s, true, false},
            {u"p4"_s, u"Clone"_s, true, false},
        };
        for (const Expected &entry : expected) {
            RemoteProjectCard *card = cardOf(w.view, entry.id);
            QVERIFY2(card, qPrintable(entry.id));
            QCOMPARE(card->actionButton()->text(), entry.label);
            QCOMPARE(card->actionButton()->accessibleName(), entry.label);
            QCOMPARE(card->actionButton()->isEnabled(), entry.enabled);
            // Every action button keeps the same 48 px height whatever its label.
            QCOMPARE(card->actionButton()->height(), 48);
            QCOMPARE(card->openButton()->isEnabled(), entry.canOpen);
            QCOMPARE(card->openButton()->toolTip(), u"Open"_s);
        }
        QCOMPARE(cardOf(w.view, u"p1"_s)->actionButton()->tone(),
                 RemoteActionButton::Tone::warning);
        QCOMPARE(cardOf(w.view, u"p4"_s)->actionButton()->fill(),
                 RemoteActionButton::Fill::outlined);
        // A project to clone shows the not-cloned note in the warning colour instead of its
        // description.
        auto *note = cardOf(w.view, u"p4"_s)->findChild<core::ClampedText *>(ids::projectSubtitle);
        QCOMPARE(note->text(), u"Not cloned yet"_s);
        QCOMPARE(note->color(), core::AppColors::of(note).warning);
        auto *description =
            cardOf(w.view, u"p1"_s)->findChild<core::ClampedText *>(ids::projectSubtitle);
        // The description's padding spaces are not shown, and the text is cut to at most two
        // lines.
        QVERIFY(description->text().startsWith(u"The web shop"_s));
        QVERIFY(description->displayedLines().size() <= 2);

        // Stop, open and clone go to the section.
        QTest::mouseClick(cardOf(w.view, u"p1"_s)->openButton(), Qt::LeftButton);
        QTRY_COMPARE(w.services.opened.size(), 1);
        // The fake records the opened address and the project name joined by a bar.
        QCOMPARE(w.services.opened.first().second,
                 u"http://127.0.0.1:9400/project/shop/|Project shop"_s);
        QTest::mouseClick(cardOf(w.view, u"p1"_s)->actionButton(), Qt::LeftButton);
        // The stop call carries the project id and slug, recorded as "stopLocal:p1:shop".
        QTRY_VERIFY(w.services.calls.contains(u"stopLocal:p1:shop"_s));
    }

    void startWithoutInstanceAndClone()
    {
        ViewWindow w;
        w.services.running = true;
        w.build(fourProjects(), 1100, 900);
        // Running without any instance, a ready project offers to start its code server.
        QCOMPARE(cardOf(w.view, u"p1"_s)->actionButton()->text(), u"Start code server"_s);
        QCOMPARE(cardOf(w.view, u"p4"_s)->actionButton()->text(), u"Clone"_s);
        QTest::mouseClick(cardOf(w.view, u"p4"_s)->actionButton(), Qt::LeftButton);
        // Clone starts the project's code-server, which clones it first.
        QTRY_VERIFY(!w.services.calls.isEmpty());
        // The first recorded call after Clone is the availability check.
        QCOMPARE(w.services.calls.first(), u"codeServerAvailable"_s);
    }

    // One changed instance builds one card; a notification without a change builds nothing.
    void onlyChangedCardsAreBuilt()
    {
        ViewWindow w;
        w.services.running = true;
        w.services.instances = fourInstances();
        w.build(fourProjects(), 1100, 900);
        // rebuilds() counts card builds. The first notification has unchanged instances and must
        // build nothing.
        const int afterBuild = w.view->rebuilds();
        w.section->servicesChanged();
        QCOMPARE(w.view->rebuilds(), afterBuild);
        // Index 1 is billing's instance, so only p2's card changes, from Starting to Stop.
        w.services.instances[1].status = u"running"_s;
        w.section->servicesChanged();
        QCOMPARE(w.view->rebuilds(), afterBuild + 1);
        QCOMPARE(cardOf(w.view, u"p2"_s)->actionButton()->text(), u"Stop code server"_s);
    }

    // Adds the brightness rows, so every screenshot is taken in each theme.
    void screenshots_data() { test::addBrightnessRows(); }

    // Each scenario lives in its own block, so its window and section are destroyed before the
    // next one is built.
    void screenshots()
    {
        QFETCH(core::Brightness, brightness);
        applyTheme(brightness);
        {
            ViewWindow w;
            w.build({}, 1000, 700);
            w.save(u"no_projects"_s, brightness);
        }
        {
            ViewWindow w;
            w.services.access = RemoteDevelopmentNetworkAccess::cloud;
            w.build(fourProjects(), 1000, 800);
            w.save(u"disabled"_s, brightness);
        }
        {
            ViewWindow w;
            w.services.holding = {u"start"_s};
            w.build(fourProjects(), 1000, 800);
            // The start call is parked at the gate, so the busy, locked state can be captured
            // before it finishes.
            QTest::mouseClick(w.view->disabledState()->startButton(), Qt::LeftButton);
            QTRY_COMPARE(w.services.gate.waiting(), std::size_t(1));
            w.save(u"busy_locked"_s, brightness);
            // The real loading dialog, as the window's port opens it.
            QPointer<core::ModalOverlay> loading =
                openRemoteDevelopmentLoadingDialog(&w.window, true, {});
            QTest::qWait(100);
            w.save(u"busy_loading"_s, brightness);
            // The overlay is dismissed and the gate released. The test then waits until the
            // section is no longer busy so nothing is still pending when the window is destroyed.
            loading->dismiss();
            w.services.holding.clear();
            w.services.gate.releaseAll();
            QTRY_VERIFY(!w.section->busy());
        }
        {
            ViewWindow w;
            w.services.access = RemoteDevelopmentNetworkAccess::allInterfaces;
            w.build(fourProjects(), 1000, 800);
            // The confirmation runs as a task. It is only run after the activate button is
            // clicked, and it must then yield true.
            auto asking = confirmLocalNetworkActivation(&w.window);
            QTRY_VERIFY(w.window.findChild<QWidget *>(dialog_ids::localNetworkDialog));
            QTest::qWait(100);
            w.save(u"local_network_confirmation"_s, brightness);
            auto *activate = w.window.findChild<QWidget *>(dialog_ids::localNetworkDialog)
                                 ->findChild<QPushButton *>(dialog_ids::activate);
            QVERIFY(activate);
            QTest::mouseClick(activate, Qt::LeftButton);
            QVERIFY(runTask(std::move(asking)) == std::optional<bool>(true));
        }
        // Four shots: connected or connecting, each at 1200 and 700. The 1200 window puts the
        // control card's buttons in a row and 700 stacks them, matching the width > 900 split.
        for (const bool connected : {false, true}) {
            for (const int width : {1200, 700}) {
                ViewWindow w;
                w.services.running = true;
                w.services.access = RemoteDevelopmentNetworkAccess::cloud;
                w.services.tunnelConnected = connected;
                w.services.tunnel = connected ? RemoteDevelopmentTunnelConnectionState::connected
                                              : RemoteDevelopmentTunnelConnectionState::connecting;
                w.services.instances = fourInstances();
                w.build(fourProjects(), width, 900);
                QCOMPARE(w.view->controlCard()->buttonsInRow(), width > 900);
                w.save(u"active_"_s + (connected ? u"connected_"_s : u"connecting_"_s) +
                           (width > 900 ? u"wide"_s : u"stacked"_s),
                       brightness);
            }
        }
        for (const int width : {600, 800, 1200}) {
            ViewWindow w;
            w.services.running = true;
            w.services.instances = fourInstances();
            w.build(fourProjects(), width, 1300);
            // The grid gets the window width less 64: 600 gives 536 and one column, 800 gives 736
            // and two, 1200 gives 1136 and three. These set the file names grid_1_columns to
            // grid_3_columns, and the 1300 height keeps the whole grid in view.
            QCOMPARE(w.view->projectGrid()->columns(), remoteProjectGridColumns(width - 64));
            w.save(u"grid_"_s + QString::number(w.view->projectGrid()->columns()) + u"_columns"_s,
                   brightness);
        }
    }
};

// QTEST_MAIN makes the application object and runs every private slot in order. The moc include
// supplies the Q_OBJECT code for a class declared in this source file.
QTEST_MAIN(TestRemoteDevelopmentViews)
#include "tst_remote_development_views.moc"
