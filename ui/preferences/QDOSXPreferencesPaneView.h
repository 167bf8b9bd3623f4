#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXMultipaneView.h"
#include "ui/widgets/QDOSXMultipaneViewPane.h"

// The view of one pane or tab: a pane of the window's multi-pane view. Its
// identifier is the name of its set's class (empty leaves the pane out of the
// toolbar), its name the toolbar item's label.
class QDOSXPreferencesPaneView : public QDOSXMultipaneViewPane {
    Q_OBJECT
public:
    explicit QDOSXPreferencesPaneView(QWidget *parent = nullptr);
};
