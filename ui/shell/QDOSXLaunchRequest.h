#pragma once

#include <QJsonObject>
#include <QStringList>

struct QDOSXLaunchRequest {
    // Absolute paths (made so against the launch's working folder).
    QStringList paths;
    // "marqel:" links, passed on as given.
    QStringList urls;
    bool typeset = false;

    bool isEmpty() const { return paths.isEmpty() && urls.isEmpty(); }
    QJsonObject toJson() const;
    static QDOSXLaunchRequest fromJson(const QJsonObject &json);
};
