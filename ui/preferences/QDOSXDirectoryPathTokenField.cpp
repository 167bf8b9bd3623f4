#include "ui/preferences/QDOSXDirectoryPathTokenField.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "app/core/Settings.h"
#include "core/base/Log.h"
#include "ui/preferences/QDDirectoryPathToken.h"
#include "ui/sidebar/QDOSXSSBUtils.h"

QDOSXDirectoryPathTokenField::QDOSXDirectoryPathTokenField(const QString &accessibleName, QWidget *parent)
    : QWidget(parent), _list(new QListWidget(this)), _line(new QLineEdit(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    _list->setFlow(QListView::LeftToRight);
    _list->setWrapping(true);
    _list->setSpacing(2);
    _list->setFixedHeight(34);
    _list->setAccessibleName(accessibleName);
    _list->setAccessibleDescription(tr("Press Delete to remove the selected folder"));
    _list->installEventFilter(this);
    _line->setAccessibleName(accessibleName + tr(": new folder"));
    _line->setPlaceholderText(tr("Type a folder, then Return"));
    layout->addWidget(_list);
    layout->addWidget(_line);
    setAccessibleName(accessibleName);
    connect(_line, &QLineEdit::returnPressed, this, [this] {
        QString typed = _line->text();
        _line->clear();
        commit(typed);
    });
    connect(_line, &QLineEdit::textEdited, this, [this](const QString &typed) {
        // ",", ";" and ":" end a folder, as Return does.
        int last = -1;
        for (QChar separator : {QLatin1Char(','), QLatin1Char(';'), QLatin1Char(':')}) {
            last = std::max(last, int(typed.lastIndexOf(separator)));
        }
        if (last < 0) {
            return;
        }
        _line->setText(typed.mid(last + 1));
        commit(typed.left(last));
    });
}

void QDOSXDirectoryPathTokenField::setPaths(const QStringList &paths)
{
    if (paths == _paths && _list->count() == paths.size()) {
        return;
    }
    _paths = paths;
    rebuild();
}

void QDOSXDirectoryPathTokenField::commit(const QString &typed)
{
    QStringList added;
    for (const QString &piece : typed.split(QRegularExpression(QStringLiteral("[,;:]")))) {
        if (auto token = QDDirectoryPathToken::initWithPath(piece)) {
            added.append(token->path());
        }
    }
    if (added.isEmpty()) {
        return;
    }
    QStringList changed = _paths + added;
    _paths = changed;
    rebuild();
    if (_changed) {
        _changed(changed);
    }
}

void QDOSXDirectoryPathTokenField::rebuild()
{
    _list->clear();
    for (const QString &path : _paths) {
        auto *item = new QListWidgetItem(path, _list);
        QDDirectoryPathToken token = *QDDirectoryPathToken::initWithPath(path.isEmpty() ? QStringLiteral("/") : path);
        if (token.valid()) {
            // A token: framed and highlighted like a chip.
            item->setIcon(QIcon::fromTheme(QStringLiteral("folder")));
            item->setBackground(palette().brush(QPalette::Midlight));
            item->setData(Qt::AccessibleDescriptionRole, tr("folder"));
        } else {
            // Plain text: a folder that is not there.
            QFont font = item->font();
            font.setItalic(true);
            item->setFont(font);
            item->setData(Qt::AccessibleDescriptionRole, tr("folder not found"));
        }
    }
}

bool QDOSXDirectoryPathTokenField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _list && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) && _list->currentRow() >= 0) {
            int row = _list->currentRow();
            if (row < _paths.size()) {
                QStringList changed = _paths;
                changed.removeAt(row);
                _paths = changed;
                rebuild();
                _list->setCurrentRow(std::min(row, int(_paths.size()) - 1));
                if (_changed) {
                    _changed(changed);
                }
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
