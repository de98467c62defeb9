#include "core/errors.h"
#include "core/platform/file_system.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace quorrel::core;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(quorrel::core::FileKind)
Q_DECLARE_METATYPE(quorrel::core::FileAccess)

namespace {

void writeRaw(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    file.write(content);
}

QByteArray readRaw(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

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
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};

} // namespace

class LocalFileSystemTest : public QObject
{
    Q_OBJECT

public:
    LocalFileSystemTest()
    {
        m_umask = int(::umask(0));
        ::umask(mode_t(m_umask));
    }

private slots:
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

    void kindDoesNotFollowLinks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<FileKind>("kind");
        QTest::addColumn<bool>("exists");
        QTest::newRow("file") << "file.txt" << FileKind::File << true;
        QTest::newRow("folder") << "folder" << FileKind::Directory << true;
        QTest::newRow("missing") << "nothing" << FileKind::Missing << false;
        QTest::newRow("below a file") << "file.txt/x" << FileKind::Missing << false;
        QTest::newRow("link to a file") << "link-to-file" << FileKind::Link << true;
        QTest::newRow("link to a folder") << "link-to-folder" << FileKind::Link << true;
        QTest::newRow("dangling link") << "dangling-link" << FileKind::Link << false;
        QTest::newRow("file through a linked folder")
            << "link-to-folder/inner/deep.txt" << FileKind::File << true;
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
        QCOMPARE(m_fs.list(path(QStringLiteral("file.txt"))), QStringList());
        QCOMPARE(m_fs.list(path(QStringLiteral("nothing"))), QStringList());
    }

    void readFile()
    {
        QCOMPARE(m_fs.readFile(path(QStringLiteral("link-to-file"))), QByteArray("content"));
        try {
            m_fs.readFile(path(QStringLiteral("nothing")));
            QFAIL("reading a missing file did not throw");
        } catch (const Error &error) {
            QVERIFY2(error.message().contains(path(QStringLiteral("nothing"))),
                     qPrintable(error.message()));
        }
        QVERIFY_THROWS_EXCEPTION(Error, m_fs.readFile(path(QStringLiteral("folder"))));
    }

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

    void atomicWriteThroughLinkKeepsLink()
    {
        m_fs.writeFileAtomically(path(QStringLiteral("link-to-file")), "replaced");
        QCOMPARE(m_fs.kind(path(QStringLiteral("link-to-file"))), FileKind::Link);
        QCOMPARE(readRaw(path(QStringLiteral("file.txt"))), QByteArray("replaced"));
    }

    void atomicWriteSetsAccess_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<FileAccess>("access");
        QTest::addColumn<int>("mode");
        QTest::newRow("new file, owner only") << false << FileAccess::OwnerOnly << 0600;
        QTest::newRow("readable file becomes owner only") << true << FileAccess::OwnerOnly << 0600;
        QTest::newRow("new file, default") << false << FileAccess::Default << (0666 & ~m_umask);
    }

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
        const int before = modeOf(folder);
        try {
            m_fs.ensureOwnerOnlyFolder(folder);
            QVERIFY(accepted);
        } catch (const Error &error) {
            QVERIFY2(!accepted, qPrintable(error.message()));
            QVERIFY(error.message().contains(QDir::toNativeSeparators(folder)));
            QCOMPARE(modeOf(folder), before); // left as it was
            return;
        }
        QCOMPARE(m_fs.kind(folder), FileKind::Directory);
        QCOMPARE(QString::number(modeOf(folder), 8),
                 QString::number(mode >= 0 ? mode : 0700 & ~m_umask, 8));
        // A second call accepts what the first one made.
        m_fs.ensureOwnerOnlyFolder(folder);
    }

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

    void writeOverFolderFails()
    {
        QVERIFY_THROWS_EXCEPTION(Error,
                                 m_fs.writeFileAtomically(path(QStringLiteral("folder")), "x"));
        QCOMPARE(m_fs.kind(path(QStringLiteral("folder/inner/deep.txt"))), FileKind::File);
    }

    void createFolders()
    {
        m_fs.createFolders(path(QStringLiteral("a/b/c")));
        QCOMPARE(m_fs.kind(path(QStringLiteral("a/b/c"))), FileKind::Directory);
        m_fs.createFolders(path(QStringLiteral("a/b/c"))); // existing is fine
        QVERIFY_THROWS_EXCEPTION(Error, m_fs.createFolders(path(QStringLiteral("file.txt/sub"))));
    }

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

    void removeLinkKeepsTarget()
    {
        QFETCH(QString, link);
        QFETCH(QString, target);
        m_fs.remove(path(link));
        QCOMPARE(m_fs.kind(path(link)), FileKind::Missing);
        QCOMPARE(m_fs.kind(path(target)), FileKind::File);
    }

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
        QCOMPARE(m_fs.readFile(path(QStringLiteral("folder/inner/deep.txt"))), QByteArray("deep"));
    }

    void removeFileAndMissing()
    {
        m_fs.remove(path(QStringLiteral("file.txt")));
        QCOMPARE(m_fs.kind(path(QStringLiteral("file.txt"))), FileKind::Missing);
        m_fs.remove(path(QStringLiteral("nothing/at/all")));
        // The link to the removed file is left dangling, not removed.
        QCOMPARE(m_fs.kind(path(QStringLiteral("link-to-file"))), FileKind::Link);
    }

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

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }

    std::unique_ptr<QTemporaryDir> m_dir;
    LocalFileSystem m_fs;
    int m_umask = 0;
};

QTEST_GUILESS_MAIN(LocalFileSystemTest)
#include "tst_local_file_system.moc"
