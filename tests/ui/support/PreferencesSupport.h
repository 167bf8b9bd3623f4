#pragma once

// What the preferences window's tests share: the application's folders and
// the user's home in throwaway folders, scripted alerts, python3 reading the
// settings and user-defaults files, and keys sent the way a user types them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "app/core/Settings.h"
#include "app/core/UserDefaults.h"
#include "app/core/platform/AlertPresenter.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/support/AlertRecorder.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "support/MissingOracle.h"

namespace prefstest {

inline const bool kIsolated = uitest::isolateApplicationFolders();

using uitest::AlertRecorder;

// A home of its own (HOME, XDG_CONFIG_HOME, a Desktop folder that XDG names
// "Bureau" and a Documents folder) for the scope.
class ScopedHome {
public:
    ScopedHome()
    {
        _oldHome = qgetenv("HOME");
        _oldConfig = qgetenv("XDG_CONFIG_HOME");
        QDir home(_dir.path());
        home.mkpath(QStringLiteral("Bureau"));
        home.mkpath(QStringLiteral("Documents"));
        home.mkpath(QStringLiteral("config"));
        QFile dirs(home.filePath(QStringLiteral("config/user-dirs.dirs")));
        if (dirs.open(QIODevice::WriteOnly)) {
            dirs.write("XDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
        }
        qputenv("HOME", _dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    }
    ~ScopedHome()
    {
        qputenv("HOME", _oldHome);
        if (_oldConfig.isEmpty()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", _oldConfig);
        }
    }
    QString path(const QString &name = QString()) const { return name.isEmpty() ? _dir.path() : _dir.filePath(name); }
    QStringList entries(const QString &folder) const
    {
        return QDir(path(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private:
    QTemporaryDir _dir;
    QByteArray _oldHome;
    QByteArray _oldConfig;
};

inline QString settingsFile()
{
    return zkc::qStringFromString(qd::Settings::shared().path());
}

inline QString userDefaultsFile()
{
    return QFileInfo(settingsFile()).dir().filePath(QStringLiteral("userdefaults.json"));
}

inline void flushWrites()
{
    uitest::processEvents();
    qd::Settings::shared().waitForPendingWrites();
    qd::UserDefaults::shared().waitForPendingWrites();
}

// python3's json.dumps of each key's value in its file ("ABSENT" when the
// key is missing), one python3 run for all (it starts slowly on a busy
// machine); none when python3 cannot run.
inline std::optional<std::vector<std::string>> pythonValues(const std::vector<std::pair<QString, QString>> &reads)
{
    flushWrites();
    QStringList arguments{QStringLiteral("-c"),
                          QStringLiteral("import json,sys\na=sys.argv[1:]\nfor f,k in zip(a[0::2],a[1::2]):\n"
                                         "    d=json.load(open(f))\n"
                                         "    print(json.dumps(d[k]) if k in d else 'ABSENT')")};
    for (const auto &[file, key] : reads) {
        arguments << file << key;
    }
    auto out = uitest::runOracle(QStringLiteral("python3"), arguments);
    if (!out) {
        return std::nullopt;
    }
    std::vector<std::string> values;
    for (const QByteArray &line : out->split('\n')) {
        if (!line.isEmpty()) {
            values.push_back(line.toStdString());
        }
    }
    if (values.size() != reads.size()) {
        ADD_FAILURE() << "python3 printed " << values.size() << " values for " << reads.size() << " reads";
        values.resize(reads.size());
    }
    return values;
}

inline std::optional<std::string> pythonValue(const QString &file, const QString &key)
{
    auto values = pythonValues({{file, key}});
    if (!values) {
        return std::nullopt;
    }
    return values->front();
}

// A copy of the file as it is now (python3 reads it later).
inline QString snapshot(const QString &file, const QString &folder, int index)
{
    flushWrites();
    QString copy = QDir(folder).filePath(QStringLiteral("snapshot-%1.json").arg(index));
    QFile::remove(copy);
    QFile::copy(file, copy);
    return copy;
}

// Whether python3 finds the same JSON object in both files.
inline std::optional<bool> pythonSameObject(const QString &a, const QString &b)
{
    flushWrites();
    auto out = uitest::runOracle(QStringLiteral("python3"),
                                 {QStringLiteral("-c"),
                                  QStringLiteral("import json,sys\nx=json.load(open(sys.argv[1]))\n"
                                                 "y=json.load(open(sys.argv[2]))\n"
                                                 "print('same' if isinstance(x,dict) and x==y else 'different')"),
                                  a, b});
    if (!out) {
        return std::nullopt;
    }
    return out->trimmed() == "same";
}

#define PREFS_NEED_PYTHON(value)                                                                                       \
    if (!(value)) {                                                                                                    \
        ZK_MISSING_ORACLE() << "python3 is missing";                                                                   \
    }

// The file's identity: inode, size and change time (an atomic rewrite gives
// a new inode).
inline std::string fileStamp(const QString &path)
{
    flushWrites();
    struct stat info {};
    if (::stat(path.toLocal8Bit().constData(), &info) != 0) {
        return "missing";
    }
    return std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

inline QByteArray fileBytes(const QString &path)
{
    flushWrites();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Presses Tab from the first control of `scope` until `target` has the
// focus; false when Tab never reaches it.
inline bool tabTo(QWidget *scope, QWidget *target)
{
    QWidget *window = scope->window();
    uitest::spinUntil(
        [&] {
            if (QApplication::activeWindow() != window) {
                window->activateWindow();
            }
            return QApplication::activeWindow() == window;
        },
        3000);
    QWidget *start = scope->nextInFocusChain();
    start->setFocus(Qt::TabFocusReason);
    uitest::processEvents();
    for (int i = 0; i < 60; ++i) {
        QWidget *focus = QApplication::focusWidget();
        if (focus == target || (target->focusProxy() && focus == target->focusProxy())) {
            return true;
        }
        QTest::keyClick(focus ? focus : window, Qt::Key_Tab);
        uitest::processEvents();
    }
    return false;
}

// Presses keys on the focus widget.
inline void press(const std::vector<int> &keys)
{
    for (int key : keys) {
        QWidget *focus = QApplication::focusWidget();
        EXPECT_TRUE(focus);
        if (!focus) {
            return;
        }
        QTest::keyClick(focus, Qt::Key(key & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
        uitest::processEvents();
    }
}

// The visible file panel of the given name.
template <class T>
T *visibleTopLevel(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<T *>(widget); found && found->isVisible() && widget->objectName() == name) {
            return found;
        }
    }
    return nullptr;
}

} // namespace prefstest
