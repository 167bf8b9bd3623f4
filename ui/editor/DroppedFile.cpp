#include "ui/editor/DroppedFile.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "app/parser/FileKinds.h"
#include "core/platform/qt/QtBridge.h"

namespace qd {

DroppedFile::DroppedFile(const QMimeData *data)
{
    if (!data || !data->hasUrls()) {
        return;
    }
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile()) {
            _path = url.toLocalFile();
            return;
        }
    }
}

bool DroppedFile::referenced() const
{
    const zkc::String extension = zkc::stringFromQString(QFileInfo(_path).suffix().toLower());
    return handledExtensions().count(extension) > 0;
}

const std::set<zkc::String> &DroppedFile::handledExtensions()
{
    static const std::set<zkc::String> all = [] {
        std::set<zkc::String> s = imageFileExtensions();
        s.insert(texFileExtensions().begin(), texFileExtensions().end());
        s.insert(bibFileExtensions().begin(), bibFileExtensions().end());
        return s;
    }();
    return all;
}

} // namespace qd
