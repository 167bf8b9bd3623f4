#include "ui/sidebar/QDOSXProjectTextSearchResultsCellData.h"

#include "app/core/UserDefaults.h"
#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "app/search/GlobalSearchResults.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Button.h"
#include "ui/platform/Graphics.h"
#include "ui/sidebar/SidebarMainThread.h"
#include "ui/sidebar/SidebarRowImages.h"
#include "ui/sidebar/SidebarSearchParts.h"

using zkc::qStringFromString;

QDOSXProjectTextSearchResultsCellData::QDOSXProjectTextSearchResultsCellData(
    const std::shared_ptr<qd::GlobalSearchResult> &result, const QString &fileName, uint64_t resultIndex)
    : _result(result), _fileName(fileName), _resultIndex(resultIndex)
{
    if (result) {
        setTitle(QStringLiteral(""));
        setIcon(sidebar::tickImage());
    } else {
        setTitle(QStringLiteral("Unknown"));
    }
}

QString QDOSXProjectTextSearchResultsCellData::accessibleText() const
{
    if (!_result) {
        return title();
    }
    QString text =
        QStringLiteral("%1. %2").arg(_result->lineNumber()).arg(qStringFromString(_result->contextSnippet()));
    if (_result->isReplaced()) {
        text += QStringLiteral(" (replaced)");
    }
    return text;
}

QString QDOSXProjectTextSearchResultsCellData::accessibilityIdentifier() const
{
    return QStringLiteral("%1:%2")
        .arg(_fileName.isEmpty() ? QStringLiteral("unsaved") : _fileName)
        .arg(_result ? _result->lineNumber() : 0);
}
