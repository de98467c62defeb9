/*
 * Qt Test suite that drives the missing-developer-tools dialog and the unsupported-tool
 * explanation through their coroutine entry points, showMissingDevToolsDialog and
 * explainUnsupportedTool. Each test opens a dialog over a fresh light-themed window and finds its
 * parts by the object names in dev_setup_dialog_ids. It then ends the dialog by Escape, a button
 * or a click, and only after that runs the returned task to get the dialog's answer. English is
 * fixed once in initTestCase so the expected strings match, and data-driven cases pair a _data
 * slot with its test through QFETCH.
 */
#include "main_window/dev_setup/dev_setup_dialog_ids.h"
#include "main_window/dev_setup/missing_dev_tools_dialog.h"
#include "main_window/dev_setup/unsupported_tool.h"
#include "main_window/dialog_test_helpers.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/app_colors.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/platform_theme.h"
#include "support/coro_test.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <optional>

using namespace quorrel;
using namespace quorrel::main_window;
using namespace Qt::StringLiterals;
using core::Brightness;
using workspace::DeveloperToolCategory;
using workspace::DeveloperToolStatus;
namespace ids = quorrel::main_window::dev_setup_dialog_ids;

using OptionalResult = std::optional<MissingDevToolsDialogResult>;
// Registers std::optional<MissingDevToolsDialogResult> with the meta-type system so it can be a
// QTest data column and a QCOMPARE operand. An empty optional is the answer expected for Escape
// and for a click outside the card.
Q_DECLARE_METATYPE(OptionalResult)

namespace {

using test::applyTheme;
using test::saveScreenshot;
using test::themeWindow;

// Docker installs from here; the Android SDK waits for a JDK, which its info text names.
QList<DeveloperToolStatus> missingTools()
{
    DeveloperToolStatus docker;
    docker.name = u"Docker"_s;
    docker.executable = u"docker"_s;
    docker.installHint = u"Container"_s;
    docker.infoText = u"Docker Desktop fehlt"_s;
    DeveloperToolStatus android;
    android.name = u"Android SDK"_s;
    android.executable = u"android-sdk"_s;
    android.category = DeveloperToolCategory::mobile;
    // With installing switched off, this row must show infoText rather than its install hint, as
    // the rows test checks.
    android.installEnabled = false;
    android.installHint = u"Android"_s;
    android.infoText = u"Needs a JDK first."_s;
    return {docker, android};
}

// Expects every row to hold two QLabels named "name" and "text", and returns their texts in that
// order.
QStringList rowTexts(QWidget *row)
{
    return {row->findChild<QLabel *>(u"name"_s)->text(),
            row->findChild<QLabel *>(u"text"_s)->text()};
}

} // namespace

class TestMissingDevToolsDialog : public QObject
{
    Q_OBJECT

private:
    // The window every dialog is shown over. init recreates it and cleanup destroys it, so each
    // test starts with no dialog left from a previous one.
    std::unique_ptr<QWidget> m_window;

