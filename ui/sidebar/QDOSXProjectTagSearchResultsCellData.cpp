#include "ui/sidebar/QDOSXProjectTagSearchResultsCellData.h"

#include <algorithm>

#include "app/resources/Image.h"
#include "app/resources/InterfaceStyle.h"
#include "app/search/TagSearch.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"

using zkc::qStringFromString;

namespace {

std::shared_ptr<qd::platform::PlatformImage> iconOf(const std::shared_ptr<qd::TagSearchResult> &result)
{
    auto image = result ? result->icon() : nullptr;
    return image ? image->platformImage() : nullptr;
}

} // namespace

QDOSXProjectTagSearchResultsCellData::QDOSXProjectTagSearchResultsCellData(
    const std::shared_ptr<qd::TagSearchResult> &result, uint64_t resultIndex)
    : QDOSXTableDetailCellData(result ? qStringFromString(result->name()) : QStringLiteral("Unknown"), QString(),
                               QDOSXTableIcon()),
      _result(result), _resultIndex(resultIndex)
{}

void QDOSXProjectTagSearchResultsCellData::fillInDetailAndIcon()
{
    if (_filledIn) {
        return;
    }
    _filledIn = true;
    if (_result) {
        setDetail(qStringFromString(_result->locationText()));
        setIcon(iconOf(_result));
    }
}

QString QDOSXProjectTagSearchResultsCellData::kindName() const
{
    return _result ? qStringFromString(qd::TagSearchResult::typeName(_result->type())) : QString();
}

QString QDOSXProjectTagSearchResultsCellData::accessibleText() const
{
    if (!_result) {
        return title();
    }
    const_cast<QDOSXProjectTagSearchResultsCellData *>(this)->fillInDetailAndIcon();
    return QStringLiteral("%1, %2, %3").arg(title(), kindName(), detail());
}
