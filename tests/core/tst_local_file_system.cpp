/*
 * Exercises LocalFileSystem against a real temporary folder tree on a POSIX system, with one Qt
 * Test slot per behaviour: classifying and listing entries, reading, atomic replacement with its
 * permission and leftover handling, owner-only folders, removal, links, walks, copies and
 * temporary folders. Before each slot, init builds a fresh fixture of a file, a nested folder,
 * three symbolic links and a named pipe, and most slots start from that state. Data-driven slots
 * pair a _data function that adds rows with a body that fetches them. Two scoped helpers lower the
 * file size limit or drop root rights and restore them on destruction, and the walk slots drive
 * the asynchronous walk through runTask.
 */
#include "core/errors.h"
#include "core/platform/file_system.h"
#include "support/coro_test.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorrel::core;
using namespace Qt::StringLiterals;

// These declarations let QTest::addColumn and QFETCH carry the enum types used as row data below.
Q_DECLARE_METATYPE(quorrel::core::FileKind)
Q_DECLARE_METATYPE(quorrel::core::FileAccess)
Q_DECLARE_METATYPE(quorrel::core::WalkEnd)

using quorrel::test::runTask;

namespace {

// Creates missing parent folders first, so callers can name any depth. QVERIFY2 returns early from
// this void helper on failure and marks the running test as failed.
void writeRaw(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    file.write(content);
}

// The marker stands for a missing or unreadable file, so a comparison against empty content (as
// after writing "") cannot pass by accident.
QByteArray readRaw(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// lstat reports the link itself rather than its target, and -1 means nothing is there. Masking
// with 07777 keeps the permission bits plus setuid, setgid and sticky and drops the file type, so
// a row such as 01777 compares exactly.
int modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// Makes every write above `bytes` fail with EFBIG instead of killing the process.
class FileSizeLimit
{
public:
    // Only the soft limit is lowered and the hard limit is kept, so the destructor can raise it
    // back without privileges. SIGXFSZ is ignored because its default action ends the process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Runs during unwinding when the guarded write throws, so the limit is back before any catch
    // block reads or lists files.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};

// Root reads every folder whatever its mode; for a while this process acts as "nobody", whom the
// mode stops (the effective id changes for every thread).
class ActingAsNobody
{
public:
    // For a process that is not root, this does nothing, and the test relies on mode 0 alone to
    // keep the folder closed. Switching back to 0 later works because only the effective id
    // changes while the real id stays root.
    ActingAsNobody()
        : m_wasRoot(::geteuid() == 0)
    {
        if (m_wasRoot && ::seteuid(65534) != 0)
            qFatal("could not act as nobody");
    }
    ~ActingAsNobody()
    {
        if (m_wasRoot && ::seteuid(0) != 0)
            qFatal("could not act as root again");
    }

private:
    bool m_wasRoot;
};

} // namespace

// Every slot runs with its own QTemporaryDir made by init, and all slots share a single
// LocalFileSystem instance.
class LocalFileSystemTest : public QObject
{
    Q_OBJECT

public:
    // umask can only be read by setting it, so it is set to 0 and the old value put back at once.
    // Rows and checks later derive expected default modes from it.
    LocalFileSystemTest()
    {
        m_umask = int(::umask(0));
        ::umask(mode_t(m_umask));
    }

private slots:
    // Qt calls init before each test function. Replacing m_dir destroys the previous
    // QTemporaryDir, which removes the folder it made. The links are absolute: link-to-file,
    // link-to-folder, and dangling-link to a "gone" that never exists.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        writeRaw(path(QStringLiteral("file.txt")), "content");
        QVERIFY(QDir().mkpath(path(QStringLiteral("folder/inner"))));
        writeRaw(path(QStringLiteral("folder/inner/deep.txt")), "deep");
        QVERIFY(
            QFile::link(path(QStringLiteral("file.txt")), path(QStringLiteral("link-to-file"))));
        QVERIFY(
            QFile::link(path(QStringLiteral("folder")), path(QStringLiteral("link-to-folder"))));
        QVERIFY(QFile::link(path(QStringLiteral("gone")), path(QStringLiteral("dangling-link"))));
        QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe"))).constData(), 0600), 0);
    }

    // Expected results of kind and exists per fixture entry. kind reports the final entry without
    // following it, yet links earlier in the path are resolved, and exists is false for a dangling
    // link.
    void kindDoesNotFollowLinks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<FileKind>("kind");
        QTest::addColumn<bool>("exists");
        QTest::newRow("file") << "file.txt" << FileKind::File << true;
        QTest::newRow("folder") << "folder" << FileKind::Directory << true;
        QTest::newRow("missing") << "nothing" << FileKind::Missing << false;
        // A path through a regular file is expected to be Missing rather than an error.
        QTest::newRow("below a file") << "file.txt/x" << FileKind::Missing << false;
        QTest::newRow("link to a file") << "link-to-file" << FileKind::Link << true;
        QTest::newRow("link to a folder") << "link-to-folder" << FileKind::Link << true;
        QTest::newRow("dangling link") << "dangling-link" << FileKind::Link << false;
        QTest::newRow("file through a linked folder")
            << "link-to-folder/inner/deep.txt" << FileKind::File << true;
        // A named pipe is neither file, folder nor link, so it lands in Other.
        QTest::newRow("named pipe") << "pipe" << FileKind::Other << true;
    }

