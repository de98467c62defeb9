/*
 * Tests the organization switcher dialog and its logo widget against a backend test bench. Each
 * test signs in, opens the dialog over a shown window, drives it with keys and clicks, and then
 * checks the visible entries, the returned id and the HTTP requests made. The helpers find widgets
 * by object name inside the card, so they depend on the dialog naming its parts
 * "organization-switcher-dialog", "search", "organization-entry", "no-results" and so on. The
 * dialog runs as a coroutine task held in m_dialog. result() takes that task and awaits it, and
 * cleanup closes any dialog still open before tearing down the window, session and bench in that
 * order.
 */
#include <nlohmann/json.hpp>
#include <QApplication>
#include <QTest>

#include "account/auth_session_service.h"
#include "account/ui/organization_logo.h"
#include "account/ui/organization_switcher_dialog.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/local_client_messages.h"
#include "core/platform/url_opener.h"
#include "core/ui/app_colors.h"
#include "core/ui/platform_theme.h"

#include "support/backend_test_bench.h"
#include "support/coro_test.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>

// Registering FixtureReply as a metatype lets it serve as a QTest data column in
// logosAreReadUpToTheLimit_data and be read back with QFETCH.
Q_DECLARE_METATYPE(quorrel::test::FixtureReply)

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::account;
using namespace quorrel::test;
using namespace std::chrono_literals;

namespace {

// UrlOpener handed to AuthSessionService. It reports every URL as not opened, so sign-in here
// depends only on storing tokens and refreshing the session.
class NoBrowser final : public core::UrlOpener
{
public:
    QCoro::Task<bool> openUrl(QUrl) override { co_return false; }
};

// Encodes an 8x8 image filled with one color as PNG bytes, which the logo routes serve as the
// image body.
QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(QColor(0x11, 0x88, 0xee));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// Builds one organization object in the shape the organizations endpoint returns. logoUrl is added
// only when a logo is given, so entries without it take the placeholder path.
core::Json organization(const char *id, const char *name, const char *slug, const char *role,
                        int projects, std::optional<QString> logo = std::nullopt)
{
    core::Json object{
        {"id", id}, {"name", name}, {"slug", slug}, {"role", role}, {"projectCount", projects}};
    if (logo)
        object["logoUrl"] = core::toJsonString(*logo);
    return object;
}

// Default list set by init: three organizations in a fixed order, with a logo only on the first.
// The tests compare entry order against this order, and the filter rows depend on these names,
// slugs and roles.
QByteArray threeOrganizations()
{
    core::Json list = core::Json::array();
    list.push_back(organization("org-1", "Acme GmbH", "acme", "admin", 3, u"/media/acme.png"_s));
    list.push_back(organization("org-2", "Beta Labs", "beta", "developer", 1));
    list.push_back(organization("org-3", "Gamma", "gamma-hq", "member", 0));
    return core::dumpJson(list);
}

} // namespace

class TestOrganizationSwitcherDialog : public QObject
{
    Q_OBJECT

private:
    // Palette captured before any test changes it. cleanup restores it because
    // loadsTheLogoFromTheBackend applies the light and dark theme palettes.
    QPalette m_defaultPalette;
    std::unique_ptr<BackendTestBench> m_bench;
    NoBrowser m_browser;
    std::unique_ptr<AuthSessionService> m_session;
    std::unique_ptr<QWidget> m_window;
    // Pending dialog task. It is empty when no dialog was opened or when its result has already
    // been taken.
    std::optional<QCoro::Task<std::optional<QString>>> m_dialog;

    const core::AppLocalizations &l10n() { return core::AppLocalizations::current(); }

