/*
 * Tests a directory picker that opens a window-modal QFileDialog and hands back the chosen folder
 * through a coroutine task, without blocking the caller. Each case starts a pick, finds the open
 * dialog, ends it by accepting, rejecting or destroying its window, and only then drives the task
 * to its end with runTask. init builds a fresh shown window holding a root widget and makes sure
 * the temporary folder contains work/Projekte; cleanup destroys the window and any dialog still
 * under it.
 */
#include "app/shell/dialog_directory_picker.h"

#include "support/coro_test.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace quorrel;
using test::runTask;

namespace {

// The picker's dialog while it is open: a child of the parent's window.
QFileDialog *openDialogOf(QWidget *window)
{
    const QList<QFileDialog *> dialogs = window->findChildren<QFileDialog *>();
    // Null both when no dialog is found and when more than one is found, so a dialog left over
    // from an earlier pick also fails the check.
    return dialogs.size() == 1 ? dialogs.constFirst() : nullptr;
}

} // namespace

class DialogDirectoryPickerTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_window = std::make_unique<QWidget>();
        // m_root is owned by m_window, so resetting m_window deletes it and everything under it.
        m_root = new QWidget(m_window.get());
        m_window->show();
        QVERIFY(m_folder.isValid());
        QVERIFY(QDir(m_folder.path()).mkpath(QStringLiteral("work/Projekte")));
    }

    void cleanup() { m_window.reset(); }

    void opensWithoutBlockingAndReturnsTheChosenFolder()
    {
        app::DialogDirectoryPicker picker(m_root);
        const QString start = m_folder.filePath(QStringLiteral("work"));
        // The start path is padded with spaces; the dialog must still open in the plain "work"
        // folder, so the picker trims what it is given.
        QCoro::Task<std::optional<QString>> picking = picker.pickDirectory(
            QStringLiteral("  ") + start + QStringLiteral(" "), QStringLiteral("Ordner wählen"));

        // The call came back while the dialog is open: nothing waits in a loop of its own.
        QVERIFY(!picking.isReady());
        QFileDialog *dialog = openDialogOf(m_window.get());
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Ordner wählen"));
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(start).canonicalPath());

        const QString chosen = m_folder.filePath(QStringLiteral("work/Projekte"));
        dialog->selectFile(chosen);
        static_cast<QDialog *>(dialog)->accept(); // what the dialog's button does
        // The task finishes only after accept; its result must be the folder chosen with
        // selectFile.
        const std::optional<QString> folder = runTask(std::move(picking));
        QVERIFY(folder);
        QCOMPARE(QDir(*folder).canonicalPath(), QDir(chosen).canonicalPath());
        // Polled, because the dialog may go only once pending events have run.
        QTRY_VERIFY(!openDialogOf(m_window.get())); // the dialog is gone afterwards
    }

    void cancelGivesNone()
    {
        app::DialogDirectoryPicker picker(m_root);
        QCoro::Task<std::optional<QString>> picking =
            picker.pickDirectory(m_folder.path(), QStringLiteral("Ordner"));
        QFileDialog *dialog = openDialogOf(m_window.get());
        QVERIFY(dialog);
        dialog->reject();
        // Cancelling yields an empty optional, not an empty string.
        QCOMPARE(runTask(std::move(picking)), std::optional<QString>());
    }

    void closingTheWindowEndsThePick()
    {
        app::DialogDirectoryPicker picker(m_root);
        QCoro::Task<std::optional<QString>> picking =
            picker.pickDirectory(QString(), QStringLiteral("Ordner"));
        QVERIFY(openDialogOf(m_window.get()));
        // The dialog dies with the window while the pick is waiting; the task must still finish,
        // with no folder.
        m_window.reset(); // takes the dialog along
        QCOMPARE(runTask(std::move(picking)), std::optional<QString>());
    }

    void worksWithoutParent()
    {
        app::DialogDirectoryPicker picker;
        QCoro::Task<std::optional<QString>> picking =
            picker.pickDirectory(m_folder.path(), QStringLiteral("Ordner"));
        QFileDialog *dialog = nullptr;
        // Without a parent the dialog is a top-level widget, so it is looked for among those; the
        // last visible match wins.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *candidate = qobject_cast<QFileDialog *>(widget);
                candidate && candidate->isVisible())
                dialog = candidate;
        }
        QVERIFY(dialog);
        dialog->reject();
        QCOMPARE(runTask(std::move(picking)), std::optional<QString>());
    }

private:
    // Created once per test object, so all cases share one folder; mkpath also succeeds when
    // work/Projekte already exists.
    QTemporaryDir m_folder;
    std::unique_ptr<QWidget> m_window;
    QWidget *m_root = nullptr;
};

QTEST_MAIN(DialogDirectoryPickerTest)
#include "tst_dialog_directory_picker.moc"
