#include "ui/shell/QDOSXEncodingChooser.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

#include "app/core/Settings.h"
#include "app/document/InputencSniffer.h"
#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "core/platform/qt/QtBridge.h"
#include "core/text/Encoding.h"
#include "core/text/String.h"

using zkc::qStringFromString;

namespace {

// The preview shows the beginning of the file.
const int kPreviewCharacters = 4000;

} // namespace

std::optional<uint32_t> QDOSXEncodingChooser::encodingForInputencOption(const QString &option)
{
    static const std::map<QString, int> options = {
        {QStringLiteral("utf8"), zkc::kEncodingUTF8},
        {QStringLiteral("ascii"), zkc::kEncodingASCII},
        {QStringLiteral("latin1"), zkc::kEncodingISOLatin1},
        {QStringLiteral("latin2"), zkc::kEncodingISOLatin2},
        {QStringLiteral("latin3"), zkc::kEncodingISOLatin3},
        {QStringLiteral("latin4"), zkc::kEncodingISOLatin4},
        {QStringLiteral("latin5"), zkc::kEncodingISOLatin5},
        {QStringLiteral("latin9"), zkc::kEncodingISOLatin9},
        {QStringLiteral("latin10"), zkc::kEncodingISOLatin10},
        {QStringLiteral("ansinew"), zkc::kEncodingWindows1252},
        {QStringLiteral("cp1252"), zkc::kEncodingWindows1252},
        {QStringLiteral("cp1250"), zkc::kEncodingWindows1250},
        {QStringLiteral("cp1257"), zkc::kEncodingWindows1257},
        {QStringLiteral("applemac"), zkc::kEncodingMacRoman},
        {QStringLiteral("macce"), zkc::kEncodingMacCentralEuropean},
        {QStringLiteral("next"), zkc::kEncodingNextStep},
        {QStringLiteral("cp437"), zkc::kEncodingDOS437},
        {QStringLiteral("cp850"), zkc::kEncodingDOS850},
        {QStringLiteral("cp852"), zkc::kEncodingDOS852},
        {QStringLiteral("cp865"), zkc::kEncodingDOS865},
    };
    auto found = options.find(option.trimmed().toLower());
    if (found == options.end()) {
        return std::nullopt;
    }
    return zkc::cfStringEncodingForEncoding(found->second);
}

QDOSXEncodingChooser::QDOSXEncodingChooser(const QString &path, std::shared_ptr<zkc::Data> data, uint32_t failed,
                                           int openDocuments, QWidget *parent)
    : QDialog(parent), _data(std::move(data))
{
    setObjectName(QStringLiteral("Marqel Encoding Chooser"));
    setWindowTitle(QStringLiteral("Choose the Encoding of \"%1\"").arg(QFileInfo(path).fileName()));
    setAccessibleName(QStringLiteral("Marqel Encoding Chooser"));

    // "UTF8 - Recommended for ..." is named by its first part here.
    QString failedName =
        qStringFromString(qd::Settings::displayNameForEncoding(failed)).section(QStringLiteral(" - "), 0, 0);
    QString text = QStringLiteral("\"%1\" is not text in %2, the encoding Marqel reads and writes files in. "
                                  "Choose the encoding it is written in: Marqel opens it in that encoding and "
                                  "reads and writes files in it from now on (as the Encoding menu sets it).")
                       .arg(QFileInfo(path).fileName(), failedName);
    if (openDocuments > 0) {
        text += QStringLiteral(" The %1 open documents are converted to it.").arg(openDocuments);
    }
    _message = new QLabel(text, this);
    _message->setWordWrap(true);
    _message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _message->setAccessibleName(QStringLiteral("Encoding Question"));

    _filter = new QLineEdit(this);
    _filter->setPlaceholderText(QStringLiteral("Filter encodings"));
    _filter->setAccessibleName(QStringLiteral("Filter Encodings"));
    _filter->setClearButtonEnabled(true);

    _list = new QListWidget(this);
    _list->setAccessibleName(QStringLiteral("Encodings"));
    _list->setSelectionMode(QAbstractItemView::SingleSelection);

    _preview = new QPlainTextEdit(this);
    _preview->setReadOnly(true);
    _preview->setAccessibleName(QStringLiteral("Encoding Preview"));
    _preview->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    auto *buttons = new QDialogButtonBox(this);
    _open = buttons->addButton(QStringLiteral("Open"), QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    _open->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    Q_UNUSED(cancel);

    auto *listLabel = new QLabel(QStringLiteral("&Encodings that read the file:"), this);
    listLabel->setBuddy(_list);
    auto *previewLabel = new QLabel(QStringLiteral("&Beginning of the file in the selected encoding:"), this);
    previewLabel->setBuddy(_preview);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_message);
    layout->addWidget(_filter);
    layout->addWidget(listLabel);
    layout->addWidget(_list, 1);
    layout->addWidget(previewLabel);
    layout->addWidget(_preview, 2);
    layout->addWidget(buttons);

    // Every encoding of the menu that reads the whole file, in the menu's
    // order; the one that failed is not offered again.
    std::map<uint32_t, zkc::String> names = qd::Settings::extendedEncodingNames();
    for (const auto &group : qd::Settings::extendedEncodingGroups()) {
        for (uint32_t encoding : group) {
            if (encoding == failed) {
                continue;
            }
            auto [decoded, ok] = zkc::String::stringFromDataInCFStringEncoding(_data, encoding);
            if (!ok) {
                continue;
            }
            auto *item = new QListWidgetItem(qStringFromString(names[encoding]), _list);
            item->setData(Qt::UserRole, encoding);
        }
    }

    connect(_filter, &QLineEdit::textChanged, this, [this] { _applyFilter(); });
    connect(_list, &QListWidget::currentRowChanged, this, [this] { _showPreview(); });
    connect(_list, &QListWidget::itemSelectionChanged, this, [this] { _showPreview(); });
    connect(_list, &QListWidget::itemActivated, this, [this] {
        if (chosenEncoding()) {
            accept();
        }
    });

    // The file's own word on its encoding first, else the first offered.
    std::optional<uint32_t> named;
    if (_data) {
        zkc::DataReader reader;
        if (reader.init(_data)) {
            named = encodingForInputencOption(qStringFromString(qd::sniffInputencOption(reader)));
        }
    }
    if (!named || !selectEncoding(*named)) {
        if (_list->count() > 0) {
            _list->setCurrentRow(0);
        }
    }
    _showPreview();
    _list->setFocus();
    resize(560, 520);
}

