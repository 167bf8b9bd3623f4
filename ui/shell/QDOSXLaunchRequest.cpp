#include "ui/shell/QDOSXLaunchRequest.h"

#include <QJsonArray>

#include <cstdio>

QJsonObject QDOSXLaunchRequest::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("paths"), QJsonArray::fromStringList(paths));
    json.insert(QStringLiteral("urls"), QJsonArray::fromStringList(urls));
    json.insert(QStringLiteral("typeset"), typeset);
    return json;
}

QDOSXLaunchRequest QDOSXLaunchRequest::fromJson(const QJsonObject &json)
{
    QDOSXLaunchRequest request;
    for (const QJsonValue &value : json.value(QStringLiteral("paths")).toArray()) {
        if (value.isString()) {
            request.paths << value.toString();
        }
    }
    for (const QJsonValue &value : json.value(QStringLiteral("urls")).toArray()) {
        if (value.isString()) {
            request.urls << value.toString();
        }
    }
    request.typeset = json.value(QStringLiteral("typeset")).toBool();
    return request;
}
