#include "ui/sidebar/FileBrowserRules.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace filebrowser {

namespace {

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

// Whether anything, a dangling link included, is at the path.
bool somethingAt(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

} // namespace

QString badgeFor(const QString &name, bool isRoot, bool isProjectFile, bool isOutputPDF)
{
    if (isRoot) {
        return QStringLiteral("ROOT");
    }
    if (isProjectFile) {
        return QStringLiteral("SUB");
    }
    if (isOutputPDF) {
        return QStringLiteral("OUTPUT");
    }
    if (name == hiddenTemporaryFolderName()) {
        return QStringLiteral("TEMP");
    }
    return QString();
}

bool isSameOrBelow(const QString &path, const QString &folder)
{
    const QString p = withoutTrailingSlash(path);
    const QString f = withoutTrailingSlash(folder);
    if (p == f) {
        return true;
    }
    if (f == QLatin1String("/")) {
        return p.startsWith(QLatin1Char('/'));
    }
    return p.startsWith(f) && p.at(f.size()) == QLatin1Char('/');
}

bool holdsDocument(const QString &itemPath, const QString &documentPath)
{
    return !itemPath.isEmpty() && isSameOrBelow(documentPath, itemPath);
}

QString refusalForName(const QString &name, const QString &folder)
{
    if (name.trimmed().isEmpty()) {
        return QStringLiteral("Given file or folder name is blank.");
    }
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        return QStringLiteral("\"%1\" names a folder itself, not an item in it.").arg(name);
    }
    if (name.contains(QLatin1Char('/'))) {
        return QStringLiteral("A name cannot hold \"/\": \"%1\" would lead into another folder.").arg(name);
    }
    if (!name.isValidUtf16()) {
        return QStringLiteral("The name is not valid text.");
    }
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control) {
            return QStringLiteral("A name cannot hold control characters.");
        }
    }
    if (QFile::encodeName(name).size() > 255) {
        return QStringLiteral("The name is too long.");
    }
    if (somethingAt(QDir(folder).filePath(name))) {
        return QStringLiteral("An item named \"%1\" already exists in this folder.").arg(name);
    }
    return QString();
}

QString refusalForMove(const QString &source, const QString &destination)
{
    const QString from = withoutTrailingSlash(source);
    const QString into = withoutTrailingSlash(destination);
    const QString name = QFileInfo(from).fileName();
    if (!somethingAt(from)) {
        return QStringLiteral("\"%1\" is no longer there.").arg(name);
    }
    if (isSameOrBelow(into, from)) {
        return QStringLiteral("\"%1\" cannot be moved into itself or into a folder inside it.").arg(name);
    }
    if (withoutTrailingSlash(QFileInfo(from).absolutePath()) == into) {
        return QStringLiteral("\"%1\" is already in this folder.").arg(name);
    }
    if (!QFileInfo(into).isDir()) {
        return QStringLiteral("The destination is not a folder.");
    }
    if (somethingAt(QDir(into).filePath(name))) {
        return QStringLiteral("An item named \"%1\" already exists in the destination folder.").arg(name);
    }
    return QString();
}

SnapshotName snapshotName(const QString &path, const QString &rootFolder, const QDateTime &when)
{
    QString relative = path;
    const QString root = withoutTrailingSlash(rootFolder);
    if (!root.isEmpty() && relative.startsWith(root)) {
        relative = relative.mid(root.size());
    }
    if (relative.startsWith(QLatin1Char('/'))) {
        relative = relative.mid(1);
    }
    relative.replace(QLatin1Char('/'), QLatin1String("__"));
    // The extension is what follows the last "." of the last component.
    const QString last = QFileInfo(path).fileName();
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    QString extension;
    if (dot > 0) {
        extension = last.mid(dot + 1);
        relative.chop(extension.size() + 1);
    }
    const QString stamp = when.toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
    return SnapshotName{relative + QLatin1Char(' ') + stamp, extension};
}

QString nextFreePath(const QString &folder, const SnapshotName &name)
{
    const QDir dir(folder);
    QString candidate = dir.filePath(name.fileName());
    for (int n = 1; somethingAt(candidate); ++n) {
        if (n > 1000) {
            return QString();
        }
        candidate = dir.filePath(SnapshotName{name.stem + QStringLiteral("-%1").arg(n), name.extension}.fileName());
    }
    return candidate;
}

} // namespace filebrowser
