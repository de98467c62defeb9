/*
 * A Windows-style file system in memory. parse() turns a string into a Path (a root and a list of
 * names). key() case-folds the Path's text into the key of m_entries. resolve() walks a Path
 * prefix by prefix and swaps in a link's stored target whenever it meets a Link. Public operations
 * resolve, then find() the entry and act on it. Since keys are case-folded full paths in a sorted
 * map, a folder's descendants are exactly the keys that start with its key plus a separator, and
 * list(), remove() and removeIfEmpty() reach them with lowerBound().
 */
#include "support/memory_file_system.h"

#include "core/errors.h"

#include <algorithm>

namespace quorrel::test {

using core::Error;
using core::FileAccess;
using core::FileKind;

namespace {

// resolve() throws once a single path has passed through more links than this.
constexpr int maximumLinkHops = 63; // Windows gives up after 63 reparse points as well

const QChar separator = QLatin1Char('\\');

bool isDriveLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isForbiddenInName(QChar c)
{
    // Control characters below 0x20 and the seven listed ones; in parse() separators are already
    // split out before names reach this check.
    return c.unicode() < 0x20 || QStringView(u"<>:\"|?*").contains(c);
}

QString joined(const QString &folder, const QString &name)
{
    // Avoids a doubled separator after a root: joined("C:\", "x") gives "C:\x", and joined("C:\a",
    // "x") gives "C:\a\x".
    return folder.endsWith(separator) ? folder + name : folder + separator + name;
}

QString childPrefix(const QString &key)
{
    // The trailing separator keeps "c:\ab" from counting as a child of "c:\a"; root keys such as
    // "c:\" already end in one.
    return key.endsWith(separator) ? key : key + separator;
}

} // namespace

MemoryFileSystem::MemoryFileSystem()
{
    addFolder(QStringLiteral("C:\\"));
}

MemoryFileSystem::Path MemoryFileSystem::parse(const QString &original, const Path *current)
{
    QString path = original;
    path.replace(QLatin1Char('/'), separator);
    const auto notAbsolute = [&] {
        return Error(QStringLiteral("The path \"%1\" is not absolute.").arg(original));
    };
    if (path.isEmpty())
        throw Error(QStringLiteral("The path is empty."));

    Path result;
    qsizetype rest = 0;
    if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == QLatin1Char(':')) {
        // Capitalised so that "c:" and "C:" give the same root text, and so the same key.
        result.root = path[0].toUpper() + QStringLiteral(":");
        if (path.size() >= 3 && path[2] == separator) {
            rest = 3;
        } else {
            // "C:foo" goes on from the current folder when that is on C:, else from "C:\".
            if (!current)
                throw notAbsolute();
            // Otherwise result keeps the root alone, so the names go on from the drive's root:
            // "C:foo" with the current folder "D:\x" gives "C:\foo".
            if (current->root == result.root)
                result = *current;
            rest = 2;
        }
    } else if (path.startsWith(QStringLiteral("\\\\"))) {
        // "\\server\share"; device paths ("\\?\", "\\.\") are not modelled.
        const QStringList parts = path.mid(2).split(separator);
        const auto badName = [](const QString &name) {
            // Rejecting "?" and "." as server names turns "\\?\..." and "\\.\..." into errors.
            return name.isEmpty() || name == QStringLiteral("?") || name == QStringLiteral(".") ||
                   std::any_of(name.cbegin(), name.cend(), isForbiddenInName);
        };
        // "\\server" with no share, or an empty part as in "\\\x", fails here.
        if (parts.size() < 2 || badName(parts[0]) || badName(parts[1]))
            throw Error(QStringLiteral("The path \"%1\" names no share.").arg(original));
        result.root = QStringLiteral("\\\\") + parts[0] + separator + parts[1];
        // The offset lands just past the share name: for "\\srv\pub\a" it is 2+3+1+3 = 9, which
        // leaves "\a" for the names.
        rest = 2 + parts[0].size() + 1 + parts[1].size();
    } else if (!current) {
        throw notAbsolute();
    } else if (path.startsWith(separator)) {
        // Keeps only the root, dropping the current folder's names: "\x" with the current folder
        // C:\a\b gives C:\x.
        result.root = current->root; // from the root of the current folder
        rest = 1;
    } else {
        result = *current;
    }

