#include "ui/preferences/QDOSXExtensionTokenField.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>

#include "ui/preferences/QDFileExtensionToken.h"

QDOSXExtensionTokenField::QDOSXExtensionTokenField(const QString &accessibleName, QWidget *parent)
    : QWidget(parent), _chips(new QHBoxLayout), _line(new QLineEdit(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    _chips->setContentsMargins(0, 0, 0, 0);
    _chips->setSpacing(4);
    layout->addLayout(_chips);
    layout->addWidget(_line, 1);
    _line->setAccessibleName(accessibleName);
    _line->setPlaceholderText(tr("Type an extension, then Return"));
    _line->installEventFilter(this);
    setAccessibleName(accessibleName);
    setFocusProxy(_line);
    connect(_line, &QLineEdit::returnPressed, this, &QDOSXExtensionTokenField::commitTypedText);
    connect(_line, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (text.endsWith(QLatin1Char(','))) {
            commitTypedText();
        }
    });
}

void QDOSXExtensionTokenField::setExtensions(const QStringList &extensions)
{
    QStringList kept;
    for (const QString &extension : extensions) {
        if (auto token = QDFileExtensionToken::initWithExtension(extension)) {
            kept.append(token->extension());
        }
    }
    if (kept == _extensions && _chips->count() == kept.size()) {
        return;
    }
    _extensions = kept;
    rebuildChips();
}

void QDOSXExtensionTokenField::commitTypedText()
{
    QString text = _line->text();
    if (text.endsWith(QLatin1Char(','))) {
        text.chop(1);
    }
    auto token = QDFileExtensionToken::initWithExtension(text);
    if (!token) {
        // Nothing that makes a token: refused, nothing written.
        _line->clear();
        return;
    }
    _line->clear();
    QStringList changed = _extensions;
    changed.append(token->extension());
    _extensions = changed;
    rebuildChips();
    if (_changed) {
        _changed(changed);
    }
}

void QDOSXExtensionTokenField::copyToken(int index)
{
    if (index < 0 || index >= _extensions.size()) {
        return;
    }
    auto token = QDFileExtensionToken::initWithExtension(_extensions.at(index));
    if (!token) {
        return;
    }
    // The token's archive for token fields, its extension for everything
    // else.
    auto *data = new QMimeData;
    data->setData(tokenMimeType(), token->archive());
    data->setText(token->extension());
    QApplication::clipboard()->setMimeData(data);
}

bool QDOSXExtensionTokenField::pasteTokens()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(tokenMimeType())) {
        return false;
    }
    auto token = QDFileExtensionToken::initWithArchive(data->data(tokenMimeType()));
    if (!token) {
        // An archive that does not read back: nothing is pasted.
        return true;
    }
    QStringList changed = _extensions;
    changed.append(token->extension());
    _extensions = changed;
    rebuildChips();
    _line->setFocus(Qt::OtherFocusReason);
    if (_changed) {
        _changed(changed);
    }
    return true;
}

void QDOSXExtensionTokenField::removeAt(int index)
{
    if (index < 0 || index >= _extensions.size()) {
        return;
    }
    QStringList changed = _extensions;
    changed.removeAt(index);
    _extensions = changed;
    rebuildChips();
    _line->setFocus(Qt::OtherFocusReason);
    if (_changed) {
        _changed(changed);
    }
}

void QDOSXExtensionTokenField::rebuildChips()
{
    while (QLayoutItem *item = _chips->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < _extensions.size(); ++i) {
        auto *chip = new QPushButton(_extensions.at(i) + QStringLiteral("  \u00d7"), this);
        chip->setObjectName(QStringLiteral("token"));
        chip->setAccessibleName(_extensions.at(i));
        chip->setAccessibleDescription(tr("Press Space or Delete to remove, Ctrl+C to copy"));
        chip->setAutoDefault(false);
        chip->setFlat(true);
        chip->setStyleSheet(QStringLiteral("QPushButton#token { border: 1px solid palette(mid); border-radius: 8px;"
                                           " padding: 1px 6px; background: palette(midlight); }"
                                           "QPushButton#token:focus { border-color: palette(highlight); }"));
        chip->installEventFilter(this);
        connect(chip, &QPushButton::clicked, this, [this, i] { removeAt(i); });
        _chips->addWidget(chip);
    }
}

bool QDOSXExtensionTokenField::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == _line && key->key() == Qt::Key_Backspace && _line->text().isEmpty() && !_extensions.isEmpty()) {
            removeAt(int(_extensions.size()) - 1);
            return true;
        }
        if (watched == _line && key->matches(QKeySequence::Paste) && pasteTokens()) {
            return true;
        }
        if (watched != _line && (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut))) {
            int index = _chips->indexOf(static_cast<QWidget *>(watched));
            if (index >= 0) {
                copyToken(index);
                if (key->matches(QKeySequence::Cut)) {
                    removeAt(index);
                }
                return true;
            }
        }
        if (watched != _line && (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace)) {
            int index = _chips->indexOf(static_cast<QWidget *>(watched));
            if (index >= 0) {
                removeAt(index);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
