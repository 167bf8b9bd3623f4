#pragma once

#include <memory>

#include "ui/widgets/QDOSXMultipaneView.h"
#include "ui/widgets/QDOSXUtilityWindow.h"

class QToolBar;

class QDOSXPreferencesWindow : public QDOSXUtilityWindow {
    Q_OBJECT
public:
    QDOSXPreferencesWindow();
    QToolBar *toolbar() const { return _toolbar; }
    // Holds the pane on show.
    QWidget *contentView() const { return _content; }

private:
    QToolBar *_toolbar;
    QWidget *_content;
};
