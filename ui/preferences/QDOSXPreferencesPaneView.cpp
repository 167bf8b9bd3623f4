#include "ui/preferences/QDOSXPreferencesPaneView.h"

QDOSXPreferencesPaneView::QDOSXPreferencesPaneView(QWidget *parent) : QDOSXMultipaneViewPane(parent)
{
    setPaneIdentifier(QString());
    setName(QString());
    setTitle(QString());
    setTooltip(QString());
    setMinimumWidth(QDOSXPreferencesSet::width());
}
