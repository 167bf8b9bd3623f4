#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"

// A kind of run ("Bibliography", "Index") and, from two runs on, its count.
class QDOSXTypesetBarTypesetAuxRunsView : public QDOSXTessellation {
    Q_OBJECT
public:
    QDOSXTypesetBarTypesetAuxRunsView(const QString &title, const QString &pluralTitle, QWidget *parent = nullptr);

    void updateNumberOfRuns(uint64_t runs);
    static double labelHorizontalPadding() { return 2.0; }
    double requiredWidth() const;

    QDOSXLabel *label() const { return _label; }
    QDOSXLabel *countBadge() const { return _countBadge; }
    bool badgeShown() const { return _countBadgeTile->active(); }

private:
    QString _title;
    QString _pluralTitle;
    QDOSXLabel *_label = nullptr;
    QDOSXLabel *_countBadge = nullptr;
    QDOSXTilePtr _labelTile;
    QDOSXTilePtr _countBadgeTile;
};
