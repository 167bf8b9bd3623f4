#pragma once

// The question asked when a file does not read as text in the encoding
// Marqel reads and writes files in: the encodings of the Encoding menu that
// do read its bytes, a filter over them, a preview of the file's beginning
// in the one selected, and Open or Cancel. The encoding named by the file's
// own "\usepackage[...]{inputenc}" comes selected when it reads the file.

#include <QDialog>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace zkc {
class Data;
}

class QDOSXEncodingChooser : public QDialog {
    Q_OBJECT
public:
    // `failed`: the encoding that did not read the bytes (left out of the
    // list); `openDocuments`: how many documents are open (they would be
    // converted to the chosen encoding, which the text says).
    QDOSXEncodingChooser(const QString &path, std::shared_ptr<zkc::Data> data, uint32_t failed, int openDocuments,
                         QWidget *parent = nullptr);

    // The selected encoding; none when nothing is selected.
    std::optional<uint32_t> chosenEncoding() const;
    // Selects the encoding when the list offers it (and it is not filtered
    // out); whether it did.
    bool selectEncoding(uint32_t encoding);
    // The encodings offered, in the Encoding menu's order.
    std::vector<uint32_t> offeredEncodings() const;
    QString previewText() const;
    QLineEdit *filterField() const { return _filter; }
    QListWidget *encodingList() const { return _list; }
    QPushButton *openButton() const { return _open; }

    // The encoding that a "\usepackage[option]{inputenc}" option names, when
    // the Encoding menu has it.
    static std::optional<uint32_t> encodingForInputencOption(const QString &option);

private:
    void _applyFilter();
    void _showPreview();

    std::shared_ptr<zkc::Data> _data;
    QLabel *_message = nullptr;
    QLineEdit *_filter = nullptr;
    QListWidget *_list = nullptr;
    QPlainTextEdit *_preview = nullptr;
    QPushButton *_open = nullptr;
};
