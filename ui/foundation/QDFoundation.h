#pragma once

// Small text and date helpers of the interface, over Qt's strings (indices
// count UTF-16 units).

#include <QString>

namespace QDExtendedEncoding {

QString stringByAppendingEllipsis(const QString &text);
// The text as it is when it already ends in "..." or "…".
QString stringByEnsuringEllipsised(const QString &text);
// White space and line breaks gone at both ends.
QString trimmedString(const QString &text);
// Every U+FFFC (an editor's token) removed.
QString stringByStrippingAttachments(const QString &text);
// Whitespace, line breaks and punctuation removed; symbols stay.
QString stringByRemovingNonAlphaNumericCharacters(const QString &text);

} // namespace QDExtendedEncoding
