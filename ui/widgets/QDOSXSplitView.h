#pragma once

#include <QSplitter>

// Panes side by side (or stacked) with thin dividers in the border colour.
class QDOSXSplitView : public QSplitter {
    Q_OBJECT
public:
    explicit QDOSXSplitView(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

    static constexpr int kDividerThickness = 1;

protected:
    QSplitterHandle *createHandle() override;
};
