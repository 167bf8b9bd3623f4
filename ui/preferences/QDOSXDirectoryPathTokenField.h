#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "ui/preferences/QDOSXPreferencesSet.h"

class QLineEdit;
class QListWidget;

// The folders of one list as tokens, with a line to type more in.
class QDOSXDirectoryPathTokenField : public QWidget {
    Q_OBJECT
public:
    explicit QDOSXDirectoryPathTokenField(const QString &accessibleName, QWidget *parent = nullptr);
    // Shows the folders (as stored: no change reported).
    void setPaths(const QStringList &paths);
    QStringList paths() const { return _paths; }
    QListWidget *tokenList() const { return _list; }
    QLineEdit *lineEdit() const { return _line; }
    // Called with the field's folders after each change the user makes.
    void setChangeHandler(std::function<void(const QStringList &)> handler) { _changed = std::move(handler); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void commit(const QString &text);
    void rebuild();

    QStringList _paths;
    QListWidget *_list;
    QLineEdit *_line;
    std::function<void(const QStringList &)> _changed;
};