    QWidget *card() const
    {
        return m_window->findChild<QWidget *>(u"organization-switcher-dialog"_s);
    }
    QLineEdit *search() const { return card()->findChild<QLineEdit *>(u"search"_s); }
    // Collects the entries visible within the card and sorts them top to bottom by y. Filtered-out
    // entries are left out, and the order follows the layout rather than the child order
    // findChildren gives.
    QList<QWidget *> entries() const
    {
        QList<QWidget *> shown;
        for (QWidget *entry : card()->findChildren<QWidget *>(u"organization-entry"_s)) {
            if (entry->isVisibleTo(card()))
                shown << entry;
        }
        std::sort(shown.begin(), shown.end(),
                  [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return shown;
    }
    QStringList entryIds() const
    {
        QStringList ids;
        for (QWidget *entry : entries())
            ids << entry->property("organizationId").toString();
        return ids;
    }
    // Returns nullptr when the id is filtered out or absent. Callers dereference the result
    // directly, so tests ask only for ids they expect to be shown.
    QWidget *entry(const QString &id) const
    {
        for (QWidget *candidate : entries()) {
            if (candidate->property("organizationId").toString() == id)
                return candidate;
        }
        return nullptr;
    }
    // The "no-results" label must exist in the card even while hidden; only its visibility changes
    // with the query.
    bool noResultsShown() const
    {
        return card()->findChild<QLabel *>(u"no-results"_s)->isVisibleTo(card());
    }

    void signIn()
    {
        // The token expires one hour after the bench clock's current time, so it is still valid
        // when refreshSession runs right after storeTokens. After that refresh, org-1, the first
        // organization, is selected, which is what the first test checks.
        const QString token = FixturePlatformBackend::makeJwt(m_bench->clock.now().addSecs(3600));
        runTask(m_session->storeTokens(
            core::Json{{"id_token", core::toJsonString(token)}, {"refresh_token", "refresh-1"}}));
        runTask(m_session->refreshSession());
    }
    // Starts showOrganizationSwitcherDialog without awaiting it. QTRY_VERIFY then polls until the
    // card exists, because the dialog first fetches the list and appears only afterwards.
    void open()
    {
        m_dialog.emplace(showOrganizationSwitcherDialog(m_window.get(), *m_session, m_bench->http));
        QTRY_VERIFY(m_window->findChild<QWidget *>(u"organization-switcher-dialog"_s));
        QVERIFY(card()->isVisible());
    }
    std::optional<QString> result()
    {
        // Moves the task out and clears m_dialog before awaiting, so the optional is already empty
        // if runTask throws or passes its 5 s limit. This keeps cleanup from awaiting the same
        // task twice.
        auto task = std::move(*m_dialog);
        m_dialog.reset();
        return runTask(std::move(task), 5s);
    }

private slots:
    void initTestCase()
    {
        m_defaultPalette = QApplication::palette();
        // German is set for the whole run. Every expected text comes from the same l10n(), so the
        // comparisons do not depend on the wording.
        core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"de"));
    }

    // Each test gets a fresh bench with the three-organization list and the acme logo route, a
    // signed-in session, and an exposed 1000x800 window. The window must be shown, because a
    // hidden caller opens nothing.
    void init()
    {
        m_bench = std::make_unique<BackendTestBench>();
        m_bench->backend.setOrganizations(threeOrganizations());
        m_bench->server()
            .route("GET", u"/media/acme.png"_s)
            .reply(FixtureReply::bytes(pngBytes()).withHeader("Content-Type", "image/png"));
        m_session = std::make_unique<AuthSessionService>(
            m_bench->http, m_bench->credentials, m_bench->preferences, m_bench->clock, m_browser);
        signIn();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // Undoes the theme changes first. A dialog still open is closed with Escape, and its task
        // is awaited with every exception swallowed, so a failing test leaves no running task
        // behind. Only then are the window, session and bench destroyed.
        qApp->setStyleSheet(QString());
        QApplication::setPalette(m_defaultPalette);
        if (m_dialog) {
            if (QWidget *open = m_window->findChild<QWidget *>(u"organization-switcher-dialog"_s))
                QTest::keyClick(open, Qt::Key_Escape);
            try {
                result();
            } catch (...) {
            }
        }
        m_window.reset();
        m_session.reset();
        m_bench.reset();
    }

