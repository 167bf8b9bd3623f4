#pragma once

// Conversions between the core library's types and Qt's, for the interface
// layer: strings both ways (a QString is wrapped, not copied), byte data, JSON
// trees as QJsonValue or QVariant, string collections and geometry.
//
// Lengths: a zkc::String counts code points, a QString UTF-16 units; a
// character above U+FFFF counts 1 in the first and 2 in the second.

#include <map>
#include <memory>
#include <set>
#include <vector>

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include "core/base/Data.h"
#include "core/base/Geometry.h"
#include "core/json/JSONObject.h"
#include "core/text/Format.h"
#include "core/text/String.h"
#include "core/text/StringStorage.h"

namespace zkc {

// A string storage over an immutable QString. Text without characters above
// U+FFFF is read straight from the QString's UTF-16 units; other text is
// decoded to code points once, when the storage is made. Nothing is decoded
// lazily, so threads may read one storage at the same time.
class QStringStringStorage final : public StringStorage {
public:
    explicit QStringStringStorage(const QString &string);
    ~QStringStringStorage() override;

    unsigned long long length() const override;
    Iterator begin() const override;
    Iterator end() const override;
    void iterateOverCodepoints(Iterator &iterator, long long step) const override;
    bool isMutable() const override { return false; }
    void replaceCodepointsInRange(const Range &range, const Iterator &from, const Iterator &to,
                                  const StringStorage *source) override;

    const QString &qString() const { return _string; }
    // 0: read from the QString itself; 2: read from the decoded code points.
    int mode() const { return _mode; }

private:
    char32_t codepointAt(unsigned long long index) const;

    QString _string;
    int _mode = 0;
    std::vector<char32_t> _codepoints;
};

// The QString's text; the string shares the QString's buffer (Qt copies it on
// write, so later changes to the QString never reach the string). A null or
// empty QString gives the empty string.
String stringFromQString(const QString &string);

// The string's text as a QString. A string made by stringFromQString gives
// back the very QString it wraps (shared, no copy); any other is converted.
QString qStringFromString(const String &string);

// A file URL for a path.
QUrl qUrlFromPath(const String &path);

// Byte data: copies. An empty pointer gives a null QByteArray; a null
// QByteArray gives zero bytes.
QByteArray qByteArrayFromData(const std::shared_ptr<Data> &data);
std::shared_ptr<Data> dataFromQByteArray(const QByteArray &bytes);

// JSON trees. Numbers reach Qt as doubles (integers beyond 2^53 lose
// precision); booleans stay booleans; an empty node pointer gives Undefined /
// an invalid QVariant. Back from Qt, integers become integer nodes, other
// numbers double nodes, null becomes a null node, and a value without a JSON
// form (Undefined, an invalid QVariant, a date...) an empty pointer.
QJsonValue qJsonValueFromJSONObject(const std::shared_ptr<JSONObject> &node);
std::shared_ptr<JSONObject> jsonObjectFromQJsonValue(const QJsonValue &value);
QVariant qVariantFromJSONObject(const std::shared_ptr<JSONObject> &node);
std::shared_ptr<JSONObject> jsonObjectFromQVariant(const QVariant &value);

// Collections of strings, element by element.
QStringList qStringListFromStringVector(const std::vector<String> &strings);
std::vector<String> stringVectorFromQStringList(const QStringList &strings);
QSet<QString> qStringSetFromStringSet(const std::set<String> &strings);
std::set<String> stringSetFromQStringSet(const QSet<QString> &strings);
QMap<QString, QString> qStringMapFromStringMap(const std::map<String, String> &map);
QList<int> qListFromInts(const std::vector<int> &numbers);
// The list sorted without regard to case.
QStringList stringSortedList(const QStringList &strings);

// Geometry: plain copies.
Point pointFromQPointF(const QPointF &point);
QPointF qPointFFromPoint(const Point &point);
Size sizeFromQSizeF(const QSizeF &size);
QSizeF qSizeFFromSize(const Size &size);
Rect rectFromQRectF(const QRectF &rect);
QRectF qRectFFromRect(const Rect &rect);

// A size shrunk, keeping its proportions, until it fits inside `bound`; a
// size that fits already is returned unchanged (never enlarged).
QSizeF sizeScaledToFitInSize(const QSizeF &size, const QSizeF &bound);
// The rectangle of `size` centred in `rect`.
QRectF rectCentredInRect(const QSizeF &size, const QRectF &rect);

// A QString argument of String::format is formatted as its zkc::String.
template <>
inline String formatArgument<QString>(const std::vector<String> &pieces, size_t index, const QString &value)
{
    return formatArgument(pieces, index, stringFromQString(value));
}

} // namespace zkc
