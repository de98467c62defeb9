/*
 * Checks that the activator, given any widget, finds the top-level window that holds it and brings
 * it up: a hidden parent window is shown, a minimised one is restored, and a parentless root is
 * treated as its own window. When the root's window has been deleted, or the root is null,
 * activation returns false and nothing is shown.
 */
#include "app/shell/widget_main_window_activator.h"

#include <QTest>
#include <QWidget>

#include <memory>

using namespace quorrel;

class WidgetMainWindowActivatorTest : public QObject
{
    Q_OBJECT
private slots:
    void showsTheHiddenWindowOfTheRoot()
    {
        QWidget window;
        auto *root = new QWidget(&window);
        app::WidgetMainWindowActivator activator(root);
        QVERIFY(!window.isVisible());
        QVERIFY(activator.activateMainWindow());
        QVERIFY(window.isVisible());
        QVERIFY(root->isVisible());
    }

    void restoresAMinimisedWindow()
    {
        QWidget window;
        auto *root = new QWidget(&window);
        window.showMinimized();
        QVERIFY(window.isMinimized());
        app::WidgetMainWindowActivator activator(root);
        QVERIFY(activator.activateMainWindow());
        QVERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());
    }

    void rootThatIsItsOwnWindow()
    {
        QWidget root;
        app::WidgetMainWindowActivator activator(&root);
        QVERIFY(activator.activateMainWindow());
        QVERIFY(root.isVisible());
    }

    void withoutWindowNothingHappens()
    {
        auto window = std::make_unique<QWidget>();
        app::WidgetMainWindowActivator activator(new QWidget(window.get()));
        // Deleting the parent also deletes the child root that the activator was given, so the
        // activator is then asked to activate with its root gone.
        window.reset();
        QVERIFY(!activator.activateMainWindow());
        QVERIFY(!app::WidgetMainWindowActivator(nullptr).activateMainWindow());
    }
};

QTEST_MAIN(WidgetMainWindowActivatorTest)
#include "tst_widget_main_window_activator.moc"
