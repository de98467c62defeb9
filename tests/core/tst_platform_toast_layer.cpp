/*
 * Drives the toast layer through its public interface. Each test builds a fresh host window,
 * controller and layer over a manually advanced clock in init, shows toasts through the
 * controller, and checks the cards the layer creates: order, geometry, lifetime, hover, clicks,
 * text clamping and colours. Toast callbacks append "tap" and "closed" lines to a shared log, so a
 * test can assert which callbacks ran and in what order. The clock moves only when a test advances
 * it, which makes card lifetimes exact to the millisecond. German localization is set once so that
 * labels can be compared with fixed strings.
 */
#include "core/l10n/app_localizations.h"
#include "core/ui/top_level_window_foreground.h"
#include "core/notifications/platform_notifications.h"
#include "core/notifications/platform_toast.h"
#include "core/platform/environment.h"
#include "core/service_registry.h"
#include "core/ui/clamped_text.h"
#include "core/ui/platform_toast_card.h"
#include "core/ui/platform_toast_layer.h"
#include "support/manual_clock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QTest>

#include <memory>

using namespace quorrel::core;
using quorrel::test::ManualClock;
using namespace std::chrono_literals;

namespace {

// Window colours for the two theme rows; lightWindow is also the host's colour after init.
const QColor lightWindow(0xF7, 0xF6, 0xF2);
const QColor darkWindow(0x0E, 0x11, 0x16);

// Changes only the Window role of the widget's current palette and keeps every other role, so the
// colour test varies exactly one input.
void setWindowColor(QWidget &window, const QColor &color)
{
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, color);
    window.setPalette(palette);
}

void hover(QWidget *widget)
{
    // Sends the enter event synchronously instead of moving the real cursor, so the card's hover
    // handling has already run when the next line checks the life state.
    QEnterEvent enter(QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)),
                      widget->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(widget, &enter);
}

void unhover(QWidget *widget)
{
    // A plain Leave event is enough to undo the hover, and it is also delivered at once.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
}

} // namespace

class PlatformToastLayerTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs once for all tests; the German locale is what makes the close button's accessible name
    // the German word checked in closeButtonIsLabelled.
    void initTestCase() { AppLocalizations::setCurrent(*AppLocalizations::forLanguage(u"de")); }

    // Rebuilds every object for each test, so no toast, timer or log entry carries over from one
    // test to the next.
    void init()
    {
        m_log.clear();
        m_clock = std::make_unique<ManualClock>();
        m_controller = std::make_unique<PlatformToastController>();
        m_host = std::make_unique<QWidget>();
        m_host->resize(800, 600);
        setWindowColor(*m_host, lightWindow);
        // The layer is a child of the host, so destroying m_host in cleanup destroys the layer as
        // well; m_layer never owns it.
        m_layer = new PlatformToastLayer(*m_controller, *m_clock, m_host.get());
        m_host->show();
        // Waiting until the window is exposed means geometry, hover and activation checks run
        // against a mapped window.
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    }

    void cleanup()
    {
        // The host, and with it the layer, is destroyed before the controller the layer was
        // constructed from.
        m_host.reset();
        m_controller.reset();
    }

    void hiddenWithoutToasts()
    {
        QVERIFY(!m_layer->isVisible());
        QVERIFY(m_layer->cards().isEmpty());
        showToast(QStringLiteral("a"));
        QVERIFY(m_layer->isVisible());
        m_controller->dismissAll();
        QVERIFY(!m_layer->isVisible());
        // Card widgets can go away after the layer hides, so QTRY_VERIFY polls until none are
        // left.
        QTRY_VERIFY(m_layer->findChildren<PlatformToastCard *>().isEmpty());
    }

    void columnAtTheTopRightNewestFirst()
    {
        const QString first = showToast(QStringLiteral("first"));
        const QString second = showToast(QStringLiteral("second, with a title long enough to "
                                                        "need the widest card there is"));
        const QString third = showToast(QStringLiteral("third"));
        // cards() lists the newest toast first: the third toast shown is at index 0 and the first
        // is last.
        const QList<PlatformToastCard *> cards = m_layer->cards();
        QCOMPARE(cards.size(), 3);
        QCOMPARE(cards[0]->toastId(), third);
        QCOMPARE(cards[1]->toastId(), second);
        QCOMPARE(cards[2]->toastId(), first);

        // The checks run at two host widths to show that the column follows the right edge after a
        // resize.
        for (int width : {800, 1000}) {
            m_host->resize(width, 600);
            QRect previous;
            for (PlatformToastCard *card : cards) {
                const QRect box(card->mapTo(m_host.get(), QPoint(0, 0)), card->size());
                QVERIFY2(card->width() >= 220 && card->width() <= 320,
                         qPrintable(QString::number(card->width())));
                // The right edge of each card sits 16 px inside the host: at width 800,
                // box.right() + 1 must be 784.
                QCOMPARE(box.right() + 1, width - 16);
                // The first card's top is 16 px from the host's top, and each later card starts
                // exactly 8 px below the previous card's bottom.
                if (previous.isNull())
                    QCOMPARE(box.top(), 16);
                else
                    QCOMPARE(box.top() - previous.bottom() - 1, 8);
                previous = box;
            }
        }
        // Card width follows content within 220 to 320: the long second title reaches the 320 cap,
        // and the short "third" stays at the 220 floor.
        QCOMPARE(cards[1]->width(), 320);
        QCOMPARE(cards[0]->width(), 220);
    }

    void layerStaysAboveLaterChildren()
    {
        showToast(QStringLiteral("a"));
        // A sibling created after the layer would come later in the children list and so be
        // painted above it; the layer must still end up after the new sibling.
        auto *route = new QWidget(m_host.get());
        route->show();
        const QObjectList children = m_host->children();
        QVERIFY(children.indexOf(m_layer) > children.indexOf(route));
    }

    void cardKeepsItsLifeWhileOthersComeAndGo()
    {
        const QString first = showToast(QStringLiteral("first"));
        QPointer<PlatformToastCard> card = m_layer->cards().first();
        // The lifetime is 4000 ms: after 1 s the first card has 3000 ms left, and the card added
        // then starts fresh at 4000 ms.
        m_clock->advance(1s);
        const QString second = showToast(QStringLiteral("second"));
        QCOMPARE(m_layer->cards().size(), 2);
        // The older card is still the same widget, now at index 1, so adding a toast keeps
        // existing cards and their running lives.
        QCOMPARE(m_layer->cards()[1], card.data());
        QCOMPARE(card->remainingLife(), 3000ms);
        QCOMPARE(m_layer->cards()[0]->remainingLife(), 4000ms);

        // Dismissing the newer toast leaves this card's remaining life at 3000 ms and fires only
        // the dismissed toast's close callback.
        m_controller->dismiss(second);
        QCOMPARE(m_layer->cards(), QList<PlatformToastCard *>{card.data()});
        QCOMPARE(card->remainingLife(), 3000ms);
        QCOMPARE(m_log, QStringList{QStringLiteral("closed second")});
    }

    void lifeRunsOutAndClosesWithoutTap()
    {
        showToast(QStringLiteral("a"));
        PlatformToastCard *card = m_layer->cards().first();
        // lifeFraction is remaining life over total life: 3000 of 4000 ms gives 0.75.
        QCOMPARE(card->lifeFraction(), 1.0);
        m_clock->advance(1s);
        QCOMPARE(card->lifeFraction(), 0.75);
        // At 3999 ms the toast still exists and no callback has run, so expiry happens exactly at
        // 4000 ms.
        m_clock->advance(2999ms);
        QCOMPARE(m_controller->toasts().size(), 1);
        QVERIFY(m_log.isEmpty());

        // The final millisecond ends the life. Removal from the controller and the close callback
        // can come later, hence the QTRY checks.
        m_clock->advance(1ms);
        QCOMPARE(card->lifeFraction(), 0.0);
        QTRY_VERIFY(m_controller->toasts().isEmpty());
        QCOMPARE(m_log, QStringList{QStringLiteral("closed a")});
        QTRY_VERIFY(m_layer->cards().isEmpty());
        QVERIFY(!m_layer->isVisible());
        // Once the last card is gone, no timer is left registered on the manual clock.
        QCOMPARE(m_clock->activeTimerCount(), 0);
    }

    void hoverStopsTheLife()
    {
        showToast(QStringLiteral("a"));
        PlatformToastCard *card = m_layer->cards().first();
        m_clock->advance(1s);
        // Hovering after 1 s freezes the life at 3000 ms, and 60 s of clock time afterwards
        // changes nothing.
        hover(card);
        QVERIFY(!card->isLifeRunning());
        m_clock->advance(60s);
        // Processes pending events so that any queued expiry would have run before the checks.
        QCoreApplication::processEvents();
        QCOMPARE(card->remainingLife(), 3000ms);
        QCOMPARE(m_controller->toasts().size(), 1);

        // Leaving resumes from the frozen 3000 ms rather than restarting at 4000: 2999 ms later,
        // exactly 1 ms is left.
        unhover(card);
        QVERIFY(card->isLifeRunning());
        m_clock->advance(2999ms);
        QCoreApplication::processEvents();
        QCOMPARE(card->remainingLife(), 1ms);
        QCOMPARE(m_controller->toasts().size(), 1);
        m_clock->advance(1ms);
        QTRY_VERIFY(m_controller->toasts().isEmpty());
        QCOMPARE(m_log, QStringList{QStringLiteral("closed a")});
    }

    void leavingAfterTheEndChangesNothing()
    {
        showToast(QStringLiteral("a"));
        PlatformToastCard *card = m_layer->cards().first();
        // The life has already run out at 4 s, so an enter and leave pair afterwards must not
        // restart it.
        m_clock->advance(4s);
        hover(card);
        unhover(card);
        QVERIFY(!card->isLifeRunning());
        QCOMPARE(card->remainingLife(), 0ms);
        QTRY_VERIFY(m_controller->toasts().isEmpty());
        QCOMPARE(m_log, QStringList{QStringLiteral("closed a")});
    }

    // A click on the card body fires tap and then close; a click on the close button fires only
    // close.
    void clicksEndTheToast_data()
    {
        QTest::addColumn<bool>("onCloseButton");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("card") << false
                              << QStringList{QStringLiteral("tap a"), QStringLiteral("closed a")};
        QTest::newRow("close button") << true << QStringList{QStringLiteral("closed a")};
    }

    void clicksEndTheToast()
    {
        QFETCH(bool, onCloseButton);
        QFETCH(QStringList, expected);
        showToast(QStringLiteral("a"));
        // The QPointer becomes null when the card is deleted, which the later QTRY_VERIFY waits
        // for.
        QPointer<PlatformToastCard> card = m_layer->cards().first();
        auto *close = card->findChild<QAbstractButton *>(QStringLiteral("platform-toast-close"));
        QVERIFY(close);
        // The point 40,10 hits the card body, away from the close button near the top right.
        if (onCloseButton)
            QTest::mouseClick(close, Qt::LeftButton);
        else
            QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, 10));

        // The callbacks run during the click itself, so the log is complete without waiting.
        QCOMPARE(m_log, expected);
        QVERIFY(m_controller->toasts().isEmpty());
        QTRY_VERIFY(!card);
        // Advancing past a full lifetime afterwards must not fire close a second time.
        m_clock->advance(10s);
        QCOMPARE(m_log, expected);
    }

    void closeButtonIsLabelled()
    {
        showToast(QStringLiteral("a"));
        auto *close = m_layer->cards().first()->findChild<QAbstractButton *>(
            QStringLiteral("platform-toast-close"));
        QVERIFY(close);
        // German accessible name, coming from the locale set in initTestCase.
        QCOMPARE(close->accessibleName(), QStringLiteral("Schließen"));
        const QRect box(close->mapTo(m_layer->cards().first(), QPoint(0, 0)), close->size());
        // The close button sits 6 px in from the card's right edge and 6 px down from its top.
        QCOMPARE(box.right() + 1 + 6, m_layer->cards().first()->width());
        QCOMPARE(box.top(), 6);
    }

    void longTextsTakeTwoLinesAtMost()
    {
        const QString longText = QStringLiteral(
            "Docker Desktop could not be installed because the download was interrupted "
            "twice and the installer reported an unknown problem at the end");
        // The long text goes in the message slot and the short word in the title slot, with a null
        // callback; the message alone must force the widest card.
        m_controller->show(std::make_shared<PlatformToast>(nextPlatformToastId(), longText,
                                                           QStringLiteral("Git"), nullptr));
        PlatformToastCard *card = m_layer->cards().first();
        auto *message = card->findChild<ClampedText *>(QStringLiteral("platform-toast-message"));
        auto *title = card->findChild<ClampedText *>(QStringLiteral("platform-toast-title"));
        QVERIFY(message && title);
        QCOMPARE(card->width(), 320);
        const QStringList lines = message->displayedLines();
        // The message is clamped to two lines, the second ending in an ellipsis, and the first
        // line is a prefix of the original text.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.last().endsWith(QChar(0x2026)), qPrintable(lines.last()));
        QVERIFY(longText.startsWith(lines.first()));
        QCOMPARE(title->displayedLines(), QStringList{QStringLiteral("Git")});
        QVERIFY(title->font().bold());
        QVERIFY(title->font().pointSizeF() > message->font().pointSizeF());
        // The message is laid out above the title, even though the title has the bold, larger
        // font.
        QVERIFY(message->mapTo(card, QPoint(0, 0)).y() < title->mapTo(card, QPoint(0, 0)).y());
    }

    void clampKeepsShortTextWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        // Empty text gives no lines, explicit breaks count as lines but only two are kept, and one
        // unbreakable word is cut into width-bound lines.
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("one word") << QStringLiteral("Git") << 1;
        QTest::newRow("explicit break") << QStringLiteral("one\ntwo") << 2;
        QTest::newRow("three breaks") << QStringLiteral("one\ntwo\nthree") << 2;
        QTest::newRow("one long word") << QString(300, QLatin1Char('x')) << 2;
    }

    void clampKeepsShortTextWhole()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        const QFont font = QApplication::font();
        // Clamps to 200 px width and at most 2 lines; every returned line must fit within that
        // width.
        const QStringList shown = clampTextLines(text, font, 200, 2);
        QCOMPARE(shown.size(), lines);
        const QFontMetrics metrics(font);
        for (const QString &line : shown)
            QVERIFY(metrics.horizontalAdvance(line) <= 200);
        // With three lines in and two allowed, the surplus is joined onto the last line with a
        // space instead of being dropped.
        if (text == QLatin1String("one\ntwo\nthree"))
            QCOMPARE(shown, (QStringList{QStringLiteral("one"), QStringLiteral("two three")}));
    }

    // Card and text colours swap between themes: a light window gets a dark card with light text,
    // and a dark window gets the reverse.
    void coloursAreTheThemeInverted_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("card");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("light") << lightWindow << QColor(0x12, 0x15, 0x1A)
                               << QColor(0xF2, 0xF1, 0xED) << QStringLiteral("light");
        QTest::newRow("dark") << darkWindow << QColor(0xF2, 0xF1, 0xED) << QColor(0x15, 0x18, 0x1D)
                              << QStringLiteral("dark");
    }

    void coloursAreTheThemeInverted()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, card);
        QFETCH(QColor, text);
        QFETCH(QString, name);
        setWindowColor(*m_host, window);
        m_controller->show(std::make_shared<PlatformToast>(nextPlatformToastId(),
                                                           QStringLiteral("Added to queue:"),
                                                           QStringLiteral("Node.js"), nullptr));
        m_controller->show(std::make_shared<PlatformToast>(
            nextPlatformToastId(), QStringLiteral("Installation failed:"),
            QStringLiteral("Docker Desktop"), nullptr));
        // The second toast shown is the newest and therefore the first card.
        PlatformToastCard *shown = m_layer->cards().first();
        QCOMPARE(shown->cardColor(), card);
        QCOMPARE(shown->textColor(), text);
        auto *title = shown->findChild<ClampedText *>(QStringLiteral("platform-toast-title"));
        QCOMPARE(title->color(), text);

        const QImage image = shown->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        // Samples the middle of the card 5 px above its bottom, scaled by the device pixel ratio
        // to land on the right physical pixel; the card colour must show there.
        const QPoint belowTheBar(int(shown->width() / 2 * ratio),
                                 int((shown->height() - 5) * ratio));
        QCOMPARE(QColor(image.pixel(belowTheBar)), card);
        // Saved for a person to look at.
        m_clock->advance(1500ms);
        // The file name carries the data row's name, so the light and dark runs leave separate
        // files in the current directory.
        m_host->grab().save(
            QDir::current().filePath(QStringLiteral("platform_toast_layer_%1.png").arg(name)));
    }

    void installsTheLayerOfTheGivenNotifications()
    {
        QWidget host;
        host.resize(600, 400);
        // A null notifications object or a null host makes the install return null.
        QVERIFY(!installPlatformToastLayer(nullptr, &host));

        MemoryEnvironment environment;
        // Real notifications over an in-memory environment and the shared manual clock, so the
        // installed layer can be driven end to end.
        PlatformNotifications notifications(*m_clock, environment);
        QVERIFY(!installPlatformToastLayer(&notifications, nullptr));
        PlatformToastLayer *layer = installPlatformToastLayer(&notifications, &host);
        QVERIFY(layer);
        QCOMPARE(layer->parentWidget(), &host);
        host.show();
        // A notification's second field becomes the card's title text.
        notifications.show(
            {QStringLiteral("Added to queue:"), QStringLiteral("Git"), nullptr, nullptr});
        QCOMPARE(layer->cards().size(), 1);
        auto *title = layer->cards().first()->findChild<ClampedText *>(
            QStringLiteral("platform-toast-title"));
        QCOMPARE(title->text(), QStringLiteral("Git"));
        // Cards created this way have the same 4 s life as toasts shown through the controller
        // directly.
        m_clock->advance(4s);
        QTRY_VERIFY(layer->cards().isEmpty());
    }

    void foregroundFollowsTheActiveWindow()
    {
        // A widget in a never-shown window counts as in the foreground, and so does a null widget.
        auto unshown = std::make_unique<QWidget>();
        auto *inner = new QWidget(unshown.get());
        const TopLevelWindowForeground beforeShown(inner);
        QVERIFY(beforeShown.platformNotificationInForeground());

        const TopLevelWindowForeground none(nullptr);
        QVERIFY(none.platformNotificationInForeground());

        // Built on the layer, so the answer follows whichever top-level window the layer's host
        // belongs to.
        const TopLevelWindowForeground host(m_layer);
        m_host->activateWindow();
        QTRY_VERIFY(m_host->isActiveWindow());
        QVERIFY(host.platformNotificationInForeground());

        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        // Once another window is active, the host no longer counts as being in the foreground.
        QVERIFY(!host.platformNotificationInForeground());
    }

private:
    // Shows a toast with a fixed message and the given title, whose callbacks log "tap <title>"
    // and "closed <title>". Returns the new id so tests can dismiss the toast or match its card.
    QString showToast(const QString &title)
    {
        const QString id = nextPlatformToastId();
        m_controller->show(std::make_shared<PlatformToast>(
            id, QStringLiteral("Added to queue:"), title,
            [this, title] { m_log << QStringLiteral("tap ") + title; },
            [this, title] { m_log << QStringLiteral("closed ") + title; }));
        return id;
    }

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<PlatformToastController> m_controller;
    std::unique_ptr<QWidget> m_host;
    // Owned by m_host as its child and never deleted directly.
    PlatformToastLayer *m_layer = nullptr;
    QStringList m_log;
};

QTEST_MAIN(PlatformToastLayerTest)
#include "tst_platform_toast_layer.moc"
