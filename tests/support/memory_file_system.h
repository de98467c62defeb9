#pragma once

#include "core/platform/file_system.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quorrel::test {

// A file system in memory that follows Windows path rules, so Windows algorithms run here
// exactly as there:
// - names compare without regard to case and keep the case they were created with;
// - '\' and '/' both separate; repeated separators, "." and ".." are normalised ("C:\.." is "C:\");
// - a path is absolute (a drive root "C:\" or a share "\\server\share") or relative as Windows
//   reads it: "Users\dev" and "..\x" below the current folder, "\x" from the current folder's
//   root, "C:x" below the current folder when it is on C: and below "C:\" otherwise; an empty
//   path and a name with a character Windows forbids (<>:"|?*) throw core::Error;
// - links (symbolic links and junctions alike) have the kind Link; paths through them, reading
//   and writing follow them. Hard links are names that share one content until a write
//   replaces it, which parts them as a rename does on Windows.
// Only the drive C: exists at first, and it is the current folder; addFolder() makes more drives
// and shares. The walk runs synchronously on the caller's thread.
class MemoryFileSystem final : public core::FileSystem
{
public:
    MemoryFileSystem();

    bool exists(const QString &path) const override;
    core::FileKind kind(const QString &path) const override;
    QStringList list(const QString &folder) const override;
    QCoro::Task<core::FolderWalk> walk(QString folder, core::WalkOptions options) const override;
    QByteArray readFile(const QString &path) const override;
    void writeFileAtomically(const QString &path, const QByteArray &content,
                             core::FileAccess access = core::FileAccess::Default) override;
    void createFolders(const QString &path) override;
    void remove(const QString &path) override;
    bool removeIfEmpty(const QString &folder) override;
    // Counts as a write; failNextWrite() makes it fail.
    void copyFile(const QString &source, const QString &destination) override;
    // Names are the prefix and a six-digit counter.
    QString createTemporaryFolder(const QString &parentFolder, const QString &prefix) override;
    void createSymbolicLink(const QString &target, const QString &linkPath) override;
    void createJunction(const QString &targetFolder, const QString &linkPath) override;
    void createHardLink(const QString &existingFile, const QString &linkPath) override;
    QString linkTarget(const QString &path) const override;
    void ensureOwnerOnlyFolder(const QString &path) override;

    // Who a folder made by addFolder() belongs to, for ensureOwnerOnlyFolder().
    enum class Ownership {
        Mine,
        OtherUser,
        WritableByOthers, // mine, but others may write to it
    };

    // The folder relative paths start from; it must exist.
    void setCurrentFolder(const QString &folder);
    QString currentFolder() const { return text(m_currentFolder); }
    // The absolute form of any path this file system accepts, relative ones included.
    QString absolutePath(const QString &path) const;

    // Set-up for tests: creates missing parents (and drive roots), never fails on purpose and
    // does not count as a write.
    void addFile(const QString &path, const QByteArray &content = {});
    void addFolder(const QString &path, Ownership ownership = Ownership::Mine);

    // The next `count` calls of writeFileAtomically throw core::Error and change nothing.
    void failNextWrite(int count = 1);
    // From now on listing the folder (list(), walks that meet it) or reading the file throws
    // core::Error as an access-denied folder or file would; paths through links count.
    void failListing(const QString &folder);
    void failReading(const QString &file);
    // The paths readFile() was asked for (copyFile() included), failed reads too, in call order.
    QStringList readPaths() const { return m_readPaths; }
    // writeFileAtomically calls that completed.
    int writeCount() const { return m_writeCount; }
    // How the file was last written (Default when addFile made it); none when it is no file.
    std::optional<core::FileAccess> fileAccess(const QString &path) const;

    // The absolute form of an absolute path by the rules above, in its own case and with a
    // capital drive letter ("c:/Users/./dev/" gives "C:\Users\dev"). Throws core::Error like
    // every operation, and for a relative path, which needs a current folder (absolutePath()).
    static QString normalized(const QString &path);

private:
    struct Path
    {
        QString root;      // "C:" or "\\server\share"
        QStringList names; // below the root
    };
    struct FileData
    {
        QByteArray content;
        core::FileAccess access = core::FileAccess::Default;
    };
    struct Entry
    {
        QString path; // in the case it was created with
        core::FileKind kind = core::FileKind::Directory;
        std::shared_ptr<FileData> data; // of a file; hard links share it
        QString target;                 // of a link, normalised
        Ownership ownership = Ownership::Mine; // of a folder

        static Entry folder(QString path)
        {
            Entry entry;
            entry.path = std::move(path);
            return entry;
        }
    };

    // A relative path needs the current folder; without one it throws.
    static Path parse(const QString &path, const Path *current = nullptr);
    static QString text(const Path &path, qsizetype depth = -1);
    static QString key(const Path &path, qsizetype depth = -1);
    Path resolve(const QString &path, bool followLast) const;
    const Entry *find(const Path &path) const;
    Entry *find(const Path &path);
    const Entry &makeFolders(const Path &folder, bool mayCreateRoot);
    void store(const QString &path, const QByteArray &content, core::FileAccess access,
               bool mayCreateRoot);
    // A new name at the path, in an existing folder; throws when something is there.
    void addName(const QString &path, Entry entry, const QString &what);
    QString absoluteLinkTarget(const QString &target, const Path &linkFolder) const;
    core::FileKind followedKind(const QString &path) const;

    QMap<QString, Entry> m_entries; // by case-folded normalised path
    Path m_currentFolder{QStringLiteral("C:"), {}};
    QSet<QString> m_unlistable; // keys
    QSet<QString> m_unreadable; // keys
    int m_temporaryCounter = 0;
    int m_failingWrites = 0;
    int m_writeCount = 0;
    mutable QStringList m_readPaths;
};

} // namespace quorrel::test
