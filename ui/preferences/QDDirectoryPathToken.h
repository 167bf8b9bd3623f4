#pragma once

#include <functional>
#include <optional>

#include "ui/preferences/QDOSXPreferencesSet.h"

// One folder of a list.
class QDDirectoryPathToken {
public:
    // Trimmed, "~" expanded, standardised; none for text that leaves nothing.
    static std::optional<QDDirectoryPathToken> initWithPath(const QString &text);
    const QString &path() const { return _path; }
    // Whether the folder exists (and is a folder).
    bool valid() const;
    QString description() const { return QStringLiteral("path:") + _path; }

private:
    QString _path;
};
