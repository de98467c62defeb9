#pragma once

#include "core/platform/file_system.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorrel::test {

// A file system in memory that follows Windows path rules, so Windows algorithms run here
// exactly as there:
// - names compare without regard to case and keep the case they were created with;
// - '\' and '/' both separate; repeated separators, "." and ".." are normalised ("C:\.." is "C:\");
// - paths are absolute: a drive root "C:\" or a share "\\server\share"; a relative path, a
//   drive-relative one ("C:foo") or a path from the current drive's root ("\foo") throws
//   core::Error, as does a name with a character Windows forbids (<>:"|?*);
// - links (symbolic links and junctions alike) have the kind Link; paths through them, reading
//   and writing follow them.
// Only the drive C: exists at first; addFolder() makes more drives and shares.
class MemoryFileSystem final : public core::FileSystem
{
public:
    MemoryFileSystem();

    bool exists(const QString &path) const override;
    core::FileKind kind(const QString &path) const override;
    QStringList list(const QString &folder) const override;
    QByteArray readFile(const QString &path) const override;
    void writeFileAtomically(const QString &path, const QByteArray &content,
                             core::FileAccess access = core::FileAccess::Default) override;
    void createFolders(const QString &path) override;
    void remove(const QString &path) override;
    void createSymbolicLink(const QString &target, const QString &linkPath) override;
    QString linkTarget(const QString &path) const override;
    void ensureOwnerOnlyFolder(const QString &path) override;

    // Who a folder made by addFolder() belongs to, for ensureOwnerOnlyFolder().
    enum class Ownership {
        Mine,
        OtherUser,
        WritableByOthers, // mine, but others may write to it
    };

    // Set-up for tests: creates missing parents (and drive roots), never fails on purpose and
    // does not count as a write.
    void addFile(const QString &path, const QByteArray &content = {});
    void addFolder(const QString &path, Ownership ownership = Ownership::Mine);

    // The next `count` calls of writeFileAtomically throw core::Error and change nothing.
    void failNextWrite(int count = 1);
    // writeFileAtomically calls that completed.
    int writeCount() const { return m_writeCount; }
    // How the file was last written (Default when addFile made it); none when it is no file.
    std::optional<core::FileAccess> fileAccess(const QString &path) const;

    // The absolute form of a path by the rules above, in its own case and with a capital drive
    // letter ("c:/Users/./dev/" gives "C:\Users\dev"). Throws core::Error like every operation.
    static QString normalized(const QString &path);

private:
    struct Path
    {
        QString root;      // "C:" or "\\server\share"
        QStringList names; // below the root
    };
    struct Entry
    {
        QString path; // in the case it was created with
        core::FileKind kind = core::FileKind::Directory;
        QByteArray content;
        QString target; // of a link, normalised
        core::FileAccess access = core::FileAccess::Default;
        Ownership ownership = Ownership::Mine; // of a folder

        static Entry folder(QString path)
        {
            Entry entry;
            entry.path = std::move(path);
            return entry;
        }
    };

    static Path parse(const QString &path);
    static QString text(const Path &path, qsizetype depth = -1);
    static QString key(const Path &path, qsizetype depth = -1);
    Path resolve(const QString &path, bool followLast) const;
    const Entry *find(const Path &path) const;
    Entry *find(const Path &path);
    const Entry &makeFolders(const Path &folder, bool mayCreateRoot);
    void store(const QString &path, const QByteArray &content, core::FileAccess access,
               bool mayCreateRoot);

    QMap<QString, Entry> m_entries; // by case-folded normalised path
    int m_failingWrites = 0;
    int m_writeCount = 0;
};

} // namespace quorrel::test
