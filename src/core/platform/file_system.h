#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <atomic>
#include <functional>
#include <memory>

namespace quorrel::core {

// What a path names, read without following links.
enum class FileKind {
    Missing,
    File,
    Directory,
    Link,   // a symbolic link (or, on Windows, a junction), whatever it points to
    Other,
};

// One entry a walk met.
struct WalkEntry
{
    QString path{};                         // the walked folder's path joined with the names
    FileKind kind = FileKind::Missing;       // without following links
    FileKind targetKind = FileKind::Missing; // links followed; Missing for a dangling link
    int depth = 1;                           // 1 for an entry of the walked folder itself
};

// Stops a walk from outside. Copies share one flag; cancel() may be called from any thread, any
// number of times, before or during the walk, and does nothing once the walk has ended.
class WalkCancellation final
{
public:
    void cancel() const { m_cancelled->store(true); }
    bool isCancelled() const { return m_cancelled->load(); }

private:
    std::shared_ptr<std::atomic_bool> m_cancelled = std::make_shared<std::atomic_bool>(false);
};

struct WalkOptions
{
    // Entries deeper than this are not listed: 1 lists the walked folder alone.
    int maximumDepth = 32;
    // Descends into links to folders (junctions too), never into one that leads back to a folder
    // on the way down to it, so a link cycle ends.
    bool followLinks = true;
    WalkCancellation cancellation{};
    // Ends the walk after the entry it answers true for. It runs on the walk's own thread, so it
    // may look at the entry alone: no QObject, nothing shared without a lock.
    std::function<bool(const WalkEntry &)> stopAfter{};
};

enum class WalkEnd {
    Complete,  // every folder within the depth was listed
    Stopped,   // stopAfter answered true
    Cancelled, // the cancellation came first
};

struct FolderWalk
{
    QList<WalkEntry> entries{}; // depth first: a folder's entries in list() order, each folder
                                // followed by what is below it
    WalkEnd end = WalkEnd::Complete;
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
    // name); empty when the path is missing or no folder. A folder that cannot be read (access
    // denied, an I/O error) throws: it is not an empty one.
    virtual QStringList list(const QString &folder) const = 0;
    // Lists the tree below a folder without holding the event loop: the real file system walks
    // on a worker thread. A missing path or one that is no folder gives an empty, complete walk;
    // a folder met that cannot be listed ends the walk with core::Error at co_await, as list().
    virtual QCoro::Task<FolderWalk> walk(QString folder, WalkOptions options) const = 0;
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
    // Removes a folder that holds nothing: true when it did; false when the path is missing or
    // the folder holds something. Throws for a path that is no folder and when removal fails.
    virtual bool removeIfEmpty(const QString &folder) = 0;
    // Copies a file's content (links followed) to the destination through a temporary file and a
    // rename, replacing a file there; creates missing parent folders. On Posix the permissions
    // go along, so a copied program stays executable.
    virtual void copyFile(const QString &source, const QString &destination) = 0;
    // Creates a new, empty folder in the parent folder (which must exist) whose name is the
    // prefix followed by a unique part, and returns its path. The caller removes it.
    virtual QString createTemporaryFolder(const QString &parentFolder, const QString &prefix) = 0;
    // Creates a symbolic link; a relative target is taken relative to the link's folder.
    virtual void createSymbolicLink(const QString &target, const QString &linkPath) = 0;
    // Creates a junction to an existing folder (a relative target is taken relative to the
    // link's folder). Junctions need no privilege on Windows; other systems have none and get a
    // symbolic link to the folder's absolute path instead. Both read as FileKind::Link.
    virtual void createJunction(const QString &targetFolder, const QString &linkPath) = 0;
    // Gives an existing file a second name on the same volume; both names share the content
    // until one of them is replaced (an atomic write replaces, so it parts them).
    virtual void createHardLink(const QString &existingFile, const QString &linkPath) = 0;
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
    QCoro::Task<FolderWalk> walk(QString folder, WalkOptions options) const override;
    QByteArray readFile(const QString &path) const override;
    void writeFileAtomically(const QString &path, const QByteArray &content,
                             FileAccess access = FileAccess::Default) override;
    void createFolders(const QString &path) override;
    void remove(const QString &path) override;
    bool removeIfEmpty(const QString &folder) override;
    void copyFile(const QString &source, const QString &destination) override;
    QString createTemporaryFolder(const QString &parentFolder, const QString &prefix) override;
    void createSymbolicLink(const QString &target, const QString &linkPath) override;
    void createJunction(const QString &targetFolder, const QString &linkPath) override;
    void createHardLink(const QString &existingFile, const QString &linkPath) override;
    QString linkTarget(const QString &path) const override;
    void ensureOwnerOnlyFolder(const QString &path) override;
};

// The walk itself, for implementations of FileSystem::walk(): it reaches the file system only
// through these functions and runs wherever it is called.
struct WalkAccess
{
    std::function<QStringList(const QString &folder)> list; // throws core::Error when unreadable
    std::function<FileKind(const QString &path)> kind;       // without following links
    std::function<FileKind(const QString &path)> targetKind; // links followed
    // One text per folder, the same for every path that leads there (links resolved).
    std::function<QString(const QString &folder)> identity;
    std::function<QString(const QString &folder, const QString &name)> join;
};
// Throws core::Error as FileSystem::walk() does.
FolderWalk walkFolder(const QString &folder, const WalkOptions &options, const WalkAccess &access);

} // namespace quorrel::core
