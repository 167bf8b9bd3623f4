#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXView.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
namespace qdw {
class Project;
}

class QDOSXProjectSidebarConnectProjectMetadataSection : public QDOSXView {
    Q_OBJECT
public:
    QDOSXProjectSidebarConnectProjectMetadataSection(const pf::Rect &frame,
                                                     const std::shared_ptr<qdw::Project> &project);
    void updateProject(const std::shared_ptr<qdw::Project> &project);
    double requiredHeight() const;
    void openWebpageButtonPressed();

    QPushButton *editButton() const { return _editButton; }
    QPushButton *webPageButton() const { return _webPageButton; }
    QLabel *visibilityLabel() const { return _visibilityLabel; }
    QLabel *titleField() const { return _titleField; }
    QPlainTextEdit *descriptionField() const { return _descriptionField; }
    double titleHeight() const { return _titleHeight; }
    double descriptionHeight() const { return _descriptionHeight; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitTexts();

    std::shared_ptr<qdw::Project> _project;
    QLabel *_lockView;
    QLabel *_visibilityLabel;
    QPushButton *_webPageButton;
    QLabel *_titleField;
    QPlainTextEdit *_descriptionField;
    QPushButton *_editButton;
    double _titleHeight = 14;
    double _descriptionHeight = 20;
};
