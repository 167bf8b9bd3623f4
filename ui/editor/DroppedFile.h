#pragma once

#include <QString>

#include <set>

#include "core/text/String.h"

class QMimeData;

namespace qd {

// A file dragged onto the source view: the drag's first local file, which
// the view makes a reference of when it is an image, TeX or BibTeX file.
class DroppedFile {
public:
    explicit DroppedFile(const QMimeData *data);

    bool isEmpty() const { return _path.isEmpty(); }
    const QString &path() const { return _path; }
    // Whether its extension is one the view makes a reference of.
    bool referenced() const;
    static const std::set<zkc::String> &handledExtensions();

private:
    QString _path;
};

} // namespace qd
