#pragma once

// What one cell of a table row shows, and whether it matches the table's
// filter. Views of cells are in QDOSXTableCellView.h.

#include <QString>

#include <memory>

#include "core/observe/Observable.h"

namespace qd::platform {
class PlatformImage;
}

using QDOSXTableIcon = std::shared_ptr<qd::platform::PlatformImage>;

// The prefix of the identifiers of the table's columns and cell types.
inline constexpr const char *kQDOSXTableIdentifierPrefix = "org.marqel";

class QDOSXTableCellData {
public:
    // No title (a null string) and no icon.
    QDOSXTableCellData();
    QDOSXTableCellData(const QString &title, const QDOSXTableIcon &icon);
    virtual ~QDOSXTableCellData();

    QString title() const { return _title; }
    // The setters store, then notify the contents observable.
    void setTitle(const QString &title);
    QDOSXTableIcon icon() const { return _icon; }
    void setIcon(const QDOSXTableIcon &icon);
    std::shared_ptr<zkc::BaseObservable<>> contentsObservable() const { return _observable; }

    // True for an empty text; otherwise whether the lower-cased text is a
    // plain substring of the lower-cased title. A cell without a title (a
    // null one) matches every text.
    virtual bool survivesFilter(const QString &text) const;
    // The text of the cell for screen readers: the title and, for the kinds
    // that have one, the detail or badge.
    virtual QString accessibleText() const { return _title; }

    virtual const char *className() const { return "QDOSXTableCellData"; }
    // <prefix>.macos.tables.<class name>
    QString cellType() const;
    QString description() const;

protected:
    // Whether the lower-cased `lowered` is found in `text` lower-cased.
    static bool matchesLowered(const QString &text, const QString &lowered);
    // The title lower-cased, kept until the title changes.
    const QString &loweredTitle() const;

private:
    QString _title;
    QDOSXTableIcon _icon;
    std::shared_ptr<zkc::BaseObservable<>> _observable;
    mutable QString _loweredTitle;
    mutable bool _loweredValid = false;
};
