#pragma once

#include <QPointer>

#include <functional>

#include "ui/editor/SymbolPalette.h"
#include "ui/widgets/QDOSXPopoverContentProtocol.h"
#include "ui/widgets/QDOSXToolbarPopoverButtonContentController.h"
#include "ui/widgets/QDOSXViewController.h"

namespace qd {

// The palette in a popover: the content controller of the palette button.
class QDOSXPaletteViewController : public QDOSXViewController,
                                   public QDOSXToolbarPopoverButtonContentController,
                                   public QDOSXPopoverContentProtocol {
    Q_OBJECT
public:
    explicit QDOSXPaletteViewController(QObject *parent = nullptr);

    std::function<void(const QString &command)> textEntryHandler;
    std::function<void()> closeMe;

    // The palette offers nothing to a tool bar's overflow menu.
    QAction *overFlowMenuItem() override { return nullptr; }
    pf::Size recommendedSize() override;
    SymbolPaletteView *palette();

protected:
    void loadView() override;

private:
    QPointer<SymbolPaletteView> _palette;
};

} // namespace qd