    // SkipEmptyParts drops repeated and trailing separators, so "C:\a\\b\" gives the names a and
    // b.
    const QStringList names = path.mid(rest).split(separator, Qt::SkipEmptyParts);
    for (const QString &name : names) {
        if (name == QStringLiteral("."))
            continue;
        if (name == QStringLiteral("..")) {
            // ".." applies to every name gathered so far, including those taken from the current
            // folder: "..\x" from C:\a\b gives C:\a\x.
            if (!result.names.isEmpty())
                result.names.removeLast();
            continue;
        }
        // A ':' inside a name, as in "C:\a:b", is caught here because only the root may hold one.
        if (std::any_of(name.cbegin(), name.cend(), isForbiddenInName))
            throw Error(QStringLiteral("The path \"%1\" holds a character that names may not hold.")
                            .arg(original));
        result.names << name;
    }
    return result;
}

QString MemoryFileSystem::text(const Path &path, qsizetype depth)
{
    // depth counts names from the root. Depth 0 gives only the root, such as "C:\". The default of
    // -1 gives all names. first() requires that depth not exceed the number of names.
    const QStringList names = depth < 0 ? path.names : path.names.first(depth);
    return path.root + separator + names.join(separator);
}

QString MemoryFileSystem::key(const Path &path, qsizetype depth)
{
    // Case folding makes "C:\Users" and "c:\USERS" one key, while Entry::path keeps the case that
    // was given.
    return text(path, depth).toCaseFolded();
}

QString MemoryFileSystem::normalized(const QString &path)
{
    // With no current folder, parse() throws for every relative form.
    return text(parse(path));
}

QString MemoryFileSystem::absolutePath(const QString &path) const
{
    // Follows no links and needs nothing to exist; it only applies the parsing rules to the
    // current folder.
    return text(parse(path, &m_currentFolder));
}

void MemoryFileSystem::setCurrentFolder(const QString &folder)
{
    // Follows links, then stores the entry's own path, so the current folder is the link's target
    // with the target's case.
    const Path resolved = resolve(folder, true);
    const Entry *entry = find(resolved);
    if (!entry || entry->kind != FileKind::Directory)
        throw Error(QStringLiteral("The folder %1 does not exist.").arg(folder));
    m_currentFolder = parse(entry->path); // in the case it was created with
}

// Checks each prefix of the names in turn. When a prefix is a link, its absolute target plus the
// remaining names become the new path, and the walk starts over. For example, with C:\l linking to
// D:\t, C:\l\x becomes D:\t\x. With followLast false, a link in the last place is left as it is,
// so its own entry is found.
MemoryFileSystem::Path MemoryFileSystem::resolve(const QString &original, bool followLast) const
{
    Path path = parse(original, &m_currentFolder);
    int hops = 0;
    for (qsizetype depth = 1; depth <= path.names.size(); ++depth) {
        const auto it = m_entries.constFind(key(path, depth));
        if (it == m_entries.cend())
            break; // nothing below a missing name exists either
        const bool last = depth == path.names.size();
        if (it->kind != FileKind::Link || (last && !followLast))
            continue;
        // The count covers the whole call, so a loop of links throws instead of spinning forever.
        if (++hops > maximumLinkHops)
            throw Error(QStringLiteral("The path \"%1\" passes too many links.").arg(original));
        // No current folder is needed, because absoluteLinkTarget() stored the target in absolute
        // form.
        Path target = parse(it->target);
        target.names += path.names.mid(depth);
        path = std::move(target);
        // Reset to 0 so that the loop's ++depth starts the new path again at its first name.
        depth = 0;
    }
    return path;
}

const MemoryFileSystem::Entry *MemoryFileSystem::find(const Path &path) const
{
    const auto it = m_entries.constFind(key(path));
    return it == m_entries.cend() ? nullptr : &*it;
}

MemoryFileSystem::Entry *MemoryFileSystem::find(const Path &path)
{
    const auto it = m_entries.find(key(path));
    return it == m_entries.end() ? nullptr : &*it;
}

