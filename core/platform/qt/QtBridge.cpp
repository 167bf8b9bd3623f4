#include "core/platform/qt/QtBridge.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaType>

#include "core/base/Error.h"
#include "core/base/Panic.h"

namespace zkc {

// ---------------------------------------------------------------- strings

QStringStringStorage::QStringStringStorage(const QString &string) : StringStorage(Kind::Other), _string(string)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(_string.constData());
    qsizetype n = _string.size();
    bool supplementary = false;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (QChar::isHighSurrogate(units[i]) && QChar::isLowSurrogate(units[i + 1])) {
            supplementary = true;
            break;
        }
    }
    if (!supplementary)
        return;
    _mode = 2;
    QList<uint> ucs4 = _string.toUcs4();
    _codepoints.assign(ucs4.begin(), ucs4.end());
}

QStringStringStorage::~QStringStringStorage() = default;

unsigned long long QStringStringStorage::length() const
{
    return _mode == 2 ? _codepoints.size() : (unsigned long long)_string.size();
}

char32_t QStringStringStorage::codepointAt(unsigned long long index) const
{
    if (_mode == 2)
        return _codepoints[index];
    // A lone surrogate counts as one code point of its own value.
    return char32_t(_string.constData()[qsizetype(index)].unicode());
}

StringStorage::Iterator QStringStringStorage::begin() const
{
    Iterator it;
    if (length() > 0)
        it.codepoint = codepointAt(0);
    return it;
}

StringStorage::Iterator QStringStringStorage::end() const
{
    Iterator it;
    it.index = length();
    return it;
}

void QStringStringStorage::iterateOverCodepoints(Iterator &iterator, long long step) const
{
    iterator.index += (unsigned long long)step;
    if (iterator.index < length())
        iterator.codepoint = codepointAt(iterator.index);
}

void QStringStringStorage::replaceCodepointsInRange(const Range &, const Iterator &, const Iterator &,
                                                    const StringStorage *)
{
    panic(makeError("QStringStringStorage::replaceCodepointsInRange called"));
}

String stringFromQString(const QString &string)
{
    String result;
    if (string.isEmpty())
        return result;
    result.storage = std::make_shared<QStringStringStorage>(string);
    return result;
}

QString qStringFromString(const String &string)
{
    const StringStorage *storage = string.storage.get();
    if (!storage || storage->length() == 0)
        return QString(QLatin1String(""));
    if (storage->kind() == StringStorage::Kind::Other) {
        if (auto wrapped = dynamic_cast<const QStringStringStorage *>(storage))
            return wrapped->qString();
    }
    QString result;
    result.reserve(qsizetype(storage->length()));
    string.iterateOverCodepoints(Range(0, storage->length()), [&](unsigned long long, char32_t c) {
        if (c >= 0x10000) {
            result.append(QChar(QChar::highSurrogate(c)));
            result.append(QChar(QChar::lowSurrogate(c)));
        } else {
            result.append(QChar(char16_t(c)));
        }
        return true;
    });
    return result;
}

QUrl qUrlFromPath(const String &path)
{
    return QUrl::fromLocalFile(qStringFromString(path));
}

// ---------------------------------------------------------------- data

QByteArray qByteArrayFromData(const std::shared_ptr<Data> &data)
{
    if (!data)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(data->bytes()), qsizetype(data->length()));
}

std::shared_ptr<Data> dataFromQByteArray(const QByteArray &bytes)
{
    return std::make_shared<Data>(bytes.constData(), size_t(bytes.size()));
}

// ---------------------------------------------------------------- JSON

QJsonValue qJsonValueFromJSONObject(const std::shared_ptr<JSONObject> &node)
{
    if (!node)
        return QJsonValue(QJsonValue::Undefined);
    switch (node->type()) {
    case JSONTypeNumber: return QJsonValue(static_cast<const JSONNumber &>(*node).asDouble());
    case JSONTypeString: return QJsonValue(qStringFromString(static_cast<const JSONString &>(*node).string));
    case JSONTypeNull: return QJsonValue(QJsonValue::Null);
    case JSONTypeBoolean: return QJsonValue(static_cast<const JSONBoolean &>(*node).value);
    case JSONTypeDictionary: {
        QJsonObject object;
        for (const auto &[key, value] : static_cast<const JSONDictionary &>(*node).dictionary)
            object.insert(qStringFromString(key), qJsonValueFromJSONObject(value));
        return object;
    }
    case JSONTypeArray: {
        QJsonArray array;
        for (const auto &element : static_cast<const JSONArray &>(*node).array)
            array.append(qJsonValueFromJSONObject(element));
        return array;
    }
    default: return QJsonValue(QJsonValue::Undefined);
    }
}

std::shared_ptr<JSONObject> jsonObjectFromQJsonValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null: return std::make_shared<JSONNull>();
    case QJsonValue::Bool: return std::make_shared<JSONBoolean>(value.toBool());
    case QJsonValue::Double: {
        // Qt keeps integers as integers inside a QJsonValue; its variant says which.
        QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            return std::make_shared<JSONNumber>(int64_t(v.toLongLong()));
        return std::make_shared<JSONNumber>(value.toDouble());
    }
    case QJsonValue::String: return std::make_shared<JSONString>(stringFromQString(value.toString()));
    case QJsonValue::Array: {
        auto array = std::make_shared<JSONArray>();
        for (const QJsonValue &element : value.toArray())
            array->array.push_back(jsonObjectFromQJsonValue(element));
        return array;
    }
    case QJsonValue::Object: {
        auto dictionary = std::make_shared<JSONDictionary>();
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            dictionary->dictionary[stringFromQString(it.key())] = jsonObjectFromQJsonValue(it.value());
        return dictionary;
    }
    default: return nullptr;
    }
}

