#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quorrel::core {

// What a path names, read without following links.
enum class FileKind {
    Missing,
    File,
    Directory,
    Link,   // a symbolic link (or, on Windows, a junction), whatever it points to
    Other,
};

// Who may read a written file. Anything that holds a token is written owner-only.
enum class FileAccess {
    Default,
    OwnerOnly,
};

// The file operations the services need. Paths are the platform's own texts; the in-memory
// implementation (tests/support) follows Windows rules so Windows algorithms can be tested here.
// Every operation that fails throws core::Error with a sentence naming the path.
class FileSystem
{
public:
    virtual ~FileSystem() = default;

    // Whether something is reachable at the path; links are followed, so a dangling link does
    // not exist (its kind() is still Link).
    virtual bool exists(const QString &path) const = 0;
    virtual FileKind kind(const QString &path) const = 0;
    // Names of the entries of a folder (no "." or ".."), sorted ignoring case (ties by exact
    // name); empty when it is no folder.
    virtual QStringList list(const QString &folder) const = 0;
    virtual QByteArray readFile(const QString &path) const = 0;
    // Writes through a temporary file beside the target and a rename, so a reader sees the old
    // or the new content, never a part. Creates missing parent folders. A link at the path is
    // followed: the file it points to gets the new content.
    virtual void writeFileAtomically(const QString &path, const QByteArray &content,
                                     FileAccess access = FileAccess::Default) = 0;
    virtual void createFolders(const QString &path) = 0;
    // Removes a file, a link (not its target) or a folder with everything below it.
    // A missing path is not an error.
    virtual void remove(const QString &path) = 0;
    // Creates a symbolic link; a relative target is taken relative to the link's folder.
    virtual void createSymbolicLink(const QString &target, const QString &linkPath) = 0;
    // The target a link names, as an absolute path; empty when the path is no link.
    virtual QString linkTarget(const QString &path) const = 0;
    // A folder only this user may write to, for files another local user must not plant or
    // hold: made (with missing parents) for its owner alone when missing. Throws core::Error
    // when the path is a link or no folder, belongs to another user, or others may write to it.
    virtual void ensureOwnerOnlyFolder(const QString &path) = 0;
};

// The real file system of this computer.
class LocalFileSystem final : public FileSystem
{
public:
    bool exists(const QString &path) const override;
    FileKind kind(const QString &path) const override;
    QStringList list(const QString &folder) const override;
    QByteArray readFile(const QString &path) const override;
    void writeFileAtomically(const QString &path, const QByteArray &content,
                             FileAccess access = FileAccess::Default) override;
    void createFolders(const QString &path) override;
    void remove(const QString &path) override;
    void createSymbolicLink(const QString &target, const QString &linkPath) override;
    QString linkTarget(const QString &path) const override;
    void ensureOwnerOnlyFolder(const QString &path) override;
};

} // namespace quorrel::core
