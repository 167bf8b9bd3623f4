#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"

namespace qd {
class PlatformImage;
}

// The thin bar above a table's rows: always `barHeight` points high; its items
// lie in a nested tessellation.
class QDOSXUtilityBar : public QDOSXTessellation {
    Q_OBJECT
public:
    explicit QDOSXUtilityBar(const pf::Rect &frame, int orientation = QDOSXTessellationOrientationHorizontal,
                             QWidget *parent = nullptr);

    static double standardHeight() { return 29; }
    virtual double barHeight() const { return standardHeight(); }
    virtual double minimumFilterFieldWidth() const { return 60; }
    virtual double standardIconWidth() const { return 22; }

    QDOSXTessellation *controlsTessellation();
    // Left items lie left to right in the order added, right items right to
    // left; the main field takes the room left over.
    void addLeftItem(pf::View *view, double width, const pf::EdgeInsets &insets, bool designateMainField)
    {
        addItem(false, view, width, insets, designateMainField);
    }
    void addRightItem(pf::View *view, double width, const pf::EdgeInsets &insets, bool designateMainField)
    {
        addItem(true, view, width, insets, designateMainField);
    }
    void setFrame(const pf::Rect &frame) override;

    static QDOSXFilterField *standardFilterFieldWithIcon(std::shared_ptr<qd::platform::PlatformImage> icon);
    // Nil here; each concrete bar answers its own field.
    virtual QDOSXFilterField *filterField() const { return nullptr; }
    virtual void setupControls() {}

private:
    void addItem(bool right, pf::View *view, double width, const pf::EdgeInsets &insets, bool designateMainField);
    QDOSXTessellation *_controls = nullptr;
};
