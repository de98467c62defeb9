#include "dialog_directory_picker.h"

#include <QDir>
#include <QFileDialog>

#include <QCoroSignal>

#include <memory>

namespace quorrel::app {

namespace {

// Says once that the dialog is over: closed by the user, or destroyed with its parent window.
// Awaiting the dialog's own signal would wait forever in the second case.
class DialogWatch final : public QObject
{
    Q_OBJECT
public:
    explicit DialogWatch(QDialog *dialog)
    {
        connect(dialog, &QDialog::finished, this, &DialogWatch::end);
        connect(dialog, &QObject::destroyed, this, &DialogWatch::end);
    }

signals:
    void ended();

private:
    void end()
    {
        if (!m_ended) {
            m_ended = true;
            emit ended();
        }
    }

    bool m_ended = false;
};

// Deletes the dialog later, unless its parent already took it along.
struct DialogOwner
{
    QPointer<QFileDialog> dialog;
    ~DialogOwner()
    {
        if (dialog)
            dialog->deleteLater();
    }
};

} // namespace

DialogDirectoryPicker::DialogDirectoryPicker(QWidget *parent)
    : m_parent(parent)
{}

QCoro::Task<std::optional<QString>> DialogDirectoryPicker::pickDirectory(QString initialPath,
                                                                         QString prompt)
{
    QWidget *parent = m_parent ? m_parent->window() : nullptr;
    const DialogOwner owner{new QFileDialog(parent, prompt)};
    QFileDialog *dialog = owner.dialog.data();
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (const QString start = initialPath.trimmed(); !start.isEmpty())
        dialog->setDirectory(start);
    const auto watch = std::make_unique<DialogWatch>(dialog);

    dialog->open(); // window-modal over the parent, and it returns at once
    co_await qCoro(watch.get(), &DialogWatch::ended);
    if (!owner.dialog || owner.dialog->result() != QDialog::Accepted)
        co_return std::nullopt;
    const QStringList chosen = owner.dialog->selectedFiles();
    if (chosen.isEmpty() || chosen.constFirst().isEmpty())
        co_return std::nullopt;
    co_return QDir::toNativeSeparators(chosen.constFirst());
}

} // namespace quorrel::app

#include "dialog_directory_picker.moc"