// Creates the root if allowed, then each missing folder along the names. Each new folder's path is
// joined onto its parent's stored path, so existing folders keep their case. Anything in the way
// that is not a folder, a link included, throws. Returns the deepest folder.
const MemoryFileSystem::Entry &MemoryFileSystem::makeFolders(const Path &folder, bool mayCreateRoot)
{
    const Path root{folder.root, {}};
    if (!find(root)) {
        if (!mayCreateRoot)
            throw Error(QStringLiteral("Could not create the folder %1: %2 does not exist.")
                            .arg(text(folder), text(root)));
        m_entries.insert(key(root), Entry::folder(text(root)));
    }
    const Entry *current = find(root);
    for (qsizetype depth = 1; depth <= folder.names.size(); ++depth) {
        const QString entryKey = key(folder, depth);
        auto it = m_entries.find(entryKey);
        if (it == m_entries.end())
            it = m_entries.insert(entryKey,
                                  Entry::folder(joined(current->path, folder.names[depth - 1])));
        else if (it->kind != FileKind::Directory)
            throw Error(QStringLiteral("Could not create the folder %1: %2 is no folder.")
                            .arg(text(folder), it->path));
        current = &*it;
    }
    return *current;
}

void MemoryFileSystem::store(const QString &path, const QByteArray &content, FileAccess access,
                             bool mayCreateRoot)
{
    // Follows a link in the last place, so writing through a link writes its target.
    const Path target = resolve(path, true);
    if (target.names.isEmpty())
        throw Error(QStringLiteral("Could not write the file %1: it is a root.").arg(path));
    auto data = std::make_shared<FileData>(FileData{content, access});
    if (Entry *existing = find(target)) {
        if (existing->kind != FileKind::File)
            throw Error(QStringLiteral("Could not write the file %1: it is no file.").arg(path));
        // A new file renamed over the old one: other hard links keep the old content.
        existing->data = std::move(data);
        return;
    }
    // Missing parent folders are created here, so a write into a missing folder succeeds; only a
    // missing drive or share throws when mayCreateRoot is false.
    Path folder = target;
    folder.names.removeLast();
    const QString folderPath = makeFolders(folder, mayCreateRoot).path;
    m_entries.insert(key(target), Entry{joined(folderPath, target.names.last()), FileKind::File,
                                        std::move(data), {}});
}

void MemoryFileSystem::addName(const QString &path, Entry entry, const QString &what)
{
    // Not following the last name means that a link already at the path, even a dangling one,
    // counts as existing.
    const Path name = resolve(path, false);
    if (name.names.isEmpty() || find(name))
        throw Error(QStringLiteral("Could not create the %1 %2: the path exists.").arg(what, path));
    Path folder = name;
    folder.names.removeLast();
    // Unlike store(), the parent must already be a folder; nothing is created on the way.
    const Entry *parent = find(folder);
    if (!parent || parent->kind != FileKind::Directory)
        throw Error(
            QStringLiteral("Could not create the %1 %2: its folder does not exist.").arg(what, path));
    entry.path = joined(parent->path, name.names.last());
    m_entries.insert(key(name), std::move(entry));
}

// Turns a link target into absolute form against the link's own folder, not the current folder: in
// C:\a, the target "..\b" gives "C:\a\..\b", which normalises to "C:\b".
QString MemoryFileSystem::absoluteLinkTarget(const QString &target, const Path &linkFolder) const
{
    QString absoluteTarget = target;
    absoluteTarget.replace(QLatin1Char('/'), separator);
    const bool driveAbsolute = absoluteTarget.size() >= 3 && isDriveLetter(absoluteTarget[0]) &&
                               absoluteTarget[1] == QLatin1Char(':') &&
                               absoluteTarget[2] == separator;
    if (!driveAbsolute && !absoluteTarget.startsWith(QStringLiteral("\\\\"))) {
        if (absoluteTarget.startsWith(separator))
            absoluteTarget = linkFolder.root + absoluteTarget; // from the root of the link's drive
        else if (absoluteTarget.size() < 2 || absoluteTarget[1] != QLatin1Char(':'))
            absoluteTarget = joined(text(linkFolder), absoluteTarget);
        // else drive-relative: a link keeps no current folder, so normalized() rejects it
    }
    return normalized(absoluteTarget);
}

