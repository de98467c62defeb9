#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace quorrel::test {

// One include that breaks the layer order of the source tree.
struct IncludeViolation
{
    QString file;    // relative to the tree's root, with '/'
    int line = 0;    // 1-based
    QString include; // as written, without the quotes or angle brackets
    QString reason;

    QString describe() const;
};

// Reads every .h and .cpp below root (the src folder) and returns the includes that point up the
// layer order core <- account <- workspace <- remote <- main_window <- app, from a service into
// widgets (a layer's ui/ folder, or a Qt header named in widgetHeaders), or across: the engine
// includes nothing of ours but its own, a plug-in only its own and qe.h, the host only qe.h, and
// nothing includes the host. Quoted includes are looked up beside the including file first, then
// from root; one that cannot be placed is reported too.
QList<IncludeViolation> checkIncludeLayers(const QString &root, const QSet<QString> &widgetHeaders);

// The file names directly in the given folders (the headers of a Qt module: "QWidget", ...).
QSet<QString> headerNames(const QStringList &folders);

} // namespace quorrel::test