    void kindDoesNotFollowLinks()
    {
        QFETCH(QString, name);
        QFETCH(FileKind, kind);
        QFETCH(bool, exists);
        QCOMPARE(m_fs.kind(path(name)), kind);
        QCOMPARE(m_fs.exists(path(name)), exists);
    }

    // Names are expected in case-insensitive order with hidden entries, folders and dangling links
    // included. For names equal ignoring case, "A.txt" is expected before "a.txt".
    void listIsSortedIgnoringCase()
    {
        writeRaw(path(QStringLiteral("listed/b.txt")), "");
        writeRaw(path(QStringLiteral("listed/A.txt")), "");
        writeRaw(path(QStringLiteral("listed/a.txt")), "");
        writeRaw(path(QStringLiteral("listed/.hidden")), "");
        QVERIFY(QDir().mkpath(path(QStringLiteral("listed/C"))));
        QVERIFY(QFile::link(path(QStringLiteral("gone")), path(QStringLiteral("listed/d-link"))));
        const QStringList expected{QStringLiteral(".hidden"), QStringLiteral("A.txt"),
                                   QStringLiteral("a.txt"),   QStringLiteral("b.txt"),
                                   QStringLiteral("C"),       QStringLiteral("d-link")};
        QCOMPARE(m_fs.list(path(QStringLiteral("listed"))), expected);
        // A file or a missing path lists as empty rather than throwing.
        QCOMPARE(m_fs.list(path(QStringLiteral("file.txt"))), QStringList());
        QCOMPARE(m_fs.list(path(QStringLiteral("nothing"))), QStringList());
    }

    void readFile()
    {
        // Reading follows the link to file.txt's content.
        QCOMPARE(m_fs.readFile(path(QStringLiteral("link-to-file"))), QByteArray("content"));
        try {
            m_fs.readFile(path(QStringLiteral("nothing")));
            QFAIL("reading a missing file did not throw");
        } catch (const Error &error) {
            // The error message has to name the path that failed.
            QVERIFY2(error.message().contains(path(QStringLiteral("nothing"))),
                     qPrintable(error.message()));
        }
        QVERIFY_THROWS_EXCEPTION(Error, m_fs.readFile(path(QStringLiteral("folder"))));
    }

