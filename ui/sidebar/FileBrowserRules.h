#pragma once

// The file browser's rules, apart from its views: which names a user may
// give an item, where a dragged item may go, the badges of the rows and the
// names of dated snapshots. Paths here are paths on disk.

#include <QDateTime>
#include <QString>

namespace filebrowser {

// "ROOT", "SUB", "OUTPUT", "TEMP" or nothing, the first that applies.
QString badgeFor(const QString &name, bool isRoot, bool isProjectFile, bool isOutputPDF);

// The folder of intermediate typeset files inside a project.
inline QString hiddenTemporaryFolderName()
{
    return QStringLiteral(".marqeltmp");
}
// The folder beside the root file that holds dated copies of files.
inline QString snapshotsFolderName()
{
    return QStringLiteral("MarqelSnapshots");
}

// Whether `path` is `folder` or lies below it, by whole path components
// ("figures/x" is not below "fig").
bool isSameOrBelow(const QString &path, const QString &folder);
// Whether a listed path holds the document path: the same path, or a folder
// above it by whole components.
bool holdsDocument(const QString &itemPath, const QString &documentPath);

// Why a name typed for a new or renamed item inside `folder` cannot be used,
// or an empty text when it can. Refused: a blank name, "." and "..", "/",
// NUL and other control characters, text that is not valid Unicode, and a
// name that something in the folder already has.
QString refusalForName(const QString &name, const QString &folder);

// Why the item at `source` cannot be moved into the folder `destination`, or
// an empty text: not into itself or below itself, not into the folder that
// already holds it, and never over an item of the same name.
QString refusalForMove(const QString &source, const QString &destination);

// The snapshot's file name for the file at `path` of a project whose root
// file lies in `rootFolder`, taken at `when`: the path below the root folder
// with every "/" as "__", without its extension, a space, the date and time as
// "YYYY-MM-DD at HH.MM.SS", then "." and the extension.
struct SnapshotName {
    QString stem;
    QString extension;
    QString fileName() const { return stem + QLatin1Char('.') + extension; }
};
SnapshotName snapshotName(const QString &path, const QString &rootFolder, const QDateTime &when);
// The first of "<stem>.<ext>", "<stem>-1.<ext>", "<stem>-2.<ext>" and so on
// at which nothing exists in `folder` (links count, dangling ones too), as a
// path; empty after 1,000 tries.
QString nextFreePath(const QString &folder, const SnapshotName &name);

} // namespace filebrowser
