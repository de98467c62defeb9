#include "core/errors.h"
#include "support/coro_test.h"
#include "support/memory_file_system.h"

#include <QTest>

#include <functional>

using namespace quorrel::core;
using quorrel::test::MemoryFileSystem;
using quorrel::test::runTask;

using Operation = std::function<void(MemoryFileSystem &)>;

// Operation is a column type of emptyPathsAreRejectedEverywhere_data, so it has to be a declared
// metatype. FileKind and WalkEnd are declared alongside it.
Q_DECLARE_METATYPE(quorrel::core::FileKind)
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(quorrel::core::WalkEnd)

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
        // A .. above the root is ignored, so the path stays at the drive root.
        QTest::newRow("dot dot above the root stays at the root") << R"(C:\..\..\Windows)"
                                                                   << R"(C:\Windows)";
        QTest::newRow("drive root") << R"(C:\)" << R"(C:\)";
        QTest::newRow("drive root with slash") << "d:/" << R"(D:\)";
        QTest::newRow("root after dot dot") << R"(C:\Users\..)" << R"(C:\)";
        QTest::newRow("share") << R"(\\Server\Share\Dir)" << R"(\\Server\Share\Dir)";
        // A share root is made of the two leading names, and .. works only below it.
        QTest::newRow("share with slashes and dot dot") << "//server/share/a/../b"
                                                        << R"(\\server\share\b)";
        QTest::newRow("share root") << R"(\\server\share\)" << R"(\\server\share\)";
        QTest::newRow("name with spaces and dots") << R"(C:\Program Files\a.b.c)"
                                                   << R"(C:\Program Files\a.b.c)";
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
        // Rejected paths throw from the static normalized and also from an instance's kind and
        // writeFileAtomically, so instance methods check paths the same way.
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
        // The first four rows name the Notes file. The folders along the way need not exist: Other
        // in the detour row is never created, because normalisation is lexical.
        QTest::newRow("as created") << R"(C:\Users\Dev\Notes.TXT)";
        QTest::newRow("lower case") << R"(c:\users\dev\notes.txt)";
        QTest::newRow("upper case, slashes") << "C:/USERS/DEV/NOTES.TXT";
        QTest::newRow("detour") << R"(C:\Users\Other\..\.\DEV\\notes.Txt)";
        // Non-ASCII letters also match across case. Once the two .. steps apply, ÄRGER finds the
        // file created as Ärger.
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
        // The second write spells every name differently, yet it replaces the content of the same
        // file.
        fs.writeFileAtomically(R"(c:\USERS\dev\New.json)", "1");
        fs.writeFileAtomically(R"(C:\users\DEV\NEW.JSON)", "2");
        // createFolders on an existing folder spelled in another case changes nothing and does not
        // throw.
        fs.createFolders(R"(C:\USERS)");
        // Listings show the first spelling of each name: Users, Dev and New.json.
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
        // Only direct children are listed, sorted regardless of case, so A.txt comes before b.txt.
        // C:\Folder b is a sibling, not a child, even though its name starts the same way.
        QCOMPARE(fs.list(R"(C:\Folder)"), (QStringList{"A.txt", "b.txt", "c"}));
        // Listing a file or a missing path gives an empty list, not an error.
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
        // addFile creates a share root and its folders on the way. Share and folder names match
        // regardless of case as well.
        fs.addFile(R"(\\wsl.localhost\Ubuntu\home\dev\.bashrc)", "rc");
        QCOMPARE(fs.readFile("//WSL.localhost/ubuntu/home/dev/.bashrc"), QByteArray("rc"));
        QCOMPARE(fs.list(R"(\\wsl.localhost\Ubuntu\)"), QStringList{"home"});
        // A root can be neither removed nor written as a file.
        QVERIFY_THROWS_EXCEPTION(Error, fs.remove(R"(C:\)"));
        QVERIFY_THROWS_EXCEPTION(Error, fs.writeFileAtomically(R"(C:\)", "x"));
    }

    void relativePathsFollowTheCurrentFolder_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("absolute");
        // clang-format off
        QTest::newRow("relative") << R"(C:\Users)" << R"(Dev\x)" << R"(C:\Users\Dev\x)";
        QTest::newRow("dot relative") << R"(C:\Users)" << R"(.\Dev)" << R"(C:\Users\Dev)";
        QTest::newRow("dot dot") << R"(C:\Users\dev)" << R"(..\Shared)" << R"(C:\Users\Shared)";
        QTest::newRow("drive relative on the current drive") << R"(C:\Users)" << "c:Dev"
                                                             << R"(C:\Users\Dev)";
        // There is only one current folder, so a drive-relative path on another drive starts at
        // that drive's root.
        QTest::newRow("drive relative on another drive") << R"(C:\Users)" << "D:Dev" << R"(D:\Dev)";
        // A bare letter for the current drive names the current folder.
        QTest::newRow("bare drive") << R"(C:\Users)" << "C:" << R"(C:\Users)";
        // A rooted path without a drive takes the drive, or the share, of the current folder.
        QTest::newRow("rooted without drive") << R"(C:\Users)" << R"(\Windows)" << R"(C:\Windows)";
        QTest::newRow("rooted on a share") << R"(\\server\share\a)" << R"(\b)"
                                           << R"(\\server\share\b)";
        QTest::newRow("dot dot stays on the share") << R"(\\server\share\a)" << R"(..\..\x)"
                                                    << R"(\\server\share\x)";
        // clang-format on
    }
    void relativePathsFollowTheCurrentFolder()
    {
        QFETCH(QString, current);
        QFETCH(QString, path);
        QFETCH(QString, absolute);
        MemoryFileSystem fs;
        fs.addFolder(current);
        fs.addFolder("D:\\");
        fs.setCurrentFolder(current);
        QCOMPARE(fs.absolutePath(path), absolute);
        QVERIFY_THROWS_EXCEPTION(Error, MemoryFileSystem::normalized(path)); // has no current folder
        // Instance operations accept the relative path directly. createFolders makes the folder,
        // and list and exists later reach it through the same spelling.
        fs.createFolders(path);
        QCOMPARE(fs.kind(absolute), FileKind::Directory);
        fs.writeFileAtomically(absolute + "\\file.txt", "through");
        QCOMPARE(fs.list(path), QStringList{"file.txt"});
        QVERIFY(fs.exists(path));
    }

    void theCurrentFolderMustExist()
    {
        MemoryFileSystem fs;
        // A new file system starts at C:\.
        QCOMPARE(fs.currentFolder(), R"(C:\)");
        QVERIFY_THROWS_EXCEPTION(Error, fs.setCurrentFolder(R"(C:\Missing)"));
        fs.addFile(R"(C:\file.txt)");
        // Only an existing folder can become current; a missing path or a file throws.
        QVERIFY_THROWS_EXCEPTION(Error, fs.setCurrentFolder(R"(C:\file.txt)"));
        fs.addFolder(R"(C:\Work)");
        // A relative path resolves against the old current folder, and the stored value takes the
        // folder's own spelling.
        fs.setCurrentFolder("work");
        QCOMPARE(fs.currentFolder(), R"(C:\Work)");
    }

    void emptyPathsAreRejectedEverywhere_data()
    {
        QTest::addColumn<Operation>("operation");
        const QString empty;
        // Each row wraps one call with an empty path. The test runs it against a file system that
        // holds C:\file.txt.
        QTest::newRow("exists") << Operation([=](MemoryFileSystem &fs) { fs.exists(empty); });
        QTest::newRow("kind") << Operation([=](MemoryFileSystem &fs) { fs.kind(empty); });
        QTest::newRow("list") << Operation([=](MemoryFileSystem &fs) { fs.list(empty); });
        QTest::newRow("read") << Operation([=](MemoryFileSystem &fs) { fs.readFile(empty); });
        QTest::newRow("write") << Operation(
            [=](MemoryFileSystem &fs) { fs.writeFileAtomically(empty, "x"); });
        QTest::newRow("create folders")
            << Operation([=](MemoryFileSystem &fs) { fs.createFolders(empty); });
        QTest::newRow("remove") << Operation([=](MemoryFileSystem &fs) { fs.remove(empty); });
        QTest::newRow("link path") << Operation(
            [=](MemoryFileSystem &fs) { fs.createSymbolicLink(R"(C:\Users)", empty); });
        // A link keeps no current folder to read "C:Users" against.
        QTest::newRow("drive-relative link target") << Operation(
            [=](MemoryFileSystem &fs) { fs.createSymbolicLink("C:Users", R"(C:\link)"); });
        QTest::newRow("link target")
            << Operation([=](MemoryFileSystem &fs) { fs.linkTarget(empty); });
        QTest::newRow("copy") << Operation(
            [=](MemoryFileSystem &fs) { fs.copyFile(R"(C:\file.txt)", empty); });
        QTest::newRow("hard link") << Operation(
            [=](MemoryFileSystem &fs) { fs.createHardLink(R"(C:\file.txt)", empty); });
        QTest::newRow("remove if empty")
            << Operation([=](MemoryFileSystem &fs) { fs.removeIfEmpty(empty); });
    }
    void emptyPathsAreRejectedEverywhere()
    {
        QFETCH(Operation, operation);
        MemoryFileSystem fs;
        fs.addFile(R"(C:\file.txt)", "f");
        QVERIFY_THROWS_EXCEPTION(Error, operation(fs));
        QCOMPARE(fs.writeCount(), 0);
        QCOMPARE(fs.list(R"(C:\)"), QStringList{"file.txt"});
    }

    void listingAndReadingFaults()
    {
        MemoryFileSystem fs;
        fs.addFile(R"(C:\Packages\Locked\inner.exe)", "x");
        fs.addFile(R"(C:\Packages\Open\tool.exe)", "tool");
        fs.addFile(R"(C:\Packages\Open\secret.txt)", "s");
        fs.createJunction(R"(C:\Packages\Locked)", R"(C:\Alias)");
        // failListing accepts the path in any case and marks that folder.
        fs.failListing(R"(c:\packages\locked)");
        fs.failReading(R"(C:\Packages\Open\secret.txt)");
        try {
            fs.list(R"(C:\Packages\Locked)");
            QFAIL("a failing folder was listed");
        } catch (const Error &error) {
            // The error message names the folder that could not be listed.
            QVERIFY2(error.message().contains(R"(C:\Packages\Locked)"), qPrintable(error.message()));
        }
        QVERIFY_THROWS_EXCEPTION(Error, fs.list(R"(C:\Alias)")); // the same folder
        // A walk over the parent fails too, because it has to list the failing folder.
        QVERIFY_THROWS_EXCEPTION(Error, runTask(fs.walk(R"(C:\Packages)", {})));
        QVERIFY_THROWS_EXCEPTION(Error, fs.readFile(R"(C:\Packages\Open\secret.txt)"));
        // copyFile reads its source, so a failing read makes the copy fail.
        QVERIFY_THROWS_EXCEPTION(Error, fs.copyFile(R"(C:\Packages\Open\secret.txt)", R"(C:\s)"));
        // Only listing and reading fail: the rest of the file system answers as before.
        QCOMPARE(fs.kind(R"(C:\Packages\Locked\inner.exe)"), FileKind::File);
        QCOMPARE(fs.list(R"(C:\Packages)"), (QStringList{"Locked", "Open"}));
        QCOMPARE(fs.list(R"(C:\Packages\Open)"), (QStringList{"secret.txt", "tool.exe"}));
        QCOMPARE(fs.readFile(R"(C:\Packages\Open\tool.exe)"), QByteArray("tool"));
    }

    void hardLinksShareTheContentUntilReplaced()
    {
        MemoryFileSystem fs;
        fs.addFile(R"(C:\Data\real.json)", "old");
        fs.addFolder(R"(C:\Other)");
        // A hard link is a second name for the same content.
        fs.createHardLink(R"(C:\Data\real.json)", R"(C:\Other\second.json)");
        QCOMPARE(fs.kind(R"(C:\Other\second.json)"), FileKind::File);
        QCOMPARE(fs.readFile(R"(C:\Other\second.json)"), QByteArray("old"));
        // writeFileAtomically replaces the file under one name only, so the other name keeps the
        // old content.
        fs.writeFileAtomically(R"(C:\Other\second.json)", "new");
        QCOMPARE(fs.readFile(R"(C:\Data\real.json)"), QByteArray("old"));
        // Removing the first name leaves the second one with its own content.
        fs.remove(R"(C:\Data\real.json)");
        QCOMPARE(fs.readFile(R"(C:\Other\second.json)"), QByteArray("new"));

        fs.addFolder("D:\\");
        // Hard links are refused across drives, to a folder, from a missing file and into a
        // missing folder.
        QVERIFY_THROWS_EXCEPTION(Error, fs.createHardLink(R"(C:\Other\second.json)", R"(D:\x)"));
        QVERIFY_THROWS_EXCEPTION(Error, fs.createHardLink(R"(C:\Other)", R"(C:\folder-link)"));
        QVERIFY_THROWS_EXCEPTION(Error, fs.createHardLink(R"(C:\missing)", R"(C:\x)"));
        QVERIFY_THROWS_EXCEPTION(Error,
                                 fs.createHardLink(R"(C:\Other\second.json)", R"(C:\Nowhere\x)"));
    }

    void junctionsNeedAFolder()
    {
        MemoryFileSystem fs;
        fs.addFile(R"(C:\Work\project\readme.md)", "r");
        // A relative junction target resolves against the folder of the junction, not against the
        // current folder C:\, which gives C:\Work\project.
        fs.createJunction(R"(project)", R"(C:\Work\alias)");
        // The junction itself reports Link, while paths below it reach the target's files
        // regardless of case.
        QCOMPARE(fs.kind(R"(C:\Work\alias)"), FileKind::Link);
        QCOMPARE(fs.linkTarget(R"(C:\Work\alias)"), R"(C:\Work\project)");
        QCOMPARE(fs.readFile(R"(C:\Work\ALIAS\readme.md)"), QByteArray("r"));
        // A junction needs an existing folder as its target, whereas a symbolic link may dangle. A
        // file or a missing path throws, and no entry is left behind.
        QVERIFY_THROWS_EXCEPTION(Error, fs.createJunction(R"(C:\Work\project\readme.md)",
                                                          R"(C:\Work\j1)"));
        QVERIFY_THROWS_EXCEPTION(Error, fs.createJunction(R"(C:\Gone)", R"(C:\Work\j2)"));
        QCOMPARE(fs.list(R"(C:\Work)"), (QStringList{"alias", "project"}));
    }

    void copyFileCountsAsAWrite()
    {
        MemoryFileSystem fs;
        fs.addFile(R"(C:\src\a.txt)", "a");
        fs.createSymbolicLink(R"(C:\src\a.txt)", R"(C:\link.txt)");
        // Copying through a symbolic link copies the target's content. Missing destination folders
        // such as dst\deep are created.
        fs.copyFile(R"(C:\link.txt)", R"(C:\dst\deep\a.txt)");
        QCOMPARE(fs.kind(R"(C:\dst\deep\a.txt)"), FileKind::File);
        QCOMPARE(fs.readFile(R"(C:\dst\deep\a.txt)"), QByteArray("a"));
        // The whole copy counts as one write.
        QCOMPARE(fs.writeCount(), 1);
        fs.addFile(R"(C:\src\b.txt)", "b");
        fs.failNextWrite();
        // The failed copy leaves the earlier destination file in place and is not counted.
        QVERIFY_THROWS_EXCEPTION(Error, fs.copyFile(R"(C:\src\b.txt)", R"(C:\dst\deep\a.txt)"));
        QCOMPARE(fs.readFile(R"(C:\dst\deep\a.txt)"), QByteArray("a"));
        // Copying a folder or copying onto a missing drive throws as well, and neither failure is
        // counted, so the count stays at 1.
        QVERIFY_THROWS_EXCEPTION(Error, fs.copyFile(R"(C:\src)", R"(C:\dst\x)"));
        QVERIFY_THROWS_EXCEPTION(Error, fs.copyFile(R"(C:\src\b.txt)", R"(D:\x)"));
        QCOMPARE(fs.writeCount(), 1);
    }

    void removeIfEmpty_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("expected"); // 1 removed, 0 kept, -1 throws
        QTest::newRow("empty folder") << R"(C:\Empty)" << 1;
        QTest::newRow("folder with a file") << R"(C:\Full)" << 0;
        // C:\Holder contains only a junction, and that is enough to keep it.
        QTest::newRow("folder with a link") << R"(C:\Holder)" << 0;
        // A missing folder is neither removed nor treated as an error.
        QTest::newRow("missing") << R"(C:\Nothing)" << 0;
        QTest::newRow("file") << R"(C:\Full\f.txt)" << -1;
        // removeIfEmpty refuses a link even when its target is empty, as it refuses a file and a
        // drive root.
        QTest::newRow("link to an empty folder") << R"(C:\Holder\link)" << -1;
        QTest::newRow("drive root") << R"(D:\)" << -1;
    }
    void removeIfEmpty()
    {
        QFETCH(QString, path);
        QFETCH(int, expected);
        MemoryFileSystem fs;
        fs.addFolder(R"(C:\Empty)");
        fs.addFile(R"(C:\Full\f.txt)");
        fs.addFolder(R"(C:\Holder)");
        fs.createJunction(R"(C:\Empty)", R"(C:\Holder\link)");
        fs.addFolder("D:\\");
        // Recording the kind before the call lets a throwing row check that nothing changed.
        const FileKind before = fs.kind(path);
        if (expected < 0) {
            QVERIFY_THROWS_EXCEPTION(Error, fs.removeIfEmpty(path));
            QCOMPARE(fs.kind(path), before);
            return;
        }
        // The return value says whether the folder was removed.
        QCOMPARE(fs.removeIfEmpty(path), expected == 1);
        QCOMPARE(fs.kind(path), expected == 1 ? FileKind::Missing : before);
    }

    void temporaryFoldersAreNew()
    {
        MemoryFileSystem fs;
        fs.addFolder(R"(C:\Temp)");
        // The name update-000001 exists already, so the counter skips it.
        fs.addFolder(R"(C:\Temp\update-000001)"); // taken already
        const QString first = fs.createTemporaryFolder(R"(c:\temp)", "update-");
        const QString second = fs.createTemporaryFolder(R"(C:\Temp)", "update-");
        // A name is the prefix plus a six-digit counter. The parent takes its stored spelling even
        // when the call spells it c:\temp.
        QCOMPARE(first, R"(C:\Temp\update-000002)");
        QCOMPARE(second, R"(C:\Temp\update-000003)");
        QCOMPARE(fs.kind(second), FileKind::Directory);
        // The parent must exist, and the prefix may not contain a character that a name cannot
        // hold, such as |.
        QVERIFY_THROWS_EXCEPTION(Error, fs.createTemporaryFolder(R"(C:\Missing)", "x-"));
        QVERIFY_THROWS_EXCEPTION(Error, fs.createTemporaryFolder(R"(C:\Temp)", "a|b"));
    }

    void walkGoesDepthFirstWithinItsDepth_data()
    {
        QTest::addColumn<int>("maximumDepth");
        QTest::addColumn<QStringList>("expected");
        // Entries are written as depth:path, where depth 1 holds the direct children of the walked
        // folder. maximumDepth limits how deep the walk goes.
        QTest::newRow("the folder alone") << 1 << QStringList{R"(1:C:\Tree\a)", R"(1:C:\Tree\Top.txt)"};
        QTest::newRow("two levels") << 2
                                    << QStringList{R"(1:C:\Tree\a)", R"(2:C:\Tree\a\B)",
                                                   R"(2:C:\Tree\a\x.txt)", R"(1:C:\Tree\Top.txt)"};
        // A folder's whole subtree comes before its next sibling, and siblings follow list order,
        // which ignores case. So a comes before Top.txt, and B before x.txt.
        QTest::newRow("everything") << 32
                                    << QStringList{R"(1:C:\Tree\a)", R"(2:C:\Tree\a\B)",
                                                   R"(3:C:\Tree\a\B\y.txt)", R"(2:C:\Tree\a\x.txt)",
                                                   R"(1:C:\Tree\Top.txt)"};
    }
    void walkGoesDepthFirstWithinItsDepth()
    {
        QFETCH(int, maximumDepth);
        QFETCH(QStringList, expected);
        MemoryFileSystem fs;
        fs.addFile(R"(C:\Tree\Top.txt)");
        fs.addFile(R"(C:\Tree\a\x.txt)");
        fs.addFile(R"(C:\Tree\a\B\y.txt)");
        WalkOptions options;
        options.maximumDepth = maximumDepth;
        const FolderWalk walk = runTask(fs.walk(R"(c:\tree)", options));
        QCOMPARE(walk.end, WalkEnd::Complete);
        QStringList lines;
        for (const WalkEntry &entry : walk.entries)
            lines << QString::number(entry.depth) + ":" + entry.path;
        // The walked path's own spelling leads, the names keep their case.
        for (QString &line : expected)
            line.replace(R"(C:\Tree)", R"(c:\tree)");
        QCOMPARE(lines, expected);
    }

    void walkEndsLinkCycles()
    {
        MemoryFileSystem fs;
        fs.addFile(R"(C:\Root\a\file.exe)");
        // The tree holds a junction back to the root, a link to its own folder, two links pointing
        // at each other, and a junction that leads out of the tree.
        fs.createJunction(R"(C:\Root)", R"(C:\Root\a\up)");
        fs.createSymbolicLink(R"(C:\ROOT\A)", R"(C:\Root\a\same)");
        fs.createSymbolicLink(R"(C:\Root\a\l2)", R"(C:\Root\a\l1)");
        fs.createSymbolicLink(R"(C:\Root\a\l1)", R"(C:\Root\a\l2)");
        fs.addFile(R"(C:\Elsewhere\found.exe)");
        fs.createJunction(R"(C:\Elsewhere)", R"(C:\Root\a\z-out)");
        // Links are listed as entries, but the walk does not descend into up, same, l1 or l2. The
        // junction to C:\Elsewhere is followed, so found.exe is listed.
        const FolderWalk walk = runTask(fs.walk(R"(C:\Root)", {}));
        QCOMPARE(walk.end, WalkEnd::Complete);
        QStringList paths;
        for (const WalkEntry &entry : walk.entries)
            paths << entry.path;
        QCOMPARE(paths, (QStringList{R"(C:\Root\a)", R"(C:\Root\a\file.exe)", R"(C:\Root\a\l1)",
                                     R"(C:\Root\a\l2)", R"(C:\Root\a\same)", R"(C:\Root\a\up)",
                                     R"(C:\Root\a\z-out)", R"(C:\Root\a\z-out\found.exe)"}));
        // l1 is the third entry. Its chain loops back to itself, so its target kind is Missing.
        QCOMPARE(walk.entries.at(2).targetKind, FileKind::Missing);
    }

    void walkStopsAndCancels()
    {
        MemoryFileSystem fs;
        for (const char *name : {"a.txt", "b.exe", "c.txt", "d.exe"})
            fs.addFile(QString(R"(C:\Files\)") + name);
        WalkOptions options;
        // When stopAfter returns true, the walk ends after keeping that entry, so a.txt and b.exe
        // give two entries and Stopped.
        options.stopAfter = [](const WalkEntry &entry) { return entry.path.endsWith(".exe"); };
        FolderWalk walk = runTask(fs.walk(R"(C:\Files)", options));
        QCOMPARE(walk.end, WalkEnd::Stopped);
        QCOMPARE(walk.entries.size(), 2);

        WalkOptions cancelling;
        int seen = 0;
        // Cancelling inside the third callback keeps the third entry and ends the walk with
        // Cancelled instead of Complete.
        cancelling.stopAfter = [&seen, cancellation = cancelling.cancellation](const WalkEntry &) {
            if (++seen == 3)
                cancellation.cancel();
            return false;
        };
        walk = runTask(fs.walk(R"(C:\Files)", cancelling));
        QCOMPARE(walk.end, WalkEnd::Cancelled);
        QCOMPARE(walk.entries.size(), 3);

        // Walking a file is not an error: the walk completes with no entries.
        walk = runTask(fs.walk(R"(C:\Files\a.txt)", {}));
        QCOMPARE(walk.end, WalkEnd::Complete);
        QVERIFY(walk.entries.isEmpty());
    }

    void linksToFolders()
    {
        MemoryFileSystem fs;
        fs.addFile(R"(C:\Target\file.txt)", "through");
        // A symbolic link needs its parent folder to exist. Its target keeps the spelling it was
        // given, C:\target.
        QVERIFY_THROWS_EXCEPTION(Error,
                                 fs.createSymbolicLink(R"(C:\Target)", R"(C:\Projects\Link)"));
        fs.addFolder(R"(C:\Projects)");
        fs.createSymbolicLink(R"(C:\target)", R"(C:\Projects\Link)");
        QCOMPARE(fs.kind(R"(C:\Projects\Link)"), FileKind::Link);
        QCOMPARE(fs.linkTarget(R"(c:\projects\link)"), R"(C:\target)");
        // Paths through the link match regardless of case, and listing the link lists the target.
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
        // The target still holds its file and the folder written through the link.
        QCOMPARE(fs.list(R"(C:\Target)"), (QStringList{"file.txt", "new"}));
    }

    void linksToFiles()
    {
        MemoryFileSystem fs;
        fs.addFile(R"(C:\Data\real.json)", "old");
        fs.addFolder(R"(C:\Data\links)");
        // The relative target resolves against the link's folder, C:\Data\links, so .. lands in
        // C:\Data.
        fs.createSymbolicLink(R"(..\real.json)", R"(C:\Data\links\alias.json)");
        QCOMPARE(fs.linkTarget(R"(C:\Data\links\alias.json)"), R"(C:\Data\real.json)");
        QCOMPARE(fs.readFile(R"(C:\Data\links\alias.json)"), QByteArray("old"));
        // Writing through a file link changes the target and leaves the link in place. A hard link
        // behaves differently, because the write replaces it.
        fs.writeFileAtomically(R"(C:\Data\links\alias.json)", "new");
        QCOMPARE(fs.kind(R"(C:\Data\links\alias.json)"), FileKind::Link);
        QCOMPARE(fs.readFile(R"(C:\Data\real.json)"), QByteArray("new"));
        // Removing the link does not touch the target.
        fs.remove(R"(C:\Data\links\alias.json)");
        QCOMPARE(fs.readFile(R"(C:\Data\real.json)"), QByteArray("new"));
        // linkTarget of a path that is not a link gives an empty string.
        QCOMPARE(fs.linkTarget(R"(C:\Data\real.json)"), QString());
    }

    void danglingAndLoopingLinks()
    {
        MemoryFileSystem fs;
        fs.createSymbolicLink(R"(C:\Gone)", R"(C:\Dangling)");
        // A dangling link still reports Link, yet exists is false and reading through it throws.
        QCOMPARE(fs.kind(R"(C:\Dangling)"), FileKind::Link);
        QVERIFY(!fs.exists(R"(C:\Dangling)"));
        QVERIFY_THROWS_EXCEPTION(Error, fs.readFile(R"(C:\Dangling)"));
        // A link cannot be created where a name already exists, whatever the case.
        QVERIFY_THROWS_EXCEPTION(Error, fs.createSymbolicLink(R"(C:\Other)", R"(C:\dangling)"));

        fs.createSymbolicLink(R"(C:\B)", R"(C:\A)");
        fs.createSymbolicLink(R"(\A)", R"(C:\B)"); // from the root of the link's drive
        QCOMPARE(fs.linkTarget(R"(C:\B)"), R"(C:\A)");
        QCOMPARE(fs.kind(R"(C:\A)"), FileKind::Link);
        // A and B point at each other, so a path through them cannot resolve and reading throws.
        QVERIFY_THROWS_EXCEPTION(Error, fs.readFile(R"(C:\A\file.txt)"));
        // Removing A removes only that link. B stays even though its target is gone.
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
        // remove deletes a folder with its whole tree and accepts any case.
        fs.remove(R"(c:\WORK)");
        QCOMPARE(fs.kind(R"(C:\Work)"), FileKind::Missing);
        QCOMPARE(fs.kind(R"(C:\Work\a\b\c.txt)"), FileKind::Missing);
        // Names that merely start like Work are left untouched.
        QCOMPARE(fs.list(R"(C:\)"), (QStringList{"Work b", "Workshop.txt"}));
        fs.remove(R"(C:\Work\nothing)"); // missing is fine
    }

    void wrongKindsFail()
    {
        MemoryFileSystem fs;
        fs.addFile(R"(C:\file.txt)", "f");
        fs.addFolder(R"(C:\folder)");
        // These all throw: reading a folder or a missing file, writing over a folder, and writing
        // or creating folders below a file.
        QVERIFY_THROWS_EXCEPTION(Error, fs.readFile(R"(C:\folder)"));
        QVERIFY_THROWS_EXCEPTION(Error, fs.readFile(R"(C:\missing.txt)"));
        QVERIFY_THROWS_EXCEPTION(Error, fs.writeFileAtomically(R"(C:\folder)", "x"));
        QVERIFY_THROWS_EXCEPTION(Error, fs.writeFileAtomically(R"(C:\file.txt\below)", "x"));
        QVERIFY_THROWS_EXCEPTION(Error, fs.createFolders(R"(C:\file.txt\sub)"));
        QCOMPARE(fs.readFile(R"(C:\file.txt)"), QByteArray("f"));
        // The file itself is unchanged, and a path below a file reports Missing instead of
        // throwing.
        QCOMPARE(fs.kind(R"(C:\file.txt\below)"), FileKind::Missing);
    }

    void failingAndCountedWrites()
    {
        MemoryFileSystem fs;
        fs.addFile(R"(C:\prefs.json)", "old");
        QCOMPARE(fs.writeCount(), 0);
        // failNextWrite makes only the next write fail; the writes after it succeed.
        fs.failNextWrite();
        try {
            fs.writeFileAtomically(R"(C:\prefs.json)", "new");
            QFAIL("the write did not fail");
        } catch (const Error &error) {
            // The error message names the file that could not be written.
            QVERIFY2(error.message().contains(R"(C:\prefs.json)"), qPrintable(error.message()));
        }
        // The failed write keeps the old content and is not counted.
        QCOMPARE(fs.readFile(R"(C:\prefs.json)"), QByteArray("old"));
        QCOMPARE(fs.writeCount(), 0);
        fs.writeFileAtomically(R"(C:\prefs.json)", "new");
        // The access mode is stored per file, and a file written without one gets Default.
        fs.writeFileAtomically(R"(C:\token.json)", "secret", FileAccess::OwnerOnly);
        QCOMPARE(fs.readFile(R"(C:\prefs.json)"), QByteArray("new"));
        QCOMPARE(fs.writeCount(), 2);
        QCOMPARE(fs.fileAccess(R"(C:\token.json)"), FileAccess::OwnerOnly);
        QCOMPARE(fs.fileAccess(R"(C:\prefs.json)"), FileAccess::Default);
        // fileAccess of a missing file returns an empty value.
        QVERIFY(!fs.fileAccess(R"(C:\missing.json)"));
    }
};

QTEST_GUILESS_MAIN(MemoryFileSystemTest)
#include "tst_memory_file_system.moc"
