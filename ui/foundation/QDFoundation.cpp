#include "ui/foundation/QDFoundation.h"

#include <cmath>
#include <memory>
#include <mutex>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace QDExtendedEncoding {

QString stringByAppendingEllipsis(const QString &text)
{
    return text + QStringLiteral("...");
}

QString stringByEnsuringEllipsised(const QString &text)
{
    if (text.endsWith(QStringLiteral("...")) || text.endsWith(QChar(0x2026))) {
        return text;
    }
    return stringByAppendingEllipsis(text);
}

QString trimmedString(const QString &text)
{
    return text.trimmed();
}

QString stringByStrippingAttachments(const QString &text)
{
    QString result = text;
    result.remove(QChar(0xFFFC));
    return result;
}

QString stringByRemovingNonAlphaNumericCharacters(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (!c.isSpace() && !c.isPunct()) {
            result.append(c);
        }
    }
    return result;
}

} // namespace QDExtendedEncoding