    void showsEveryOrganisationWithTheSelectedOneMarked()
    {
        QCOMPARE(m_session->selectedOrganizationId(), std::optional(u"org-1"_s));
        open();
        QCOMPARE(card()->findChild<QLabel *>(u"title"_s)->text(), l10n().local_org_switch_title());
        QCOMPARE(card()->findChild<QToolButton *>(u"close"_s)->toolTip(),
                 l10n().platform_action_close());
        QCOMPARE(search()->placeholderText(), l10n().local_search_hint());
        QTRY_VERIFY(search()->hasFocus());
        QCOMPARE(entryIds(), (QStringList{u"org-1"_s, u"org-2"_s, u"org-3"_s}));
        QVERIFY(!noResultsShown());
        // The card stays at most 560 px wide inside the 1000 px window.
        QVERIFY(card()->width() <= 560);

        QWidget *acme = entry(u"org-1"_s);
        QCOMPARE(acme->findChild<QLabel *>(u"organization-name"_s)->text(), u"Acme GmbH"_s);
        QVERIFY(acme->findChild<QLabel *>(u"organization-name"_s)->font().bold());
        QCOMPARE(acme->findChild<QLabel *>(u"organization-line"_s)->text(),
                 core::LocalClientMessages::organizationProjectLine(l10n(), u"admin"_s, 3));
        QVERIFY(acme->property("selected").toBool());
        QVERIFY(acme->findChild<QLabel *>(u"check-mark"_s)->isVisibleTo(acme));
        QWidget *beta = entry(u"org-2"_s);
        QVERIFY(!beta->property("selected").toBool());
        QVERIFY(!beta->findChild<QLabel *>(u"check-mark"_s)->isVisibleTo(beta));
        // Logos in the list are drawn at 40 px.
        QCOMPARE(acme->findChild<OrganizationLogo *>()->logoSize(), 40);
        // The list was fetched again before the dialog opened.
        QCOMPARE(m_bench->server().requests("GET", u"/my/organizations"_s).size(), 2);
    }