    // Writes a longer and then an empty payload to check that each write replaces the whole
    // content rather than overwriting its start.
    void atomicWriteCreatesParentsAndReplaces()
    {
        const QString target = path(QStringLiteral("new/parents/settings.json"));
        m_fs.writeFileAtomically(target, "first");
        QCOMPARE(readRaw(target), QByteArray("first"));
        m_fs.writeFileAtomically(target, "second, longer than the first");
        QCOMPARE(readRaw(target), QByteArray("second, longer than the first"));
        m_fs.writeFileAtomically(target, "");
        QCOMPARE(readRaw(target), QByteArray());
        // No temporary file stays behind.
        QCOMPARE(QDir(path(QStringLiteral("new/parents")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("settings.json")});
    }

    // Rows pin down which entries beside the target count as temporary leftovers: exactly the
    // target's name, a dot, then six letters or digits. Five or seven characters, a further
    // suffix, punctuation, another base name or a different letter case are all kept.
    void atomicWriteRemovesItsOwnLeftovers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removed");
        QTest::newRow("temporary copy") << QStringLiteral("settings.json.aBcDeF") << true;
        QTest::newRow("temporary copy with digits") << QStringLiteral("settings.json.Q1w2E3") << true;
        QTest::newRow("five characters") << QStringLiteral("settings.json.aBcDe") << false;
        QTest::newRow("seven characters") << QStringLiteral("settings.json.aBcDeFg") << false;
        QTest::newRow("another file's copy") << QStringLiteral("other.json.aBcDeF") << false;
        QTest::newRow("suffix after it") << QStringLiteral("settings.json.aBcDeF.txt") << false;
        QTest::newRow("punctuation") << QStringLiteral("settings.json.aB-DeF") << false;
        QTest::newRow("name as a prefix") << QStringLiteral("settings.jsonX.aBcDeF") << false;
        QTest::newRow("letter case of the name") << QStringLiteral("Settings.json.aBcDeF") << false;
    }
    // The leftover holds valid-looking content to show that removal depends only on the name. The
    // folder and the link created below also match that form and must survive.
    void atomicWriteRemovesItsOwnLeftovers()
    {
        QFETCH(QString, name);
        QFETCH(bool, removed);
        const QString folder = path(QStringLiteral("leftovers"));
        writeRaw(folder + QStringLiteral("/settings.json"), "old");
        writeRaw(folder + u'/' + name, "{\"complete\":true}");
        // Neither a folder nor a link of that form is this program's leftover.
        QVERIFY(QDir(folder).mkpath(QStringLiteral("settings.json.FoLdEr")));
        QVERIFY(QFile::link(path(QStringLiteral("file.txt")),
                            folder + QStringLiteral("/settings.json.LiNkEd")));

        m_fs.writeFileAtomically(folder + QStringLiteral("/settings.json"), "new");
        QCOMPARE(readRaw(folder + QStringLiteral("/settings.json")), QByteArray("new"));
        QStringList expected{QStringLiteral("settings.json"), QStringLiteral("settings.json.FoLdEr"),
                             QStringLiteral("settings.json.LiNkEd")};
        if (!removed)
            expected << name;
        expected.sort();
        QStringList entries =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                   QDir::NoDotAndDotDot);
        entries.sort();
        QCOMPARE(entries, expected);
        // The link named like a leftover may be removed but never followed, so file.txt it points
        // to keeps its content.
        QCOMPARE(readRaw(path(QStringLiteral("file.txt"))), QByteArray("content"));
    }

    // Writing through link-to-file replaces file.txt, so leftovers are looked for beside file.txt,
    // which here sits in the same folder as the link.
    void atomicWriteThroughLinkRemovesLeftoversBesideTheTarget()
    {
        writeRaw(path(QStringLiteral("file.txt.zYxWvU")), "left over");
        m_fs.writeFileAtomically(path(QStringLiteral("link-to-file")), "replaced");
        QCOMPARE(m_fs.kind(path(QStringLiteral("file.txt.zYxWvU"))), FileKind::Missing);
        QCOMPARE(readRaw(path(QStringLiteral("file.txt"))), QByteArray("replaced"));
    }

    void atomicWriteThroughLinkKeepsLink()
    {
        // The link stays a link and only its target gets the new content.
        m_fs.writeFileAtomically(path(QStringLiteral("link-to-file")), "replaced");
        QCOMPARE(m_fs.kind(path(QStringLiteral("link-to-file"))), FileKind::Link);
        QCOMPARE(readRaw(path(QStringLiteral("file.txt"))), QByteArray("replaced"));
    }

    // Rows for the mode after an atomic write. OwnerOnly forces 0600 even over an existing 0644
    // file, while Default follows the umask; for umask 022, 0666 & ~022 gives 0644.
    void atomicWriteSetsAccess_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<FileAccess>("access");
        QTest::addColumn<int>("mode");
        QTest::newRow("new file, owner only") << false << FileAccess::OwnerOnly << 0600;
        QTest::newRow("readable file becomes owner only") << true << FileAccess::OwnerOnly << 0600;
        QTest::newRow("new file, default") << false << FileAccess::Default << (0666 & ~m_umask);
    }

    // Modes are compared as octal strings so that a failure prints, for instance, 644 rather than
    // 420.
    void atomicWriteSetsAccess()
    {
        QFETCH(bool, existing);
        QFETCH(FileAccess, access);
        QFETCH(int, mode);
        const QString target = path(QStringLiteral("secret/token.json"));
        if (existing) {
            writeRaw(target, "old");
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0644) == 0);
        }
        m_fs.writeFileAtomically(target, "token", access);
        QCOMPARE(readRaw(target), QByteArray("token"));
        QCOMPARE(QString::number(modeOf(target), 8), QString::number(mode, 8));
    }

    // Rows for ensureOwnerOnlyFolder. Missing folders and parents are created, and folders of the
    // own user where neither group nor others may write are accepted, even if others may read.
    // Group or world write, a link, a file and a folder of another user are rejected.
    void ownerOnlyFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("mode");     // of a folder made beforehand; -1: none
        QTest::addColumn<bool>("accepted");
        QTest::newRow("missing, with a missing parent") << u"a/b/results"_s << -1 << true;
        QTest::newRow("own and owner only") << u"results"_s << 0700 << true;
        QTest::newRow("own, others may read") << u"results"_s << 0755 << true;
        QTest::newRow("group may write") << u"results"_s << 0770 << false;
        QTest::newRow("everybody may write") << u"results"_s << 0777 << false;
        QTest::newRow("sticky and everybody may write") << u"results"_s << 01777 << false;
        QTest::newRow("link to a folder") << u"link-to-folder"_s << -1 << false;
        QTest::newRow("a file") << u"file.txt"_s << -1 << false;
        // The foreign row needs chown to another user, which only root may do.
        if (::geteuid() == 0)
            QTest::newRow("another user's") << u"foreign"_s << 0700 << false;
    }

    void ownerOnlyFolder()
    {
        QFETCH(QString, name);
        QFETCH(int, mode);
        QFETCH(bool, accepted);
        const QString folder = path(name);
        if (mode >= 0) {
            QVERIFY(QDir().mkpath(folder));
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
            if (name == u"foreign"_s)
                QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        }
        // Captured before the call so a rejection can be shown to leave the mode untouched.
        const int before = modeOf(folder);
        try {
            m_fs.ensureOwnerOnlyFolder(folder);
            QVERIFY(accepted);
        } catch (const Error &error) {
            QVERIFY2(!accepted, qPrintable(error.message()));
            // The message is expected to carry the path in native separators.
            QVERIFY(error.message().contains(QDir::toNativeSeparators(folder)));
            QCOMPARE(modeOf(folder), before); // left as it was
            return;
        }
        QCOMPARE(m_fs.kind(folder), FileKind::Directory);
        // An existing folder keeps its own mode, and a created one gets 0700 masked by umask; for
        // umask 022, 0700 & ~022 stays 0700.
        QCOMPARE(QString::number(modeOf(folder), 8),
                 QString::number(mode >= 0 ? mode : 0700 & ~m_umask, 8));
        // A second call accepts what the first one made.
        m_fs.ensureOwnerOnlyFolder(folder);
    }

    // 256 KiB against a 4096-byte limit makes the write fail partway. The old file must then keep
    // its content and no temporary copy may remain.
    void failedWriteKeepsOldFile()
    {
        const QString target = path(QStringLiteral("keep/settings.json"));
        writeRaw(target, "old content");
        const QByteArray big(256 * 1024, 'x');
        try {
            FileSizeLimit limit(4096);
            m_fs.writeFileAtomically(target, big);
            QFAIL("a write beyond the file size limit did not throw");
        } catch (const Error &error) {
            QVERIFY2(error.message().contains(target), qPrintable(error.message()));
        }
        QCOMPARE(readRaw(target), QByteArray("old content"));
        QCOMPARE(QDir(path(QStringLiteral("keep")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("settings.json")});
    }

    // Replacing a folder must throw and leave its contents alone.
    void writeOverFolderFails()
    {
        QVERIFY_THROWS_EXCEPTION(Error,
                                 m_fs.writeFileAtomically(path(QStringLiteral("folder")), "x"));
        QCOMPARE(m_fs.kind(path(QStringLiteral("folder/inner/deep.txt"))), FileKind::File);
    }

    // Creating an existing path again is fine, while a path below a file throws.
    void createFolders()
    {
        m_fs.createFolders(path(QStringLiteral("a/b/c")));
        QCOMPARE(m_fs.kind(path(QStringLiteral("a/b/c"))), FileKind::Directory);
        m_fs.createFolders(path(QStringLiteral("a/b/c"))); // existing is fine
        QVERIFY_THROWS_EXCEPTION(Error, m_fs.createFolders(path(QStringLiteral("file.txt/sub"))));
    }

    // For the folder link, the file inside the target shows that removing the link did not empty
    // the folder it points to.
    void removeLinkKeepsTarget_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("target");
        QTest::newRow("link to a file") << "link-to-file"
                                        << "file.txt";
        QTest::newRow("link to a folder") << "link-to-folder"
                                          << "folder/inner/deep.txt";
        QTest::newRow("dangling link") << "dangling-link"
                                       << "file.txt";
    }

    // remove takes away the link itself, whether its target is a file, a folder or missing.
    void removeLinkKeepsTarget()
    {
        QFETCH(QString, link);
        QFETCH(QString, target);
        m_fs.remove(path(link));
        QCOMPARE(m_fs.kind(path(link)), FileKind::Missing);
        QCOMPARE(m_fs.kind(path(target)), FileKind::File);
    }

    // The tree includes a hidden folder, a read-only file and a link leading outside. The
    // read-only file is removed anyway, since unlinking depends on the folder's rights, not the
    // file's.
    void removeFolderTree()
    {
        writeRaw(path(QStringLiteral("tree/a/b/c.txt")), "c");
        writeRaw(path(QStringLiteral("tree/.hidden/x")), "x");
        writeRaw(path(QStringLiteral("tree/read-only.txt")), "r");
        QVERIFY(QFile::setPermissions(path(QStringLiteral("tree/read-only.txt")),
                                      QFileDevice::ReadOwner));
        // A link inside the tree goes, the folder it points to stays whole.
        QVERIFY(
            QFile::link(path(QStringLiteral("folder")), path(QStringLiteral("tree/a/outside"))));
        m_fs.remove(path(QStringLiteral("tree")));
        QCOMPARE(m_fs.kind(path(QStringLiteral("tree"))), FileKind::Missing);
        // The folder behind the link inside the tree is still intact, so removal does not follow
        // links.
        QCOMPARE(m_fs.readFile(path(QStringLiteral("folder/inner/deep.txt"))), QByteArray("deep"));
    }

    void removeFileAndMissing()
    {
        m_fs.remove(path(QStringLiteral("file.txt")));
        QCOMPARE(m_fs.kind(path(QStringLiteral("file.txt"))), FileKind::Missing);
        // Removing a path that does not exist is a no-op rather than an error.
        m_fs.remove(path(QStringLiteral("nothing/at/all")));
        // The link to the removed file is left dangling, not removed.
        QCOMPARE(m_fs.kind(path(QStringLiteral("link-to-file"))), FileKind::Link);
    }

    // A relative target is stored as given, and linkTarget resolves it against the link's folder
    // into an absolute path. A non-link gives an empty string, and creating a link over an
    // existing file throws.
    void symbolicLinks()
    {
        m_fs.createSymbolicLink(QStringLiteral("folder/inner"), path(QStringLiteral("relative")));
        QCOMPARE(m_fs.kind(path(QStringLiteral("relative"))), FileKind::Link);
        QCOMPARE(m_fs.linkTarget(path(QStringLiteral("relative"))),
                 path(QStringLiteral("folder/inner")));
        QCOMPARE(m_fs.readFile(path(QStringLiteral("relative/deep.txt"))), QByteArray("deep"));
        QCOMPARE(m_fs.linkTarget(path(QStringLiteral("dangling-link"))),
                 path(QStringLiteral("gone")));
        QCOMPARE(m_fs.linkTarget(path(QStringLiteral("file.txt"))), QString());
        QVERIFY_THROWS_EXCEPTION(Error, m_fs.createSymbolicLink(path(QStringLiteral("folder")),
                                                                path(QStringLiteral("file.txt"))));
    }

    // The temporary folder is opened to others so that, acting as nobody, the test can reach the
    // locked folder and the readable one beside it. Mode 0 then makes locked unreadable for that
    // user.
    void unreadableFolderIsAnError()
    {
        const QString locked = path(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(locked + QStringLiteral("/inside")));
        writeRaw(locked + QStringLiteral("/inside/secret.txt"), "s");
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(locked).constData(), 0), 0);
        {
            ActingAsNobody unprivileged;
            try {
                m_fs.list(locked);
                QFAIL("an unreadable folder was listed");
            } catch (const Error &error) {
                QVERIFY2(error.message().contains(locked), qPrintable(error.message()));
            }
            // A walk over the whole tree is expected to throw on the locked folder rather than
            // skip it, and runTask passes that exception on.
            QVERIFY_THROWS_EXCEPTION(Error, runTask(m_fs.walk(m_dir->path(), {})));
            // Readable folders beside it still list.
            QCOMPARE(m_fs.list(path(QStringLiteral("folder"))), QStringList{"inner"});
        }
        // Owner rights come back so QTemporaryDir can delete the tree afterwards.
        QCOMPARE(::chmod(QFile::encodeName(locked).constData(), 0700), 0);
    }

    // Depth counts from 1 for direct children of the walked folder. A folder's contents follow it
    // before its next sibling, and siblings come in name order. With a depth limit of 2, "a/b" is
    // listed but not entered, and a limit of 0 yields nothing.
    void walkGoesDepthFirstWithinItsDepth_data()
    {
        QTest::addColumn<int>("maximumDepth");
        QTest::addColumn<QStringList>("expected"); // "depth:path below the tree"
        const QStringList all{"1:a", "2:a/b", "3:a/b/c", "4:a/b/c/z.txt", "3:a/b/y.txt",
                              "2:a/x.txt", "1:top.txt"};
        QTest::newRow("the folder alone") << 1 << QStringList{"1:a", "1:top.txt"};
        QTest::newRow("two levels") << 2 << QStringList{"1:a", "2:a/b", "2:a/x.txt", "1:top.txt"};
        QTest::newRow("everything") << 32 << all;
        QTest::newRow("no depth lists nothing") << 0 << QStringList{};
    }
    void walkGoesDepthFirstWithinItsDepth()
    {
        QFETCH(int, maximumDepth);
        QFETCH(QStringList, expected);
        writeRaw(path(QStringLiteral("tree/top.txt")), "");
        writeRaw(path(QStringLiteral("tree/a/x.txt")), "");
        writeRaw(path(QStringLiteral("tree/a/b/y.txt")), "");
        writeRaw(path(QStringLiteral("tree/a/b/c/z.txt")), "");
        WalkOptions options;
        options.maximumDepth = maximumDepth;
        // runTask drives the coroutine returned by walk to completion and hands back its
        // FolderWalk.
        const FolderWalk walk = runTask(m_fs.walk(path(QStringLiteral("tree")), options));
        QCOMPARE(walk.end, WalkEnd::Complete);
        QCOMPARE(described(walk, path(QStringLiteral("tree"))), expected);
        for (const WalkEntry &entry : walk.entries)
            QCOMPARE(entry.kind, entry.path.endsWith(".txt") ? FileKind::File : FileKind::Directory);
    }

    // back and self lead to folders already on the current path, so they are listed but not
    // entered. out leads outside and is entered, adding "3:a/out/o.txt". loop1 and loop2 point at
    // each other.
    void walkFollowsLinksButNotCycles()
    {
        writeRaw(path(QStringLiteral("outside/o.txt")), "");
        writeRaw(path(QStringLiteral("tree/a/x.txt")), "");
        QVERIFY(QFile::link(path(QStringLiteral("tree")), path(QStringLiteral("tree/a/back"))));
        QVERIFY(QFile::link(path(QStringLiteral("tree/a")), path(QStringLiteral("tree/a/self"))));
        QVERIFY(QFile::link(path(QStringLiteral("outside")), path(QStringLiteral("tree/a/out"))));
        QVERIFY(QFile::link(path(QStringLiteral("tree/a/loop2")),
                            path(QStringLiteral("tree/a/loop1"))));
        QVERIFY(QFile::link(path(QStringLiteral("tree/a/loop1")),
                            path(QStringLiteral("tree/a/loop2"))));

        const FolderWalk walk = runTask(m_fs.walk(path(QStringLiteral("tree")), {}));
        QCOMPARE(walk.end, WalkEnd::Complete);
        QCOMPARE(described(walk, path(QStringLiteral("tree"))),
                 (QStringList{"1:a", "2:a/back", "2:a/loop1", "2:a/loop2", "2:a/out",
                              "3:a/out/o.txt", "2:a/self", "2:a/x.txt"}));
        // Entry 1 is "2:a/back", a link whose target is a folder.
        QCOMPARE(walk.entries.at(1).kind, FileKind::Link);
        QCOMPARE(walk.entries.at(1).targetKind, FileKind::Directory);
        // Entry 2 is "2:a/loop1".
        QCOMPARE(walk.entries.at(2).targetKind, FileKind::Missing); // a loop of links leads nowhere

        WalkOptions notFollowing;
        notFollowing.followLinks = false;
        const FolderWalk plain = runTask(m_fs.walk(path(QStringLiteral("tree")), notFollowing));
        QVERIFY(!described(plain, path(QStringLiteral("tree"))).contains("3:a/out/o.txt"));
        // Without following links, only o.txt, reached through out, is missing from the list.
        QCOMPARE(plain.entries.size(), walk.entries.size() - 1);
    }

    // Twenty files with zero-padded names, so name order is f00 to f19 and the third entry is
    // f02.txt.
    void walkCancelledMidway()
    {
        for (int index = 0; index < 20; ++index)
            writeRaw(path(QStringLiteral("many/f%1.txt").arg(index, 2, 10, QLatin1Char('0'))), "");
        QSemaphore reached;
        QSemaphore proceed;
        // The counter and thread id sit behind shared pointers, so every copy of the lambda
        // updates the same objects.
        auto seen = std::make_shared<std::atomic_int>(0);
        auto walkThread = std::make_shared<std::thread::id>();
        WalkOptions options;
        // stopAfter is called for each entry. On the third it records the calling thread, wakes
        // the test thread and blocks until that thread has cancelled; the 10 s timeouts keep a
        // faulty run from hanging. Returning false never stops the walk by itself.
        options.stopAfter = [&reached, &proceed, seen, walkThread](const WalkEntry &) {
            if (++*seen == 3) {
                *walkThread = std::this_thread::get_id();
                reached.release();
                proceed.tryAcquire(1, 10000);
            }
            return false;
        };
        // The test expects walk to start running before runTask is called, since the wait below
        // must see the third entry.
        auto running = m_fs.walk(path(QStringLiteral("many")), options);
        // The walk stands inside its third entry while this thread goes on.
        QVERIFY(reached.tryAcquire(1, 10000));
        // The test relies on cancelling this local options object reaching the walk that is
        // already running.
        options.cancellation.cancel();
        proceed.release();
        const FolderWalk walk = runTask(std::move(running));
        QCOMPARE(walk.end, WalkEnd::Cancelled);
        // The entry in progress when cancellation arrived is kept, and no later one is added.
        QCOMPARE(walk.entries.size(), 3);
        QCOMPARE(walk.entries.last().path, path(QStringLiteral("many/f02.txt")));
        // The stopAfter calls ran on a thread other than the test's.
        QVERIFY(*walkThread != std::this_thread::get_id());
        options.cancellation.cancel(); // again, after the end: nothing happens
    }

    // Rows for how a walk ends. A true result from stopAfter ends it as Stopped, with the entry
    // that triggered it included. Cancelling beforehand yields Cancelled with no entries. A
    // missing folder or a file yields Complete and empty. A link given as the root is followed.
    void walkEnds_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("cancelFirst");
        QTest::addColumn<WalkEnd>("end");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("stopped after the first file")
            << "folder" << false << WalkEnd::Stopped << QStringList{"1:inner", "2:inner/deep.txt"};
        QTest::newRow("cancelled before it began") << "folder" << true << WalkEnd::Cancelled
                                                   << QStringList{};
        QTest::newRow("a missing folder") << "nothing" << false << WalkEnd::Complete
                                          << QStringList{};
        QTest::newRow("a file") << "file.txt" << false << WalkEnd::Complete << QStringList{};
        QTest::newRow("through a link") << "link-to-folder" << false << WalkEnd::Stopped
                                        << QStringList{"1:inner", "2:inner/deep.txt"};
    }
    void walkEnds()
    {
        QFETCH(QString, folder);
        QFETCH(bool, cancelFirst);
        QFETCH(WalkEnd, end);
        QFETCH(QStringList, expected);
        WalkOptions options;
        // Returns true on the first regular file, so the walk ends right after "inner/deep.txt".
        options.stopAfter = [](const WalkEntry &entry) { return entry.kind == FileKind::File; };
        if (cancelFirst)
            options.cancellation.cancel();
        const FolderWalk walk = runTask(m_fs.walk(path(folder), options));
        QCOMPARE(walk.end, end);
        QCOMPARE(described(walk, path(folder)), expected);
    }

    // A hard link shares the content, so file.txt shows a link count of 2. An atomic write to
    // second.txt installs a new file under that name, leaving file.txt with its old content.
    void hardLinksShareTheContentUntilReplaced()
    {
        m_fs.createHardLink(path(QStringLiteral("file.txt")), path(QStringLiteral("second.txt")));
        QCOMPARE(m_fs.kind(path(QStringLiteral("second.txt"))), FileKind::File);
        QCOMPARE(m_fs.readFile(path(QStringLiteral("second.txt"))), QByteArray("content"));
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path(QStringLiteral("file.txt"))).constData(), &info), 0);
        QCOMPARE(int(info.st_nlink), 2);
        m_fs.writeFileAtomically(path(QStringLiteral("second.txt")), "new");
        QCOMPARE(readRaw(path(QStringLiteral("file.txt"))), QByteArray("content"));
        // A folder or missing source throws, and so does an existing destination.
        QVERIFY_THROWS_EXCEPTION(Error, m_fs.createHardLink(path(QStringLiteral("folder")),
                                                            path(QStringLiteral("h1"))));
        QVERIFY_THROWS_EXCEPTION(Error, m_fs.createHardLink(path(QStringLiteral("nothing")),
                                                            path(QStringLiteral("h2"))));
        QVERIFY_THROWS_EXCEPTION(Error, m_fs.createHardLink(path(QStringLiteral("file.txt")),
                                                            path(QStringLiteral("second.txt"))));
    }

    // On this platform a junction shows up as a Link. Its relative target "folder" resolves beside
    // the junction, and reading goes through it.
    void junctionsLeadToFolders()
    {
        m_fs.createJunction(QStringLiteral("folder"), path(QStringLiteral("junction")));
        QCOMPARE(m_fs.kind(path(QStringLiteral("junction"))), FileKind::Link);
        QCOMPARE(m_fs.linkTarget(path(QStringLiteral("junction"))), path(QStringLiteral("folder")));
        QCOMPARE(m_fs.readFile(path(QStringLiteral("junction/inner/deep.txt"))),
                 QByteArray("deep"));
        QVERIFY_THROWS_EXCEPTION(Error, m_fs.createJunction(path(QStringLiteral("file.txt")),
                                                            path(QStringLiteral("j1"))));
        QVERIFY_THROWS_EXCEPTION(Error, m_fs.createJunction(path(QStringLiteral("nothing")),
                                                            path(QStringLiteral("j2"))));
        // A failed junction leaves nothing at the destination.
        QCOMPARE(m_fs.kind(path(QStringLiteral("j1"))), FileKind::Missing);
    }

    // Copying from a link writes the target's content into a regular file and creates missing
    // parents. Copying again replaces the file with no temporary file left in new/sub.
    void copyFileReplacesThroughATemporaryFile()
    {
        const QString copy = path(QStringLiteral("new/sub/copy.txt"));
        m_fs.copyFile(path(QStringLiteral("link-to-file")), copy);
        QCOMPARE(readRaw(copy), QByteArray("content"));
        QCOMPARE(m_fs.kind(copy), FileKind::File); // the content, not the link
        writeRaw(path(QStringLiteral("other.txt")), "other");
        m_fs.copyFile(path(QStringLiteral("other.txt")), copy);
        QCOMPARE(readRaw(copy), QByteArray("other"));
        QCOMPARE(m_fs.list(path(QStringLiteral("new/sub"))), QStringList{"copy.txt"});

        const QString program = path(QStringLiteral("program.sh"));
        writeRaw(program, "#!/bin/sh\n");
        QVERIFY(::chmod(QFile::encodeName(program).constData(), 0750) == 0);
        m_fs.copyFile(program, path(QStringLiteral("bin/program.sh")));
        // The source's permission bits, 0750 here, carry over to the copy.
        QCOMPARE(modeOf(path(QStringLiteral("bin/program.sh"))), 0750);

        QVERIFY_THROWS_EXCEPTION(Error, m_fs.copyFile(path(QStringLiteral("nothing")), copy));
        QVERIFY_THROWS_EXCEPTION(Error, m_fs.copyFile(path(QStringLiteral("folder")), copy));
        // Failed copies from a missing source or a folder leave the earlier copy untouched.
        QCOMPARE(readRaw(copy), QByteArray("other"));
    }

    // Rows for removeIfEmpty: true only when an empty folder was removed. A folder holding
    // anything, even a dangling link, or a missing path gives false. A file or a link to a folder
    // throws and stays as it was.
    void removeIfEmpty_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("expected"); // 1 removed, 0 kept, -1 throws
        QTest::newRow("empty folder") << "empty" << 1;
        QTest::newRow("folder with a folder") << "folder" << 0;
        QTest::newRow("folder with a dangling link") << "holder" << 0;
        QTest::newRow("missing") << "nothing" << 0;
        QTest::newRow("file") << "file.txt" << -1;
        QTest::newRow("link to a folder") << "link-to-folder" << -1;
    }
    void removeIfEmpty()
    {
        QFETCH(QString, name);
        QFETCH(int, expected);
        QVERIFY(QDir().mkpath(path(QStringLiteral("empty"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("holder"))));
        QVERIFY(QFile::link(path(QStringLiteral("gone")), path(QStringLiteral("holder/d"))));
        const FileKind before = m_fs.kind(path(name));
        if (expected < 0) {
            QVERIFY_THROWS_EXCEPTION(Error, m_fs.removeIfEmpty(path(name)));
            QCOMPARE(m_fs.kind(path(name)), before);
            return;
        }
        QCOMPARE(m_fs.removeIfEmpty(path(name)), expected == 1);
        QCOMPARE(m_fs.kind(path(name)), expected == 1 ? FileKind::Missing : before);
    }

    void temporaryFoldersAreNewAndEmpty()
    {
        // Two calls with the same prefix must give different folders, each created empty inside
        // the given parent.
        const QString first = m_fs.createTemporaryFolder(m_dir->path(), QStringLiteral("update-"));
        const QString second = m_fs.createTemporaryFolder(m_dir->path(), QStringLiteral("update-"));
        QVERIFY(first != second);
        for (const QString &folder : {first, second}) {
            QCOMPARE(m_fs.kind(folder), FileKind::Directory);
            QCOMPARE(QFileInfo(folder).absolutePath(), m_dir->path());
            QVERIFY(QFileInfo(folder).fileName().startsWith(QStringLiteral("update-")));
            QCOMPARE(m_fs.list(folder), QStringList());
        }
        // A missing parent folder throws.
        QVERIFY_THROWS_EXCEPTION(Error, m_fs.createTemporaryFolder(path(QStringLiteral("nothing")),
                                                                   QStringLiteral("x-")));
    }

private:
    // Paths below this test's temporary folder. It is valid only after init has run.
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    // "depth:path below the folder" for each entry, in walk order.
    static QStringList described(const FolderWalk &walk, const QString &folder)
    {
        // Depths come from the entry, and paths are made relative to the walked folder, which
        // matches the "depth:path" strings of the rows.
        QStringList lines;
        for (const WalkEntry &entry : walk.entries)
            lines << QStringLiteral("%1:%2").arg(entry.depth).arg(
                         QDir(folder).relativeFilePath(entry.path));
        return lines;
    }

    // Made fresh in each init and removed when it is replaced.
    std::unique_ptr<QTemporaryDir> m_dir;
    LocalFileSystem m_fs;
    // Filled by the constructor, so it is already set when _data functions build expected modes.
    int m_umask = 0;
};

// Uses a QCoreApplication without a GUI. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(LocalFileSystemTest)
#include "tst_local_file_system.moc"