FileKind MemoryFileSystem::followedKind(const QString &path) const
{
    try {
        const Entry *entry = find(resolve(path, true));
        return entry ? entry->kind : FileKind::Missing;
    } catch (const Error &) {
        // A loop of links leads nowhere, as on Windows; the walk needs no more than that.
        return FileKind::Missing;
    }
}

// Follows links, so a dangling link does not exist, while kind() reports it as Link.
bool MemoryFileSystem::exists(const QString &path) const
{
    return find(resolve(path, true)) != nullptr;
}

FileKind MemoryFileSystem::kind(const QString &path) const
{
    const Entry *entry = find(resolve(path, false));
    return entry ? entry->kind : FileKind::Missing;
}

QStringList MemoryFileSystem::list(const QString &folder) const
{
    const Path resolved = resolve(folder, true);
    const Entry *entry = find(resolved);
    if (!entry || entry->kind != FileKind::Directory)
        return {};
    // Checked after the existence test, so a missing folder or a non-folder still lists as empty
    // even when it is marked unlistable.
    if (m_unlistable.contains(key(resolved)))
        throw Error(
            QStringLiteral("Could not list the folder %1: access is denied (the test made it fail).")
                .arg(folder));
    const QString prefix = childPrefix(key(resolved));
    QStringList names;
    // In the sorted keys, the first candidate is at lowerBound(prefix), and the scan stops at the
    // first key outside the prefix. A rest that holds no separator is a direct child. Its name
    // comes from the stored path, so it keeps its case.
    for (auto it = m_entries.lowerBound(prefix);
         it != m_entries.cend() && it.key().startsWith(prefix); ++it) {
        const QStringView rest = QStringView(it.key()).mid(prefix.size());
        if (!rest.isEmpty() && !rest.contains(separator))
            names << it->path.section(separator, -1);
    }
    // Key order folds case and interleaves deeper entries with direct children, so the names are
    // sorted case-insensitively instead: "b" and "A" give "A", "b".
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

QCoro::Task<core::FolderWalk> MemoryFileSystem::walk(QString folder, core::WalkOptions options) const
{
    core::WalkAccess access;
    access.list = [this](const QString &path) { return list(path); };
    access.kind = [this](const QString &path) { return kind(path); };
    access.targetKind = [this](const QString &path) { return followedKind(path); };
    // The identity is the case-folded key of the followed path, so a link and the folder it
    // targets compare equal.
    access.identity = [this](const QString &path) { return key(resolve(path, true)); };
    access.join = [](const QString &path, const QString &name) { return joined(path, name); };
    co_return core::walkFolder(folder, options, access);
}

QByteArray MemoryFileSystem::readFile(const QString &path) const
{
    m_readPaths.append(path);
    const Path resolved = resolve(path, true);
    const Entry *entry = find(resolved);
    if (!entry)
        throw Error(QStringLiteral("Could not read the file %1: it does not exist.").arg(path));
    if (entry->kind != FileKind::File)
        throw Error(QStringLiteral("Could not read the file %1: it is no file.").arg(path));
    // Checked after the existence and kind checks, so a missing file still reports that it does
    // not exist.
    if (m_unreadable.contains(key(resolved)))
        throw Error(
            QStringLiteral("Could not read the file %1: access is denied (the test made it fail).")
                .arg(path));
    return entry->data->content;
}

void MemoryFileSystem::writeFileAtomically(const QString &path, const QByteArray &content,
                                           FileAccess access)
{
    // Parsed first, so a malformed path throws without using up one of the failures that
    // failNextWrite() set.
    parse(path, &m_currentFolder);
    if (m_failingWrites > 0) {
        --m_failingWrites;
        throw Error(
            QStringLiteral("Could not write the file %1: the test made it fail.").arg(path));
    }
    // The count rises only after store() succeeds.
    store(path, content, access, false);
    ++m_writeCount;
}

void MemoryFileSystem::createFolders(const QString &path)
{
    makeFolders(resolve(path, true), false);
}

void MemoryFileSystem::remove(const QString &path)
{
    // The last name is not followed, so removing a link removes the link itself and leaves its
    // target in place. A missing path returns quietly.
    const Path target = resolve(path, false);
    const Entry *entry = find(target);
    if (!entry)
        return;
    // Comes after the missing check, so a missing root returns without throwing.
    if (target.names.isEmpty())
        throw Error(QStringLiteral("Could not remove %1: it is a root.").arg(path));
    const QString entryKey = key(target);
    const bool folder = entry->kind == FileKind::Directory;
    m_entries.remove(entryKey);
    if (!folder)
        return;
    // Erases every descendant key. Links inside the folder go, but their targets elsewhere stay,
    // and a hard link elsewhere keeps its data through the shared pointer.
    const QString prefix = childPrefix(entryKey);
    for (auto it = m_entries.lowerBound(prefix);
         it != m_entries.end() && it.key().startsWith(prefix);)
        it = m_entries.erase(it);
}

bool MemoryFileSystem::removeIfEmpty(const QString &folder)
{
    const Path target = resolve(folder, false);
    const Entry *entry = find(target);
    if (!entry)
        return false;
    if (entry->kind != FileKind::Directory)
        throw Error(QStringLiteral("Could not remove %1: it is no folder.").arg(folder));
    if (target.names.isEmpty())
        throw Error(QStringLiteral("Could not remove %1: it is a root.").arg(folder));
    const QString entryKey = key(target);
    const QString prefix = childPrefix(entryKey);
    const auto below = m_entries.lowerBound(prefix);
    // In sorted order, any key under the prefix means the folder has at least one child.
    if (below != m_entries.cend() && below.key().startsWith(prefix))
        return false;
    m_entries.remove(entryKey);
    return true;
}

void MemoryFileSystem::copyFile(const QString &source, const QString &destination)
{
    // Reading first means that a missing or unreadable source throws before a pending write
    // failure is used, and the read is recorded in m_readPaths.
    const QByteArray content = readFile(source);
    parse(destination, &m_currentFolder);
    if (m_failingWrites > 0) {
        --m_failingWrites;
        throw Error(QStringLiteral("Could not copy %1 to %2: the test made it fail.")
                        .arg(source, destination));
    }
    // The copy gets its own FileData with Default access, so it shares nothing with the source.
    store(destination, content, FileAccess::Default, false);
    ++m_writeCount;
}

QString MemoryFileSystem::createTemporaryFolder(const QString &parentFolder, const QString &prefix)
{
    const Path parent = resolve(parentFolder, true);
    const Entry *entry = find(parent);
    if (!entry || entry->kind != FileKind::Directory)
        throw Error(QStringLiteral("Could not create a temporary folder in %1: it is no folder.")
                        .arg(parentFolder));
    const QString parentPath = entry->path;
    for (;;) {
        // One counter serves every parent and prefix and is never reused: the prefix "tmp" first
        // gives "tmp000001". The loop skips names that are already taken.
        const QString name =
            prefix + QStringLiteral("%1").arg(++m_temporaryCounter, 6, 10, QLatin1Char('0'));
        Path folder = parent;
        folder.names << name;
        // The digits are always allowed, so only the prefix can fail this check, and it does so on
        // the first pass.
        if (std::any_of(name.cbegin(), name.cend(), isForbiddenInName))
            throw Error(QStringLiteral("Could not create a temporary folder in %1: the prefix "
                                       "holds a character that names may not hold.")
                            .arg(parentFolder));
        if (!find(folder)) {
            m_entries.insert(key(folder), Entry::folder(joined(parentPath, name)));
            return joined(parentPath, name);
        }
    }
}

void MemoryFileSystem::createSymbolicLink(const QString &target, const QString &linkPath)
{
    // Resolved without following the last name to find the folder that will hold the link;
    // relative targets are taken against this folder. A root path stays as it is.
    Path folder = resolve(linkPath, false);
    if (!folder.names.isEmpty())
        folder.names.removeLast();
    Entry link;
    link.kind = FileKind::Link;
    // A symbolic link's target need not exist, unlike a junction's below.
    link.target = absoluteLinkTarget(target, folder);
    addName(linkPath, std::move(link), QStringLiteral("link"));
}

void MemoryFileSystem::createJunction(const QString &targetFolder, const QString &linkPath)
{
    Path folder = resolve(linkPath, false);
    if (!folder.names.isEmpty())
        folder.names.removeLast();
    Entry junction;
    junction.kind = FileKind::Link;
    junction.target = absoluteLinkTarget(targetFolder, folder);
    // followedKind() follows links, so a junction may point through a link to a folder. A loop of
    // links reports Missing, which makes this throw.
    if (followedKind(junction.target) != FileKind::Directory)
        throw Error(QStringLiteral("Could not create the junction %1: %2 is no folder.")
                        .arg(linkPath, junction.target));
    addName(linkPath, std::move(junction), QStringLiteral("junction"));
}

void MemoryFileSystem::createHardLink(const QString &existingFile, const QString &linkPath)
{
    const Path file = resolve(existingFile, true);
    const Entry *entry = find(file);
    if (!entry || entry->kind != FileKind::File)
        throw Error(QStringLiteral("Could not create the hard link %1: %2 is no file.")
                        .arg(linkPath, existingFile));
    // Roots are compared without regard to case: parse() capitalises drive letters, but share
    // roots keep the case they were given.
    if (resolve(linkPath, false).root.compare(file.root, Qt::CaseInsensitive) != 0)
        throw Error(QStringLiteral("Could not create the hard link %1: %2 is on another volume.")
                        .arg(linkPath, existingFile));
    Entry link;
    link.kind = FileKind::File;
    // Both names now share one content until store() replaces the data of either one.
    link.data = entry->data;
    addName(linkPath, std::move(link), QStringLiteral("hard link"));
}

QString MemoryFileSystem::linkTarget(const QString &path) const
{
    const Entry *entry = find(resolve(path, false));
    // Returns the normalised absolute target that was stored, not the text that was given.
    return entry && entry->kind == FileKind::Link ? entry->target : QString();
}

void MemoryFileSystem::addFile(const QString &path, const QByteArray &content)
{
    // Unlike writeFileAtomically(), this may create a missing drive or share root.
    store(path, content, FileAccess::Default, true);
}

void MemoryFileSystem::addFolder(const QString &path, Ownership ownership)
{
    const Path folder = resolve(path, true);
    // Only the deepest folder gets the ownership, and an existing folder's ownership is
    // overwritten. Parents created along the way stay Mine. Through a link, the target folder is
    // changed.
    makeFolders(folder, true);
    if (Entry *entry = find(folder))
        entry->ownership = ownership;
}

void MemoryFileSystem::ensureOwnerOnlyFolder(const QString &path)
{
    // The last name is not followed, so a link at the path is found as a Link and throws as no
    // folder. A missing folder is created as Mine, with no new root.
    const Path folder = resolve(path, false);
    const Entry *entry = find(folder);
    if (!entry) {
        makeFolders(folder, false);
        return;
    }
    if (entry->kind != FileKind::Directory)
        throw Error(QStringLiteral("%1 is no folder of this user's own.").arg(path));
    if (entry->ownership == Ownership::OtherUser)
        throw Error(QStringLiteral("The folder %1 belongs to another user.").arg(path));
    if (entry->ownership == Ownership::WritableByOthers)
        throw Error(QStringLiteral("Other users may write to the folder %1.").arg(path));
}

void MemoryFileSystem::failNextWrite(int count)
{
    // Counts add up: calling failNextWrite(2) twice fails the next four writes, copyFile()
    // included.
    m_failingWrites += count;
}

void MemoryFileSystem::failListing(const QString &folder)
{
    // Stores the key of the followed path, so the failure applies to every name that reaches the
    // folder. The path must parse, but it need not exist yet.
    m_unlistable.insert(key(resolve(folder, true)));
}

void MemoryFileSystem::failReading(const QString &file)
{
    m_unreadable.insert(key(resolve(file, true)));
}

std::optional<FileAccess> MemoryFileSystem::fileAccess(const QString &path) const
{
    const Entry *entry = find(resolve(path, true));
    if (!entry || entry->kind != FileKind::File)
        return std::nullopt;
    // The access belongs to the shared FileData, so hard links report the same access until a
    // write through one of them replaces its data.
    return entry->data->access;
}

} // namespace quorrel::test
