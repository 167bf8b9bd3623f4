#include "ui/widgets/QDOSXSheet.h"

QDOSXSheet::QDOSXSheet(Qt::WindowFlags flags) : pf::SheetWindow(flags)
{
    setFocusPolicy(Qt::StrongFocus);
}
