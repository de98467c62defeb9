#include "core/atomic_file.h"

#include "core/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quorrel::core {

namespace {

[[noreturn]] void failWrite(const QString &path, const QString &reason)
{
    throw Error(QStringLiteral("Could not write the file %1: %2.")
                    .arg(QDir::toNativeSeparators(path), reason));
}

// The rename is only durable once the folder's entry is on disk too; a failure here loses
// nothing that was not already at risk, so it is not reported.
void syncFolder(const QString &folder)
{
#ifdef Q_OS_UNIX
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

// QSaveFile's temporary file is "<name>.XXXXXX" beside the file it replaces. A process killed
// between the temporary file's link and the rename leaves a complete copy under that name, and
// such copies pile up; the next write of the same file removes them. Only that exact form is
// touched, and only plain files: a link of that name may point anywhere.
void removeLeftoversBeside(const QString &path)
{
    const QFileInfo written(path);
    const QFileInfo target = written.isSymLink() ? QFileInfo(written.canonicalFilePath()) : written;
    const QRegularExpression leftover(QLatin1Char('^') +
                                      QRegularExpression::escape(target.fileName()) +
                                      QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    const QFileInfoList entries =
        target.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !leftover.match(entry.fileName()).hasMatch())
            continue;
        // One that cannot be removed now is tried again at the next write.
        QFile::remove(entry.absoluteFilePath());
    }
}

} // namespace

void writeFileAtomically(const QString &path, const QByteArray &content, FileAccess access)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        failWrite(path, QStringLiteral("the folder %1 could not be created")
                            .arg(QDir::toNativeSeparators(folder)));

    // QSaveFile writes a temporary file beside the target, syncs it and renames it over the
    // target on commit; without commit the temporary file is removed and the target untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        failWrite(path, file.errorString());
    if (access == FileAccess::OwnerOnly &&
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        failWrite(path, reason);
    }
    if (file.write(content) != content.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        failWrite(path, reason);
    }
    if (!file.commit())
        failWrite(path, file.errorString());
    syncFolder(folder);
    removeLeftoversBeside(path);
}

} // namespace quorrel::core