QVariant qVariantFromJSONObject(const std::shared_ptr<JSONObject> &node)
{
    if (!node)
        return QVariant();
    switch (node->type()) {
    case JSONTypeNumber: return QVariant(static_cast<const JSONNumber &>(*node).asDouble());
    case JSONTypeString: return QVariant(qStringFromString(static_cast<const JSONString &>(*node).string));
    case JSONTypeNull: return QVariant::fromValue(nullptr);
    case JSONTypeBoolean: return QVariant(static_cast<const JSONBoolean &>(*node).value);
    case JSONTypeDictionary: {
        QVariantMap map;
        for (const auto &[key, value] : static_cast<const JSONDictionary &>(*node).dictionary)
            map.insert(qStringFromString(key), qVariantFromJSONObject(value));
        return map;
    }
    case JSONTypeArray: {
        QVariantList list;
        for (const auto &element : static_cast<const JSONArray &>(*node).array)
            list.append(qVariantFromJSONObject(element));
        return list;
    }
    default: return QVariant();
    }
}

std::shared_ptr<JSONObject> jsonObjectFromQVariant(const QVariant &value)
{
    if (!value.isValid())
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::Nullptr: return std::make_shared<JSONNull>();
    case QMetaType::Bool: return std::make_shared<JSONBoolean>(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::Char:
    case QMetaType::UChar: return std::make_shared<JSONNumber>(int64_t(value.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        qulonglong u = value.toULongLong();
        if (u > qulonglong(INT64_MAX))
            return std::make_shared<JSONNumber>(double(u));
        return std::make_shared<JSONNumber>(int64_t(u));
    }
    case QMetaType::Double:
    case QMetaType::Float: return std::make_shared<JSONNumber>(value.toDouble());
    case QMetaType::QString: return std::make_shared<JSONString>(stringFromQString(value.toString()));
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        auto array = std::make_shared<JSONArray>();
        for (const QVariant &element : value.toList())
            array->array.push_back(jsonObjectFromQVariant(element));
        return array;
    }
    case QMetaType::QVariantMap: {
        auto dictionary = std::make_shared<JSONDictionary>();
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            dictionary->dictionary[stringFromQString(it.key())] = jsonObjectFromQVariant(it.value());
        return dictionary;
    }
    case QMetaType::QJsonValue: return jsonObjectFromQJsonValue(value.toJsonValue());
    default: return nullptr;
    }
}

// ---------------------------------------------------------------- collections

QStringList qStringListFromStringVector(const std::vector<String> &strings)
{
    QStringList list;
    list.reserve(qsizetype(strings.size()));
    for (const String &s : strings)
        list.append(qStringFromString(s));
    return list;
}

std::vector<String> stringVectorFromQStringList(const QStringList &strings)
{
    std::vector<String> result;
    result.reserve(size_t(strings.size()));
    for (const QString &s : strings)
        result.push_back(stringFromQString(s));
    return result;
}

QSet<QString> qStringSetFromStringSet(const std::set<String> &strings)
{
    QSet<QString> set;
    set.reserve(qsizetype(strings.size()));
    for (const String &s : strings)
        set.insert(qStringFromString(s));
    return set;
}

std::set<String> stringSetFromQStringSet(const QSet<QString> &strings)
{
    std::set<String> result;
    for (const QString &s : strings)
        result.insert(stringFromQString(s));
    return result;
}

QMap<QString, QString> qStringMapFromStringMap(const std::map<String, String> &map)
{
    QMap<QString, QString> result;
    for (const auto &[key, value] : map)
        result.insert(qStringFromString(key), qStringFromString(value));
    return result;
}

QList<int> qListFromInts(const std::vector<int> &numbers)
{
    return QList<int>(numbers.begin(), numbers.end());
}

QStringList stringSortedList(const QStringList &strings)
{
    QStringList sorted = strings;
    sorted.sort(Qt::CaseInsensitive);
    return sorted;
}

// ---------------------------------------------------------------- geometry

Point pointFromQPointF(const QPointF &point)
{
    return Point(point.x(), point.y());
}
QPointF qPointFFromPoint(const Point &point)
{
    return QPointF(point.x, point.y);
}
Size sizeFromQSizeF(const QSizeF &size)
{
    return Size(size.width(), size.height());
}
QSizeF qSizeFFromSize(const Size &size)
{
    return QSizeF(size.width, size.height);
}
Rect rectFromQRectF(const QRectF &rect)
{
    return Rect(rect.x(), rect.y(), rect.width(), rect.height());
}
QRectF qRectFFromRect(const Rect &rect)
{
    return QRectF(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

QSizeF sizeScaledToFitInSize(const QSizeF &size, const QSizeF &bound)
{
    double w = size.width(), h = size.height();
    if (w > bound.width()) {
        h = h * bound.width() / w;
        w = bound.width();
    }
    if (h > bound.height()) {
        w = w * bound.height() / h;
        h = bound.height();
    }
    return QSizeF(w, h);
}

QRectF rectCentredInRect(const QSizeF &size, const QRectF &rect)
{
    return QRectF(rect.x() + (rect.width() - size.width()) * 0.5, rect.y() + (rect.height() - size.height()) * 0.5,
                  size.width(), size.height());
}

} // namespace zkc
