#include "ui/editor/QDOSXPaletteViewController.h"

#include <QVBoxLayout>

#include "app/core/Symbols.h"
#include "ui/platform/Graphics.h"

namespace qd {

QDOSXPaletteViewController::QDOSXPaletteViewController(QObject *parent) : QDOSXViewController(parent) {}

pf::Size QDOSXPaletteViewController::recommendedSize()
{
    return pf::Size(palette()->width(), SymbolPaletteView::paletteHeight);
}

SymbolPaletteView *QDOSXPaletteViewController::palette()
{
    view();
    return _palette;
}

void QDOSXPaletteViewController::loadView()
{
    auto *root = new pf::View(pf::Rect(0, 0, SymbolPaletteView::paletteWidth, SymbolPaletteView::paletteHeight));
    root->setAccessibleName(tr("Symbols"));
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    _palette = new SymbolPaletteView(SymbolTable::shared(), root);
    column->addWidget(_palette);
    root->setFocusProxy(_palette);
    QPointer<QDOSXPaletteViewController> self(this);
    _palette->closeMe = [self] {
        if (self && self->closeMe) {
            self->closeMe();
        }
    };
    _palette->textEntryHandler = [self](const QString &command) {
        if (self && self->textEntryHandler) {
            self->textEntryHandler(command);
        }
    };
    setView(root);
}

} // namespace qd