std::vector<uint32_t> QDOSXEncodingChooser::offeredEncodings() const
{
    std::vector<uint32_t> offered;
    for (int row = 0; row < _list->count(); ++row) {
        offered.push_back(_list->item(row)->data(Qt::UserRole).toUInt());
    }
    return offered;
}

std::optional<uint32_t> QDOSXEncodingChooser::chosenEncoding() const
{
    QListWidgetItem *item = _list->currentItem();
    if (!item || item->isHidden() || !item->isSelected()) {
        return std::nullopt;
    }
    return item->data(Qt::UserRole).toUInt();
}

bool QDOSXEncodingChooser::selectEncoding(uint32_t encoding)
{
    for (int row = 0; row < _list->count(); ++row) {
        QListWidgetItem *item = _list->item(row);
        if (item->data(Qt::UserRole).toUInt() == encoding && !item->isHidden()) {
            _list->setCurrentItem(item);
            item->setSelected(true);
            return true;
        }
    }
    return false;
}

QString QDOSXEncodingChooser::previewText() const
{
    return _preview->toPlainText();
}

void QDOSXEncodingChooser::_applyFilter()
{
    QString wanted = _filter->text().trimmed();
    QListWidgetItem *firstShown = nullptr;
    for (int row = 0; row < _list->count(); ++row) {
        QListWidgetItem *item = _list->item(row);
        bool shown = wanted.isEmpty() || item->text().contains(wanted, Qt::CaseInsensitive);
        item->setHidden(!shown);
        if (shown && !firstShown) {
            firstShown = item;
        }
    }
    // The selection follows the filter: the first encoding still shown.
    QListWidgetItem *current = _list->currentItem();
    if (!current || current->isHidden()) {
        _list->setCurrentItem(firstShown);
        if (firstShown) {
            firstShown->setSelected(true);
        }
    }
    _showPreview();
}

void QDOSXEncodingChooser::_showPreview()
{
    std::optional<uint32_t> encoding = chosenEncoding();
    _open->setEnabled(encoding.has_value());
    if (!encoding) {
        _preview->setPlainText(QString());
        return;
    }
    auto [decoded, ok] = zkc::String::stringFromDataInCFStringEncoding(_data, *encoding);
    _preview->setPlainText(ok ? qStringFromString(decoded).left(kPreviewCharacters) : QString());
}
