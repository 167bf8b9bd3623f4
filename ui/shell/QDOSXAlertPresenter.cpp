#include "ui/shell/QDOSXAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include "core/platform/qt/QtBridge.h"

void QDOSXAlertPresenter::install()
{
    qd::platform::setAlertPresenter(&QDOSXAlertPresenter::present);
}

QMessageBox *QDOSXAlertPresenter::makeAlertBox(const qd::platform::AlertPresentation &presentation, QLineEdit **field,
                                               QWidget *parent)
{
    auto *box = new QMessageBox(parent ? parent : QApplication::activeWindow());
    box->setObjectName(QStringLiteral("Marqel Alert"));
    box->setWindowTitle(QStringLiteral("Marqel"));
    box->setIcon(QMessageBox::Warning);
    box->setText(zkc::qStringFromString(presentation.title));
    box->setInformativeText(zkc::qStringFromString(presentation.message));
    box->setWindowModality(Qt::ApplicationModal);
    // Buttons keep the alert's order: each gets a role that Qt does not
    // reorder (all "action" buttons, laid out as added).
    QPushButton *first = nullptr;
    QPushButton *last = nullptr;
    for (size_t i = 0; i < presentation.buttons.size(); ++i) {
        QPushButton *button = box->addButton(zkc::qStringFromString(presentation.buttons[i]), QMessageBox::ActionRole);
        button->setProperty("zkButtonIndex", static_cast<qlonglong>(i));
        first = first ? first : button;
        last = button;
    }
    if (first) {
        box->setDefaultButton(first);
    }
    if (last) {
        box->setEscapeButton(last);
    }
    if (field) {
        *field = nullptr;
    }
    if (presentation.inputPlaceholder) {
        auto *edit = new QLineEdit(box);
        edit->setObjectName(QStringLiteral("Alert Input"));
        edit->setPlaceholderText(zkc::qStringFromString(*presentation.inputPlaceholder));
        edit->setAccessibleName(zkc::qStringFromString(*presentation.inputPlaceholder));
        edit->setFixedSize(200, 24);
        // Under the informative text, in the box's own grid.
        if (auto *grid = qobject_cast<QGridLayout *>(box->layout())) {
            grid->addWidget(edit, grid->rowCount(), 1, 1, grid->columnCount() - 1, Qt::AlignLeft);
        }
        edit->setFocus();
        if (field) {
            *field = edit;
        }
    }
    return box;
}

qd::platform::AlertAnswer QDOSXAlertPresenter::present(const qd::platform::AlertPresentation &presentation)
{
    QLineEdit *field = nullptr;
    QMessageBox *box = makeAlertBox(presentation, &field);
    box->exec();
    qd::platform::AlertAnswer answer;
    answer.button = -1;
    if (QAbstractButton *clicked = box->clickedButton()) {
        QVariant index = clicked->property("zkButtonIndex");
        answer.button = index.isValid() ? static_cast<long>(index.toLongLong()) : -1;
    }
    if (field) {
        answer.typedText = zkc::stringFromQString(field->text());
    }
    box->deleteLater();
    return answer;
}