    // Looked up again on each call, so it returns null once the dialog has closed.
    QWidget *dialog() { return m_window->findChild<QWidget *>(ids::missingToolsDialog); }

private slots:
    void initTestCase()
    {
        // The localization is dereferenced directly, so an "en" language must exist for any test
        // to run.
        core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"en"));
    }

    void init()
    {
        // Waiting for exposure means the window is mapped before dialogs are laid out over it and
        // their row positions are compared.
        m_window = test::shownLightWindow(QSize(800, 640));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    // Only a clone names the project; the remote-development variant with a name does not.
    void leadText_data()
    {
        QTest::addColumn<bool>("forClone");
        QTest::addColumn<std::optional<QString>>("projectName");
        QTest::addColumn<QString>("lead");
        const QString general = u"The following tools are recommended for this project:"_s;
        QTest::newRow("clone with a name")
            << true << std::optional<QString>(u"Shop App"_s)
            << "The following tools are recommended for \"Shop App\":";
        QTest::newRow("clone without a name") << true << std::optional<QString>() << general;
        // An empty name counts as no name and falls back to the general lead, just like an absent
        // one.
        QTest::newRow("clone with an empty name")
            << true << std::optional<QString>(u""_s) << general;
        QTest::newRow("a name without a clone")
            << false << std::optional<QString>(u"Shop App"_s) << general;
        QTest::newRow("opening") << false << std::optional<QString>() << general;
    }

    void leadText()
    {
        QFETCH(bool, forClone);
        QFETCH(std::optional<QString>, projectName);
        QFETCH(QString, lead);
        MissingDevToolsDialogOptions options;
        options.forClone = forClone;
        options.projectName = projectName;
        // The dialog exists as soon as this call returns, because dialog() is checked before any
        // event loop runs.
        auto shown = showMissingDevToolsDialog(m_window.get(), missingTools(), options);
        QVERIFY(dialog());
        QCOMPARE(dialog()->findChild<QLabel *>(u"title"_s)->text(), u"Missing developer tools"_s);
        QCOMPARE(dialog()->findChild<QLabel *>(ids::missingToolsLead)->text(), lead);
        QTest::keyClick(dialog(), Qt::Key_Escape);
        // Escape ends the task with an empty optional, not with a result value.
        QCOMPARE(test::runTask(std::move(shown)), OptionalResult());
    }

    // One row per tool in order: the install hint, or what a locked tool still needs; a missing
    // launch tool adds its row.
    void rows()
    {
        MissingDevToolsDialogOptions options;
        options.launchToolLabel = u"Cursor"_s;
        auto shown = showMissingDevToolsDialog(m_window.get(), missingTools(), options);
        QVERIFY(dialog());
        // Row ids are built from each tool's executable, not from its display name.
        QWidget *docker = dialog()->findChild<QWidget *>(ids::missingToolsRow(u"docker"_s));
        QWidget *android = dialog()->findChild<QWidget *>(ids::missingToolsRow(u"android-sdk"_s));
        QWidget *launch = dialog()->findChild<QWidget *>(ids::missingToolsLaunchToolRow);
        QVERIFY(docker && android && launch);
        // The Docker row shows the localized Docker hint, not the tool's own installHint or
        // infoText.
        const QString dockerHint = core::AppLocalizations::current().local_tool_hint_docker();
        QCOMPARE(rowTexts(docker), (QStringList{u"Docker"_s, dockerHint}));
        QCOMPARE(rowTexts(android), (QStringList{u"Android SDK"_s, u"Needs a JDK first."_s}));
        QCOMPARE(rowTexts(launch),
                 (QStringList{u"Cursor"_s,
                              u"Cursor is recommended to open the project in your editor."_s}));
        // Rows follow the order of the input list, and the launch-tool row comes after them.
        QVERIFY(docker->y() < android->y() && android->y() < launch->y());
        QTest::keyClick(dialog(), Qt::Key_Escape);
        QVERIFY(!test::runTask(std::move(shown)));
    }

    void onlyTheLaunchTool()
    {
        MissingDevToolsDialogOptions options;
        options.launchToolLabel = u"IntelliJ IDEA"_s;
        // An empty tool list with a launch label still opens the dialog, which then holds only the
        // launch-tool row.
        auto shown = showMissingDevToolsDialog(m_window.get(), {}, options);
        QVERIFY(dialog());
        QVERIFY(dialog()->findChild<QWidget *>(ids::missingToolsLaunchToolRow));
        int rows = 0;
        // Counts widgets whose object name has the row prefix; exactly one must match, so no tool
        // rows are made from an empty list.
        for (QWidget *child : dialog()->findChildren<QWidget *>()) {
            if (child->objectName().startsWith(u"local-missing-tools-row-"_s))
                ++rows;
        }
        QCOMPARE(rows, 1);
        QTest::keyClick(dialog(), Qt::Key_Escape);
        QVERIFY(!test::runTask(std::move(shown)));
    }

    void buttons_data()
    {
        QTest::addColumn<bool>("allowProceedAnyway");
        QTest::addColumn<bool>("forClone");
        QTest::addColumn<QString>("proceedLabel"); // empty: no such button
        QTest::addColumn<QString>("openLabel");
        QTest::newRow("opening") << true << false << "Open anyway"
                                 << "Open dev setup";
        QTest::newRow("cloning") << true << true << "Clone anyway"
                                 << "Install tools";
        // Without proceedAnyway no proceed button is created at all, as the empty label shows.
        // This holds whether or not the wording is for a clone.
        QTest::newRow("remote development") << false << false << ""
                                            << "Open dev setup";
        QTest::newRow("no proceeding, clone wording") << false << true << ""
                                                      << "Install tools";
    }

    void buttons()
    {
        QFETCH(bool, allowProceedAnyway);
        QFETCH(bool, forClone);
        QFETCH(QString, proceedLabel);
        QFETCH(QString, openLabel);
        MissingDevToolsDialogOptions options;
        options.allowProceedAnyway = allowProceedAnyway;
        options.forClone = forClone;
        auto shown = showMissingDevToolsDialog(m_window.get(), missingTools(), options);
        QVERIFY(dialog());
        auto *proceed = dialog()->findChild<QPushButton *>(ids::missingToolsProceed);
        auto *open = dialog()->findChild<QPushButton *>(ids::missingToolsOpenDevSetup);
        // A missing proceed button maps to an empty string, which is what the empty label column
        // stands for.
        QCOMPARE(proceed ? proceed->text() : QString(), proceedLabel);
        QVERIFY(open);
        // The open button is checked by its accessible name rather than its visible text.
        QCOMPARE(open->accessibleName(), openLabel);
        QTest::keyClick(dialog(), Qt::Key_Escape);
        QVERIFY(!test::runTask(std::move(shown)));
    }

    // Each way out and its answer.
    void answers_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<OptionalResult>("result");
        QTest::newRow("proceed") << "proceed"
                                 << OptionalResult(MissingDevToolsDialogResult::proceedAnyway);
        QTest::newRow("open dev setup")
            << "open" << OptionalResult(MissingDevToolsDialogResult::openDevSetup);
        QTest::newRow("close button")
            << "close" << OptionalResult(MissingDevToolsDialogResult::dismissed);
        QTest::newRow("click outside") << "outside" << OptionalResult();
        QTest::newRow("Escape") << "escape" << OptionalResult();
    }

    void answers()
    {
        QFETCH(QString, action);
        QFETCH(OptionalResult, result);
        // Default options must include the proceed button, because the "proceed" row clicks it
        // without a null check.
        auto shown = showMissingDevToolsDialog(m_window.get(), missingTools());
        QWidget *card = dialog();
        QVERIFY(card);
        if (action == "proceed"_L1) {
            card->findChild<QPushButton *>(ids::missingToolsProceed)->click();
        } else if (action == "open"_L1) {
            card->findChild<QPushButton *>(ids::missingToolsOpenDevSetup)->click();
        } else if (action == "close"_L1) {
            auto *close = card->findChild<QToolButton *>(u"close"_s);
            QCOMPARE(close->toolTip(), u"Close"_s);
            close->click();
        } else if (action == "outside"_L1) {
            // The card's parent is the ModalOverlay. A click at (5, 5) lands in the overlay's
            // corner, outside the card, and ends the dialog with no result.
            auto *overlay = qobject_cast<core::ModalOverlay *>(card->parentWidget());
            QVERIFY(overlay);
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            QTest::keyClick(card, Qt::Key_Escape);
        }
        QCOMPARE(test::runTask(std::move(shown)), result);
    }

    void nothingWithoutAWindow()
    {
        // The QPointer becomes null once its widget is deleted, so both calls below receive a null
        // context.
        QPointer<QWidget> context = new QWidget(m_window.get());
        delete context.data();
        QCOMPARE(test::runTask(showMissingDevToolsDialog(context, missingTools())),
                 OptionalResult());
        // With no context, the explanation task still completes, as runTask's result shows.
        QVERIFY(test::runTask(explainUnsupportedTool(context, missingTools().first())));
        // Neither call created a dialog over the still-living window.
        QVERIFY(!m_window->findChild<QWidget *>(ids::missingToolsDialog));
    }

    // The reason comes from the tool's info text, which the platform reason decides.
    void unavailableToolReason_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("text");
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        QTest::newRow("asdf on Windows")
            << "asdf-windows" << l10n.local_tool_info_asdf_unsupported_windows();
        QTest::newRow("desktop app")
            << "desktop-app" << l10n.local_tool_info_desktop_app_unsupported();
        // An empty reason leaves the reason key out of the metadata, so the dialog falls back to
        // the tool's infoText.
        QTest::newRow("no reason: the info text") << ""
                                                  << "Only on macOS.";
    }

    void unavailableToolReason()
    {
        QFETCH(QString, reason);
        QFETCH(QString, text);
        DeveloperToolStatus status;
        status.name = u"Claude"_s;
        status.executable = u"claude-desktop"_s;
        status.infoText = u"Only on macOS."_s;
        // Every row marks the tool unavailable; only the optional reason key changes between rows.
        status.metadata.insert(workspace::tool_metadata::platformUnavailable, u"true"_s);
        if (!reason.isEmpty())
            status.metadata.insert(workspace::tool_metadata::platformUnavailableReason, reason);
        // Like the missing-tools dialog, the card exists right after this call, before the task is
        // run.
        QCoro::Task<> shown = explainUnsupportedTool(m_window.get(), status);
        QWidget *card = m_window->findChild<QWidget *>(ids::unavailableToolDialog);
        QVERIFY(card);
        QCOMPARE(card->findChild<QLabel *>(u"title"_s)->text(), u"Not available"_s);
        QCOMPARE(card->findChild<QLabel *>(ids::unavailableToolReason)->text(), text);
        auto *close = card->findChild<QPushButton *>(ids::unavailableToolClose);
        QCOMPARE(close->text(), u"Close"_s);
        close->click();
        QVERIFY(test::runTask(std::move(shown)));
    }

    void screenshots_data() { test::addBrightnessRows(); }

    void screenshots()
    {
        QFETCH(Brightness, brightness);
        // Themes the test's window with the row's brightness before anything is shown, so both
        // screenshots use the same theme.
        themeWindow(m_window.get(), brightness);

        MissingDevToolsDialogOptions options;
        options.forClone = true;
        options.projectName = u"Shop App"_s;
        options.launchToolLabel = u"Cursor"_s;
        auto missing = showMissingDevToolsDialog(m_window.get(), missingTools(), options);
        QVERIFY(dialog());
        // Lets pending layout and paint events run, so the screenshot shows the finished dialog.
        QCoreApplication::processEvents();
        QVERIFY(saveScreenshot(m_window.get(), u"dev_setup_missing_tools"_s, brightness));
        QTest::keyClick(dialog(), Qt::Key_Escape);
        QVERIFY(!test::runTask(std::move(missing)));

        DeveloperToolStatus asdf;
        asdf.name = u"asdf"_s;
        asdf.executable = u"asdf"_s;
        asdf.metadata.insert(workspace::tool_metadata::platformUnavailable, u"true"_s);
        asdf.metadata.insert(workspace::tool_metadata::platformUnavailableReason,
                             u"asdf-windows"_s);
        QCoro::Task<> unavailable = explainUnsupportedTool(m_window.get(), asdf);
        QVERIFY(m_window->findChild<QWidget *>(ids::unavailableToolDialog));
        QCoreApplication::processEvents();
        QVERIFY(saveScreenshot(m_window.get(), u"dev_setup_unavailable_tool"_s, brightness));
        m_window->findChild<QPushButton *>(ids::unavailableToolClose)->click();
        QVERIFY(test::runTask(std::move(unavailable)));
    }
};

// QTEST_MAIN supplies main() with an application object. The .moc include is needed because the
// Q_OBJECT test class is defined in this .cpp file.
QTEST_MAIN(TestMissingDevToolsDialog)
#include "tst_missing_dev_tools_dialog.moc"
