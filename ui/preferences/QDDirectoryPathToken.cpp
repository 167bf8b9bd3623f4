#include "ui/preferences/QDDirectoryPathToken.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <memory>

#include "app/core/Settings.h"
#include "ui/foundation/QDFoundation.h"

std::optional<QDDirectoryPathToken> QDDirectoryPathToken::initWithPath(const QString &typed)
{
    QString trimmed = QDExtendedEncoding::trimmedString(typed);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // "~" and "~/..." name the home folder.
    if (trimmed == QStringLiteral("~") || trimmed.startsWith(QStringLiteral("~/"))) {
        trimmed = QDir::homePath() + trimmed.mid(1);
    }
    // "." and ".." resolved, doubled and trailing slashes dropped.
    QString standard = QDir::cleanPath(trimmed);
    if (standard.isEmpty()) {
        return std::nullopt;
    }
    QDDirectoryPathToken token;
    token._path = standard;
    return token;
}

bool QDDirectoryPathToken::valid() const
{
    return !_path.isEmpty() && QFileInfo(_path).isDir();
}