    // "DEV" matches the role developer regardless of case. "  hq " matches the slug gamma-hq, so
    // the spaces around the query are ignored. "m" matches admin on org-1 and member on org-3 but
    // nothing on Beta Labs, and the matches keep list order. A blank query keeps all three.
    void filtersByNameSlugAndRoleIgnoringCase_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("role in capitals") << u"DEV"_s << QStringList{u"org-2"_s};
        QTest::newRow("slug") << u"  hq "_s << QStringList{u"org-3"_s};
        QTest::newRow("name") << u"gmbh"_s << QStringList{u"org-1"_s};
        QTest::newRow("several, in list order") << u"m"_s << QStringList{u"org-1"_s, u"org-3"_s};
        QTest::newRow("blank keeps all")
            << u"   "_s << QStringList{u"org-1"_s, u"org-2"_s, u"org-3"_s};
    }

    void filtersByNameSlugAndRoleIgnoringCase()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, ids);
        open();
        QTest::keyClicks(search(), query);
        QCOMPARE(entryIds(), ids);
        // None of these queries empties the list, so the no-results label must stay hidden.
        QCOMPARE(noResultsShown(), false);
    }

    // With no match, both the entries and the scroll area are hidden and the label is shown.
    // Clearing the field brings back all three entries in their original order.
    void aQueryWithoutMatchesSaysSoUntilItIsCleared()
    {
        open();
        QTest::keyClicks(search(), u"zzz"_s);
        QVERIFY(noResultsShown());
        QCOMPARE(card()->findChild<QLabel *>(u"no-results"_s)->text(),
                 l10n().local_search_no_results());
        QVERIFY(entries().isEmpty());
        QVERIFY(!card()->findChild<QScrollArea *>(u"organization-list"_s)->isVisibleTo(card()));
        search()->clear();
        QCOMPARE(entryIds(), (QStringList{u"org-1"_s, u"org-2"_s, u"org-3"_s}));
        QVERIFY(!noResultsShown());
    }

    // Picking the already selected org-1 still returns its id rather than nothing.
    void pickingAnEntryGivesItsId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("another one") << u"org-2"_s << false;
        QTest::newRow("the current one") << u"org-1"_s << false;
        QTest::newRow("with Enter") << u"org-3"_s << true;
    }

    void pickingAnEntryGivesItsId()
    {
        QFETCH(QString, id);
        QFETCH(bool, byKeyboard);
        open();
        if (byKeyboard) {
            // Return acts on the focused entry, and focus starts in the search field, so the entry
            // is focused first.
            entry(id)->setFocus();
            QTest::keyClick(entry(id), Qt::Key_Return);
        } else {
            QTest::mouseClick(entry(id), Qt::LeftButton);
        }
        // The id comes back, then the card goes away; QTRY_VERIFY waits for that removal.
        QCOMPARE(result(), std::optional(id));
        QTRY_VERIFY(!m_window->findChild<QWidget *>(u"organization-switcher-dialog"_s));
        // Picking selects nothing by itself: that is the caller's to do.
        QCOMPARE(m_session->selectedOrganizationId(), std::optional(u"org-1"_s));
    }

    // Each way of closing without a pick must complete the task with an empty optional.
    void closingWithoutAChoiceGivesNone_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << u"button"_s;
        QTest::newRow("Escape in the search field") << u"escape"_s;
        QTest::newRow("click outside") << u"outside"_s;
    }

    void closingWithoutAChoiceGivesNone()
    {
        QFETCH(QString, how);
        open();
        if (how == u"button"_s) {
            QTest::mouseClick(card()->findChild<QToolButton *>(u"close"_s), Qt::LeftButton);
        } else if (how == u"escape"_s) {
            QTest::keyClick(search(), Qt::Key_Escape);
        } else {
            // Point (3,3) of the overlay lies outside the card, which is at most 560 px wide in a
            // 1000 px window, so the click lands on the overlay itself.
            QTest::mouseClick(m_window->findChild<QWidget *>(u"modal-overlay"_s), Qt::LeftButton,
                              {}, QPoint(3, 3));
        }
        QCOMPARE(result(), std::optional<QString>());
    }

    // org-2 is selected, then dropped from the new list. The dialog then marks org-3, the first
    // entry of the new order, rather than org-1, which is still present.
    void aSelectionThatWentAwayMovesToTheFirst()
    {
        runTask(m_session->selectOrganization(u"org-2"_s));
        core::Json list = core::Json::array();
        list.push_back(organization("org-3", "Gamma", "gamma-hq", "member", 0));
        list.push_back(organization("org-1", "Acme GmbH", "acme", "admin", 3));
        m_bench->backend.setOrganizations(core::dumpJson(list));
        open();
        QCOMPARE(entryIds(), (QStringList{u"org-3"_s, u"org-1"_s}));
        QVERIFY(entry(u"org-3"_s)->property("selected").toBool());
        QVERIFY(entry(u"org-3"_s)
                    ->findChild<QLabel *>(u"check-mark"_s)
                    ->isVisibleTo(entry(u"org-3"_s)));
        QVERIFY(!entry(u"org-1"_s)->property("selected").toBool());
    }

    // An empty list completes the task with nothing and creates no overlay, so no modal is left
    // blocking the window.
    void noOrganisationsOpensNothing()
    {
        m_bench->backend.setOrganizations("[]");
        QCOMPARE(runTask(showOrganizationSwitcherDialog(m_window.get(), *m_session, m_bench->http)),
                 std::optional<QString>());
        QVERIFY(!m_window->findChild<QWidget *>(u"modal-overlay"_s));
    }

    // A caller widget that is not shown gets nothing back and no overlay.
    void aHiddenCallerOpensNothing()
    {
        auto *screen = new QWidget(m_window.get());
        screen->hide();
        QCOMPARE(runTask(showOrganizationSwitcherDialog(screen, *m_session, m_bench->http)),
                 std::optional<QString>());
        QVERIFY(!m_window->findChild<QWidget *>(u"modal-overlay"_s));
    }

    // A 500 reply on the list route replaces the default list. The failure comes out of the task
    // as core::Error, and no overlay is left behind.
    void aFailingRefreshGoesToTheCaller()
    {
        m_bench->server()
            .route("GET", u"/my/organizations"_s)
            .reply(FixtureReply::json(R"({"message":"kaputt"})", 500));
        QVERIFY_THROWS_EXCEPTION(core::Error, runTask(showOrganizationSwitcherDialog(
                                                  m_window.get(), *m_session, m_bench->http)));
        QVERIFY(!m_window->findChild<QWidget *>(u"modal-overlay"_s));
    }

    // The list area is fixed at 360 px for 14 entries while its content is taller, so the list
    // scrolls. Consecutive entries sit 8 px apart, measured from the bottom of one to the top of
    // the next.
    void aLongListScrollsWithinItsHeight()
    {
        core::Json list = core::Json::array();
        for (int i = 0; i < 14; ++i) {
            const std::string id = "org-" + std::to_string(i);
            list.push_back(organization(id.c_str(), id.c_str(), id.c_str(), "member", i));
        }
        m_bench->backend.setOrganizations(core::dumpJson(list));
        open();
        auto *scroll = card()->findChild<QScrollArea *>(u"organization-list"_s);
        QCOMPARE(scroll->height(), 360);
        QVERIFY(scroll->widget()->height() > 360);
        QCOMPARE(entryIds().size(), 14);
        const QList<QWidget *> shown = entries();
        QCOMPARE(shown[1]->y() - (shown[0]->y() + shown[0]->height()), 8);
    }

    void loadsTheLogoFromTheBackend()
    {
        open();
        auto *logo = entry(u"org-1"_s)->findChild<OrganizationLogo *>();
        // The relative logo path from the list is resolved against the backend URL, and the image
        // is fetched exactly once.
        QCOMPARE(logo->logoUrl(), m_bench->backend.backendUrl() + u"/media/acme.png"_s);
        QTRY_VERIFY(logo->showsImage());
        QCOMPARE(m_bench->server().requests("GET", u"/media/acme.png"_s).size(), 1);
        auto *placeholder = entry(u"org-2"_s)->findChild<OrganizationLogo *>();
        // org-2 has no logoUrl, so it gets an empty URL and a placeholder, and no load is started.
        QCOMPARE(placeholder->logoUrl(), QString());
        QVERIFY(!placeholder->showsImage());
        QVERIFY(!placeholder->isLoading());
        for (const auto brightness : {core::Brightness::Light, core::Brightness::Dark}) {
            const core::PlatformTheme theme = core::platformTheme(brightness);
            // As the root view does it.
            QApplication::setPalette(theme.palette);
            qApp->setStyleSheet(theme.styleSheet);
            // The events are processed briefly so the new palette and style sheet reach the dialog
            // before its title style sheet is checked for the theme's primary text color.
            processEventsFor(30ms);
            const QString expected = theme.colors->textPrimary.name();
            QVERIFY(card()->findChild<QLabel *>(u"title"_s)->styleSheet().contains(expected));
            const bool dark = brightness == core::Brightness::Dark;
            QVERIFY(m_window->grab().save(dark ? u"organization_switcher_dialog_dark.png"_s
                                               : u"organization_switcher_dialog_light.png"_s));
        }
    }

    // A logo is read no further than its limit, from the backend or from any other host.
    void logosAreReadUpToTheLimit_data()
    {
        QTest::addColumn<FixtureReply>("reply");
        QTest::addColumn<bool>("shown");
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        // Readers stop at the image's end, so padding after it keeps the image valid.
        const QByteArray atLimit =
            png + QByteArray(OrganizationLogo::maxImageBytes - png.size(), 0);
        QTest::newRow("at the limit") << FixtureReply::bytes(atLimit) << true;
        QTest::newRow("one byte over") << FixtureReply::bytes(atLimit + '\0') << false;
        // The same over-limit body is sent chunked in 256 KiB pieces, so the limit must also hold
        // when no length is announced up front.
        QTest::newRow("one byte over, chunked")
            << FixtureReply::bytes(atLimit + '\0').chunked().inPieces(256 * 1024) << false;
        QTest::newRow("far over, chunked")
            << FixtureReply::filler(512LL * 1024 * 1024, "image/png").chunked() << false;
    }

    // Serves the logo from a separate server on another host. The first argument of loadFinished
    // says whether the image is shown, and exactly one request is expected.
    void logosAreReadUpToTheLimit()
    {
        QFETCH(FixtureReply, reply);
        QFETCH(bool, shown);
        FixtureHttpServer media;
        media.route("GET", u"/logo.png"_s).reply(reply);
        UserOrganization organization;
        organization.id = u"org-9"_s;
        organization.name = u"Nine"_s;
        organization.logoUrl = media.url(u"/logo.png"_s).toString();
        OrganizationLogo view(*m_session, organization, 64, m_bench->http, m_window.get());
        QSignalSpy loaded(&view, &OrganizationLogo::loadFinished);
        view.show();

        QVERIFY(loaded.wait(30000));
        QCOMPARE(loaded.first().first().toBool(), shown);
        QCOMPARE(view.showsImage(), shown);
        QCOMPARE(media.requests("GET", u"/logo.png"_s).size(), 1);
        // For the 512 MiB filler, fewer than a quarter of its bytes may be sent. This shows that
        // reading stops early instead of draining the body.
        if (reply.fillerSize > 0)
            QVERIFY(media.fillerBytesSent() < reply.fillerSize / 4);
    }

    // All three entries have logos, but missing.png has no route, so org-3 ends without an image.
    void typingFetchesNoLogoAgain()
    {
        core::Json list = core::Json::array();
        list.push_back(organization("org-1", "Acme GmbH", "acme", "admin", 3, u"/media/acme.png"_s));
        list.push_back(organization("org-2", "Beta Labs", "beta", "developer", 1,
                                    u"/media/beta.png"_s));
        list.push_back(organization("org-3", "Gamma", "gamma-hq", "member", 0,
                                    u"/media/missing.png"_s));
        m_bench->backend.setOrganizations(core::dumpJson(list));
        m_bench->server()
            .route("GET", u"/media/beta.png"_s)
            .reply(FixtureReply::bytes(pngBytes()).withHeader("Content-Type", "image/png"));
        const QStringList logos{u"/media/acme.png"_s, u"/media/beta.png"_s,
                                u"/media/missing.png"_s};
        const auto fetches = [&] {
            QList<int> counts;
            for (const QString &path : logos)
                counts << int(m_bench->server().requests("GET", path).size());
            return counts;
        };
        open();
        // Each logo must finish loading before the counts are taken, so every path has been
        // requested exactly once.
        for (const QString &id : {u"org-1"_s, u"org-2"_s, u"org-3"_s})
            QTRY_VERIFY(!entry(id)->findChild<OrganizationLogo *>()->isLoading());
        QCOMPARE(fetches(), (QList<int>{1, 1, 1}));

        // Each keystroke filters again; a loaded logo is there at once, nothing is fetched.
        for (const auto &[keys, ids] :
             {std::pair{u"a"_s, QStringList{u"org-1"_s, u"org-2"_s, u"org-3"_s}},
              {u"c"_s, QStringList{u"org-1"_s}},
              {u"zz"_s, QStringList{}},
              {QString(), QStringList{u"org-1"_s, u"org-2"_s, u"org-3"_s}},
              {u"labs"_s, QStringList{u"org-2"_s}}}) {
            // An empty step clears the field instead of typing.
            if (keys.isEmpty())
                search()->clear();
            for (const QChar key : keys)
                QTest::keyClick(search(), key.toLatin1());
            QCOMPARE(entryIds(), ids);
            for (const QString &id : ids) {
                const auto *logo = entry(id)->findChild<OrganizationLogo *>();
                QVERIFY(!logo->isLoading());
                QCOMPARE(logo->showsImage(), id != u"org-3"_s);
            }
        }
        // Waits 50 ms so that a late fetch would still be counted before the final comparison.
        processEventsFor(50ms);
        QCOMPARE(fetches(), (QList<int>{1, 1, 1}));
    }

    // A missing route and a text body are fetched and then fail. A file address and a blank URL
    // are never requested at all.
    void logosThatCannotBeLoadedShowThePlaceholder_data()
    {
        QTest::addColumn<QString>("logo");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("missing") << u"/media/none.png"_s << true;
        QTest::newRow("not an image") << u"/media/text"_s << true;
        QTest::newRow("file address") << u"file:///etc/hostname"_s << false;
        QTest::newRow("blank") << u"   "_s << false;
    }

    void logosThatCannotBeLoadedShowThePlaceholder()
    {
        QFETCH(QString, logo);
        QFETCH(bool, fetched);
        m_bench->server().route("GET", u"/media/text"_s).reply(FixtureReply::text("hello"));
        UserOrganization organization;
        organization.id = u"org-9"_s;
        organization.name = u"Nine"_s;
        organization.logoUrl = logo;
        OrganizationLogo view(*m_session, organization, 64, m_bench->http, m_window.get());
        view.show();
        // isLoading right after show tells whether a fetch was started.
        QCOMPARE(view.isLoading(), fetched);
        if (fetched) {
            QSignalSpy finished(&view, &OrganizationLogo::loadFinished);
            QVERIFY(finished.wait(5000));
            QCOMPARE(finished.first().first().toBool(), false);
        }
        QVERIFY(!view.showsImage());
        // The placeholder keeps the requested 64x64 size whether or not a fetch happened.
        QCOMPARE(view.size(), QSize(64, 64));
        const QString path = QUrl(logo).path();
        QCOMPARE(m_bench->server().requests("GET", path).size(), fetched ? 1 : 0);
    }
};

// QTEST_MAIN creates the QApplication that the widget tests need and runs every private slot as a
// test.
QTEST_MAIN(TestOrganizationSwitcherDialog)
#include "tst_organization_switcher_dialog.moc"
