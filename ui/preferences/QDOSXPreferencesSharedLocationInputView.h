#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "ui/preferences/QDOSXDirectoryPathTokenField.h"
#include "ui/preferences/QDOSXPreferencesSet.h"

class QPushButton;

class QDOSXPreferencesSharedLocationInputView : public QWidget {
    Q_OBJECT
public:
    QDOSXPreferencesSharedLocationInputView(const QString &title, const QString &description,
                                            QWidget *parent = nullptr);
    QDOSXDirectoryPathTokenField *field() const { return _field; }
    QPushButton *addButton() const { return _addButton; }

private:
    QDOSXDirectoryPathTokenField *_field;
    QPushButton *_addButton;
};
