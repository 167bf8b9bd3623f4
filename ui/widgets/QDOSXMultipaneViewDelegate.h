#pragma once

#include <QStringList>
#include <QWidget>

#include "ui/widgets/QDOSXMultipaneViewPane.h"

class QDOSXMultipaneViewDelegate {
public:
    virtual ~QDOSXMultipaneViewDelegate() = default;
    // A main window gets a tool bar of its own when it has none named by the
    // identifier; any other window must hold one.
    virtual QWidget *multipaneWindow() = 0;
    virtual QWidget *multipaneContentView() = 0;
    virtual QStringList paneIdentifiers() = 0;
    virtual QDOSXMultipaneViewPane *paneByTag(long long tag) = 0;
    virtual QDOSXMultipaneViewPane *paneByIdentifier(const QString &identifier) = 0;
    virtual QDOSXMultipaneViewPane *mainPane() = 0;
    virtual void selectedPaneWithIdentifier(const QString &identifier) = 0;
};
