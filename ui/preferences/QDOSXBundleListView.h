#pragma once

// The bundles of the built-in engine and their download state, for the
// bundle manager tab. The list shows one row per bundle of the bundle list:
// a check box that chooses or unchooses the bundle, its title with its
// download size, and its description. Required bundles come first, then the
// chosen ones, then the other optional ones, each group in the list's order;
// rows move (animated) when the choices change. A row can be scrolled to and
// flashed. The status line says whether the bundle manager is up to date,
// fetching indices or downloading files, with a busy or a bar indicator.

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "app/bundles/BundleManager.h"
#include "ui/preferences/QDOSXBundlesDocumentView.h"

class QCheckBox;
class QDOSXCheckbox;
class QLabel;
class QProgressBar;

namespace zkc {
class Deferred;
}

class QDOSXBundleListView : public QScrollArea {
    Q_OBJECT
public:
    QDOSXBundleListView(const std::shared_ptr<qd::BundleListChoices> &choices, QWidget *parent = nullptr);
    // Puts the bundle's row at the top of the visible area, then (when asked)
    // flashes it 0.3 s later; nothing for a bundle without a row.
    void scrollToBundle(const std::shared_ptr<qd::BundleListBundle> &bundle, bool animated, bool flash);
    QDOSXBundlesDocumentView *documentView() const { return _docView; }

private:
    QDOSXBundlesDocumentView *_docView;
};
