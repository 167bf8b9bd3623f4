#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/sidebar/QDOSXProjectTextSearchResultsCellData.h"
#include "ui/sidebar/platform/SearchField.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/widgets/QDOSXAttributedLabel.h"

class QDOSXProjectTextSearchResultsCellView : public QDOSXTableCellView {
    Q_OBJECT
public:
    QDOSXProjectTextSearchResultsCellView(const pf::Rect &frame,
                                          const std::shared_ptr<QDOSXProjectTextSearchResultsCellData> &data);

    std::shared_ptr<QDOSXTableCellData> data() const override { return _data; }
    void setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell) override;
    void update();
    void recomputeContentViewTessellation() override;
    void updateLabelTextColoursForBackgroundStyle(int style) override;
    void viewDidChangeEffectiveAppearance() override;
    bool ticked() const;
    void setTicked(bool ticked);

    QDOSXAttributedLabel *titleField() const { return _titleField; }
    QDOSXLabel *lineNumberField() const { return _lineNumberField; }
    QDOSXImageView *tickView() const { return _tickView; }

private:
    std::shared_ptr<QDOSXProjectTextSearchResultsCellData> _data;
    QDOSXAttributedLabel *_titleField = nullptr;
    QDOSXLabel *_lineNumberField = nullptr;
    QDOSXImageView *_tickView = nullptr;
    QDOSXTilePtr _numberTile;
    QDOSXTilePtr _titleTile;
    QDOSXTilePtr _tickViewTile;
};
