#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/cloud/QDOSXConnectProjectsCellData.h"
#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/table/QDOSXTableCellData.h"
#include "ui/widgets/table/QDOSXTableCellView.h"

class QLabel;
class QPushButton;
namespace qdw {
class Project;
}

class QDOSXConnectProjectsCellView : public QDOSXTableCellView {
    Q_OBJECT
public:
    QDOSXConnectProjectsCellView(const pf::Rect &frame, const std::shared_ptr<QDOSXConnectProjectsCellData> &data);
    static double requiredHeight() { return 90; }

    std::shared_ptr<QDOSXTableCellData> data() const override { return _data; }
    void setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell) override;
    void resizeSubviewsWithOldSize(const pf::Size &oldSize) override;

    std::function<void(std::shared_ptr<qdw::Project>)> openProjectButtonHandler;
    std::function<void(std::shared_ptr<qdw::Project>)> deleteProjectButtonHandler;
    void openProjectButtonPressed();
    void slugURLButtonPressed();
    void deleteProjectButtonPressed();

    QLabel *titleField() const { return _titleField; }
    QLabel *descriptionField() const { return _descriptionField; }
    QLabel *statsField() const { return _statsField; }
    QPushButton *openButton() const { return _openButton; }
    QPushButton *websiteButton() const { return _websiteButton; }
    QPushButton *deleteButton() const { return _deleteButton; }

private:
    void fill();
    std::shared_ptr<QDOSXConnectProjectsCellData> _data;
    QLabel *_iconView;
    QLabel *_titleField;
    QLabel *_descriptionField;
    QLabel *_statsField;
    QPushButton *_openButton;
    QPushButton *_websiteButton;
    QPushButton *_deleteButton;
};
