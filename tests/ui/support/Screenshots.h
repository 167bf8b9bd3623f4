#pragma once

// Pictures of the windows the tests show, to look at after a run.

#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace uitest {

// Saves the widget's picture as <folder>/<name>.png, the folder being
// $ZK_UI_SCREENSHOTS or ui-screenshots in the build folder; the path written,
// or an empty string when it could not be saved.
inline QString saveScreenshot(QWidget *widget, const QString &name)
{
    if (!widget) {
        return QString();
    }
    QString folder = qEnvironmentVariable("ZK_UI_SCREENSHOTS");
    if (folder.isEmpty()) {
        folder = QStringLiteral(ZK_BINARY_DIR "/ui-screenshots");
    }
    if (!QDir().mkpath(folder)) {
        return QString();
    }
    QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    QPixmap picture = widget->grab();
    return picture.save(path, "PNG") ? path : QString();
}

} // namespace uitest
