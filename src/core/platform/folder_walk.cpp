/*
 * Walks a folder tree depth first through the functions of a WalkAccess, so the same walk runs on
 * the real disk and on any other FileSystem. run() checks the start folder, then visit() lists
 * each folder, records an entry per name and calls descend() for subfolders, which blocks link
 * cycles by keeping a stack of folder identities. Cancellation and stopAfter end the walk early
 * with what was collected so far. Walker keeps references to its options and access, so it must
 * not outlive them; walkFolder uses it only as a temporary.
 */
#include "core/platform/file_system.h"

namespace quorrel::core {

namespace {

class Walker final
{
public:
    Walker(const WalkOptions &options, const WalkAccess &access)
        : m_options(options)
        , m_access(access)
    {}

    FolderWalk run(const QString &folder)
    {
        // The start folder is tested with links followed, so a link to a folder can be walked;
        // anything else gives an empty, complete walk.
        if (m_options.maximumDepth < 1 || m_access.targetKind(folder) != FileKind::Directory)
            return {};
        if (m_options.followLinks)
            m_way.append(m_access.identity(folder));
        visit(folder, 1);
        return std::move(m_walk);
    }

private:
    // False once the walk ends early.
    bool visit(const QString &folder, int depth)
    {
        if (cancelled())
            return false;
        const QStringList names = m_access.list(folder);
        for (const QString &name : names) {
            if (cancelled())
                return false;
            WalkEntry entry;
            entry.path = m_access.join(folder, name);
            entry.kind = m_access.kind(entry.path);
            entry.targetKind =
                entry.kind == FileKind::Link ? m_access.targetKind(entry.path) : entry.kind;
            entry.depth = depth;
            m_walk.entries.append(entry);
            if (m_options.stopAfter && m_options.stopAfter(entry)) {
                m_walk.end = WalkEnd::Stopped;
                return false;
            }
            // With maximumDepth 2, entries of the walked folder have depth 1, entries of its
            // subfolders depth 2, and nothing below them is listed.
            if (depth >= m_options.maximumDepth || entry.targetKind != FileKind::Directory)
                continue;
            if (entry.kind == FileKind::Link && !m_options.followLinks)
                continue;
            if (!descend(entry.path, depth + 1))
                return false;
        }
        return true;
    }

    bool descend(const QString &folder, int depth)
    {
        if (!m_options.followLinks)
            return visit(folder, depth);
        // A folder already on the way down is a cycle, however many links lead back to it.
        const QString identity = m_access.identity(folder);
        // Returning true skips only this folder, whose entry is already recorded, and the walk
        // goes on; an empty identity means the folder cannot be resolved.
        if (identity.isEmpty() || m_way.contains(identity))
            return true;
        m_way.append(identity);
        const bool goOn = visit(folder, depth);
        // Popped after the subtree, so the same folder reached again through a sibling path is
        // walked again, and only a folder on the current way down is a cycle.
        m_way.removeLast();
        return goOn;
    }

    bool cancelled()
    {
        if (!m_options.cancellation.isCancelled())
            return false;
        m_walk.end = WalkEnd::Cancelled;
        return true;
    }

    const WalkOptions &m_options;
    const WalkAccess &m_access;
    FolderWalk m_walk;
    QStringList m_way; // identities of the folders from the walked one down to the current one
};

} // namespace

FolderWalk walkFolder(const QString &folder, const WalkOptions &options, const WalkAccess &access)
{
    return Walker(options, access).run(folder);
}

} // namespace quorrel::core
