#include "core/errors.h"
#include "support/memory_file_system.h"

#include <QTest>

#include <functional>

using namespace quorrel::core;
using quorrel::test::MemoryFileSystem;

using Operation = std::function<void(MemoryFileSystem &)>;

Q_DECLARE_METATYPE(quorrel::core::FileKind)
Q_DECLARE_METATYPE(Operation)

class MemoryFileSystemTest : public QObject
{
    Q_OBJECT

private slots:
    void normalisesWindowsPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("normalised"); // empty: the path is rejected
        // clang-format off
        QTest::newRow("plain") << R"(C:\Users\Dev)" << R"(C:\Users\Dev)";
        QTest::newRow("forward slashes") << "c:/Users/Dev/" << R"(C:\Users\Dev)";
        QTest::newRow("repeated separators") << R"(C:\\Users//\Dev\\)" << R"(C:\Users\Dev)";
        QTest::newRow("dot") << R"(C:\Users\.\Dev\.)" << R"(C:\Users\Dev)";
        QTest::newRow("dot dot") << R"(C:\Users\Other\..\Dev)" << R"(C:\Users\Dev)";
        QTest::newRow("dot dot above the root stays at the root") << R"(C:\..\..\Windows)"
                                                                   << R"(C:\Windows)";
        QTest::newRow("drive root") << R"(C:\)" << R"(C:\)";
        QTest::newRow("drive root with slash") << "d:/" << R"(D:\)";
        QTest::newRow("root after dot dot") << R"(C:\Users\..)" << R"(C:\)";
        QTest::newRow("share") << R"(\\Server\Share\Dir)" << R"(\\Server\Share\Dir)";
        QTest::newRow("share with slashes and dot dot") << "//server/share/a/../b"
                                                        << R"(\\server\share\b)";
        QTest::newRow("share root") << R"(\\server\share\)" << R"(\\server\share\)";
        QTest::newRow("name with spaces and dots") << R"(C:\Program Files\a.b.c)"
                                                   << R"(C:\Program Files\a.b.c)";
        QTest::newRow("relative") << R"(Users\Dev)" << QString();
        QTest::newRow("dot relative") << R"(.\Dev)" << QString();
        QTest::newRow("drive relative") << "C:foo" << QString();
        QTest::newRow("bare drive") << "C:" << QString();
        QTest::newRow("rooted without drive") << R"(\Windows)" << QString();
        QTest::newRow("empty") << "" << QString();
        QTest::newRow("colon in a name") << R"(C:\a:stream)" << QString();
        QTest::newRow("wildcard in a name") << R"(C:\*.txt)" << QString();
        QTest::newRow("server without share") << R"(\\server)" << QString();
        QTest::newRow("device path") << R"(\\?\C:\Windows)" << QString();
        // clang-format on
    }

    void normalisesWindowsPaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, normalised);
        if (normalised.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(Error, MemoryFileSystem::normalized(path));
            MemoryFileSystem fs;
            QVERIFY_THROWS_EXCEPTION(Error, fs.kind(path));
            QVERIFY_THROWS_EXCEPTION(Error, fs.writeFileAtomically(path, "x"));
        } else {
            QCOMPARE(MemoryFileSystem::normalized(path), normalised);
        }
    }

    void namesIgnoreCase_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("as created") << R"(C:\Users\Dev\Notes.TXT)";
        QTest::newRow("lower case") << R"(c:\users\dev\notes.txt)";
        QTest::newRow("upper case, slashes") << "C:/USERS/DEV/NOTES.TXT";
        QTest::newRow("detour") << R"(C:\Users\Other\..\.\DEV\\notes.Txt)";
        QTest::newRow("non-ASCII letters") << R"(C:\USERS\DEV\..\..\Grüße\ÄRGER.txt)";
    }

    void namesIgnoreCase()
    {
        QFETCH(QString, path);
        MemoryFileSystem fs;
        fs.addFile(R"(C:\Users\Dev\Notes.TXT)", "notes");
        fs.addFile(R"(C:\Grüße\Ärger.txt)", "notes");
        QVERIFY(fs.exists(path));
        QCOMPARE(fs.kind(path), FileKind::File);
        QCOMPARE(fs.readFile(path), QByteArray("notes"));
    }

    void namesKeepTheirFirstCase()
    {
        MemoryFileSystem fs;
        fs.addFolder(R"(C:\Users\Dev)");
        fs.writeFileAtomically(R"(c:\USERS\dev\New.json)", "1");
        fs.writeFileAtomically(R"(C:\users\DEV\NEW.JSON)", "2");
        fs.createFolders(R"(C:\USERS)");
        QCOMPARE(fs.list(R"(C:\)"), QStringList{"Users"});
        QCOMPARE(fs.list(R"(c:\users)"), QStringList{"Dev"});
        QCOMPARE(fs.list(R"(C:\Users\Dev)"), QStringList{"New.json"});
        QCOMPARE(fs.readFile(R"(C:\Users\Dev\New.json)"), QByteArray("2"));
    }

    void listIsSortedIgnoringCase()
    {
        MemoryFileSystem fs;
        fs.addFile(R"(C:\Folder\b.txt)");
        fs.addFile(R"(C:\Folder\A.txt)");
        fs.addFolder(R"(C:\Folder\c)");
        fs.addFile(R"(C:\Folder\c\below.txt)");
        fs.addFile(R"(C:\Folder b\not listed.txt)");
        QCOMPARE(fs.list(R"(C:\Folder)"), (QStringList{"A.txt", "b.txt", "c"}));
        QCOMPARE(fs.list(R"(C:\Folder\b.txt)"), QStringList());
        QCOMPARE(fs.list(R"(C:\Nothing)"), QStringList());
    }

    void drivesAndShares()
    {
        MemoryFileSystem fs;
        QCOMPARE(fs.kind(R"(C:\)"), FileKind::Directory);
        QCOMPARE(fs.kind(R"(D:\)"), FileKind::Missing);
        QVERIFY(!fs.exists(R"(D:\x)"));
        QVERIFY_THROWS_EXCEPTION(Error, fs.createFolders(R"(D:\Work)"));
        QVERIFY_THROWS_EXCEPTION(Error, fs.writeFileAtomically(R"(D:\Work\a.txt)", "a"));
        fs.addFolder("d:/");
        fs.createFolders(R"(D:\Work)");
        QCOMPARE(fs.kind(R"(d:\work)"), FileKind::Directory);
        fs.addFile(R"(\\wsl.localhost\Ubuntu\home\dev\.bashrc)", "rc");
        QCOMPARE(fs.readFile("//WSL.localhost/ubuntu/home/dev/.bashrc"), QByteArray("rc"));
        QCOMPARE(fs.list(R"(\\wsl.localhost\Ubuntu\)"), QStringList{"home"});
        QVERIFY_THROWS_EXCEPTION(Error, fs.remove(R"(C:\)"));
        QVERIFY_THROWS_EXCEPTION(Error, fs.writeFileAtomically(R"(C:\)", "x"));
    }

    void relativePathsAreRejectedEverywhere_data()
    {
        QTest::addColumn<Operation>("operation");
        const QString relative = QStringLiteral(R"(Users\Dev)");
        QTest::newRow("exists") << Operation([=](MemoryFileSystem &fs) { fs.exists(relative); });
        QTest::newRow("kind") << Operation([=](MemoryFileSystem &fs) { fs.kind(relative); });
        QTest::newRow("list") << Operation([=](MemoryFileSystem &fs) { fs.list(relative); });
        QTest::newRow("read") << Operation([=](MemoryFileSystem &fs) { fs.readFile(relative); });
        QTest::newRow("write") << Operation(
            [=](MemoryFileSystem &fs) { fs.writeFileAtomically(relative, "x"); });
        QTest::newRow("create folders")
            << Operation([=](MemoryFileSystem &fs) { fs.createFolders(relative); });
        QTest::newRow("remove") << Operation([=](MemoryFileSystem &fs) { fs.remove(relative); });
        QTest::newRow("link path") << Operation(
            [=](MemoryFileSystem &fs) { fs.createSymbolicLink(R"(C:\Users)", relative); });
        QTest::newRow("drive-relative link target") << Operation(
            [=](MemoryFileSystem &fs) { fs.createSymbolicLink("C:Users", R"(C:\link)"); });
        QTest::newRow("link target")
            << Operation([=](MemoryFileSystem &fs) { fs.linkTarget(relative); });
    }

    void relativePathsAreRejectedEverywhere()
    {
        QFETCH(Operation, operation);
        MemoryFileSystem fs;
        QVERIFY_THROWS_EXCEPTION(Error, operation(fs));
        QCOMPARE(fs.writeCount(), 0);
    }

    void linksToFolders()
    {
        MemoryFileSystem fs;
        fs.addFile(R"(C:\Target\file.txt)", "through");
        QVERIFY_THROWS_EXCEPTION(Error,
                                 fs.createSymbolicLink(R"(C:\Target)", R"(C:\Projects\Link)"));
        fs.addFolder(R"(C:\Projects)");
        fs.createSymbolicLink(R"(C:\target)", R"(C:\Projects\Link)");
        QCOMPARE(fs.kind(R"(C:\Projects\Link)"), FileKind::Link);
        QCOMPARE(fs.linkTarget(R"(c:\projects\link)"), R"(C:\target)");
        QCOMPARE(fs.kind(R"(C:\Projects\link\FILE.txt)"), FileKind::File);
        QCOMPARE(fs.readFile(R"(C:\Projects\Link\file.txt)"), QByteArray("through"));
        QCOMPARE(fs.list(R"(C:\Projects\Link)"), QStringList{"file.txt"});
        QCOMPARE(fs.list(R"(C:\Projects)"), QStringList{"Link"});

        // Files created through the link land in the target.
        fs.writeFileAtomically(R"(C:\Projects\Link\new\made.txt)", "made");
        QCOMPARE(fs.readFile(R"(C:\Target\new\made.txt)"), QByteArray("made"));

        // Removing the link, or a folder holding it, leaves the target whole.
        fs.remove(R"(C:\Projects)");
        QCOMPARE(fs.kind(R"(C:\Projects\Link)"), FileKind::Missing);
        QCOMPARE(fs.list(R"(C:\Target)"), (QStringList{"file.txt", "new"}));
    }

    void linksToFiles()
    {
        MemoryFileSystem fs;
        fs.addFile(R"(C:\Data\real.json)", "old");
        fs.addFolder(R"(C:\Data\links)");
        fs.createSymbolicLink(R"(..\real.json)", R"(C:\Data\links\alias.json)");
        QCOMPARE(fs.linkTarget(R"(C:\Data\links\alias.json)"), R"(C:\Data\real.json)");
        QCOMPARE(fs.readFile(R"(C:\Data\links\alias.json)"), QByteArray("old"));
        fs.writeFileAtomically(R"(C:\Data\links\alias.json)", "new");
        QCOMPARE(fs.kind(R"(C:\Data\links\alias.json)"), FileKind::Link);
        QCOMPARE(fs.readFile(R"(C:\Data\real.json)"), QByteArray("new"));
        fs.remove(R"(C:\Data\links\alias.json)");
        QCOMPARE(fs.readFile(R"(C:\Data\real.json)"), QByteArray("new"));
        QCOMPARE(fs.linkTarget(R"(C:\Data\real.json)"), QString());
    }

    void danglingAndLoopingLinks()
    {
        MemoryFileSystem fs;
        fs.createSymbolicLink(R"(C:\Gone)", R"(C:\Dangling)");
        QCOMPARE(fs.kind(R"(C:\Dangling)"), FileKind::Link);
        QVERIFY(!fs.exists(R"(C:\Dangling)"));
        QVERIFY_THROWS_EXCEPTION(Error, fs.readFile(R"(C:\Dangling)"));
        QVERIFY_THROWS_EXCEPTION(Error, fs.createSymbolicLink(R"(C:\Other)", R"(C:\dangling)"));

        fs.createSymbolicLink(R"(C:\B)", R"(C:\A)");
        fs.createSymbolicLink(R"(\A)", R"(C:\B)"); // from the root of the link's drive
        QCOMPARE(fs.linkTarget(R"(C:\B)"), R"(C:\A)");
        QCOMPARE(fs.kind(R"(C:\A)"), FileKind::Link);
        QVERIFY_THROWS_EXCEPTION(Error, fs.readFile(R"(C:\A\file.txt)"));
        fs.remove(R"(C:\A)");
        QCOMPARE(fs.kind(R"(C:\B)"), FileKind::Link);
    }

    void removeTakesTheWholeTreeOnly()
    {
        MemoryFileSystem fs;
        fs.addFile(R"(C:\Work\a\b\c.txt)");
        fs.addFile(R"(C:\Work\top.txt)");
        fs.addFile(R"(C:\Work b\sibling.txt)");
        fs.addFile(R"(C:\Workshop.txt)");
        fs.remove(R"(c:\WORK)");
        QCOMPARE(fs.kind(R"(C:\Work)"), FileKind::Missing);
        QCOMPARE(fs.kind(R"(C:\Work\a\b\c.txt)"), FileKind::Missing);
        QCOMPARE(fs.list(R"(C:\)"), (QStringList{"Work b", "Workshop.txt"}));
        fs.remove(R"(C:\Work\nothing)"); // missing is fine
    }

    void wrongKindsFail()
    {
        MemoryFileSystem fs;
        fs.addFile(R"(C:\file.txt)", "f");
        fs.addFolder(R"(C:\folder)");
        QVERIFY_THROWS_EXCEPTION(Error, fs.readFile(R"(C:\folder)"));
        QVERIFY_THROWS_EXCEPTION(Error, fs.readFile(R"(C:\missing.txt)"));
        QVERIFY_THROWS_EXCEPTION(Error, fs.writeFileAtomically(R"(C:\folder)", "x"));
        QVERIFY_THROWS_EXCEPTION(Error, fs.writeFileAtomically(R"(C:\file.txt\below)", "x"));
        QVERIFY_THROWS_EXCEPTION(Error, fs.createFolders(R"(C:\file.txt\sub)"));
        QCOMPARE(fs.readFile(R"(C:\file.txt)"), QByteArray("f"));
        QCOMPARE(fs.kind(R"(C:\file.txt\below)"), FileKind::Missing);
    }

    void failingAndCountedWrites()
    {
        MemoryFileSystem fs;
        fs.addFile(R"(C:\prefs.json)", "old");
        QCOMPARE(fs.writeCount(), 0);
        fs.failNextWrite();
        try {
            fs.writeFileAtomically(R"(C:\prefs.json)", "new");
            QFAIL("the write did not fail");
        } catch (const Error &error) {
            QVERIFY2(error.message().contains(R"(C:\prefs.json)"), qPrintable(error.message()));
        }
        QCOMPARE(fs.readFile(R"(C:\prefs.json)"), QByteArray("old"));
        QCOMPARE(fs.writeCount(), 0);
        fs.writeFileAtomically(R"(C:\prefs.json)", "new");
        fs.writeFileAtomically(R"(C:\token.json)", "secret", FileAccess::OwnerOnly);
        QCOMPARE(fs.readFile(R"(C:\prefs.json)"), QByteArray("new"));
        QCOMPARE(fs.writeCount(), 2);
        QCOMPARE(fs.fileAccess(R"(C:\token.json)"), FileAccess::OwnerOnly);
        QCOMPARE(fs.fileAccess(R"(C:\prefs.json)"), FileAccess::Default);
        QVERIFY(!fs.fileAccess(R"(C:\missing.json)"));
    }
};

QTEST_GUILESS_MAIN(MemoryFileSystemTest)
#include "tst_memory_file_system.moc"
