#pragma once

// The completion pop-up: a small frameless window of the editor's window that
// lists completions below (or above) the word being typed, with an info box
// about the chosen one. It never takes the keyboard: the text view keeps the
// keys and the editor controller moves the selection through selectRow. It
// reports back only the user's own actions, as editor events: 4 hidden,
// 5 a row double-clicked, 6 a row chosen with the mouse.

#include <QAbstractListModel>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>
#include <vector>

#include "app/editor/AutocompleteItem.h"
#include "app/editor/EditorController.h"
#include "ui/widgets/QDOSXPopover.h"
#include "ui/widgets/QDOSXPopoverViewProtocol.h"
#include "ui/widgets/QDOSXView.h"

class QLabel;
class QListView;
class QPushButton;
class QTextBrowser;

namespace qd {

class AutocompleteRowDelegate;
class JumpDelegate;

// The rows of the list: the items' display texts, of one height.
class AutocompleteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setItems(const std::vector<std::shared_ptr<AutocompleteItem>> &items);
    const std::vector<std::shared_ptr<AutocompleteItem>> &items() const { return _items; }
    void setRowHeight(int height) { _rowHeight = height; }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<std::shared_ptr<AutocompleteItem>> _items;
    int _rowHeight = 16;
};

// The info box about one completion: its preview image, or its description
// with a "Jump to" button when it has a place in the project. Shown in a
// popover it leaves the keyboard where it was (the editor goes on typing).
class AutocompleteInfoView : public QDOSXView, public QDOSXPopoverViewProtocol {
    Q_OBJECT
public:
    explicit AutocompleteInfoView(const QString &title = QString(), QWidget *parent = nullptr);

    bool suppressFirstResponderWhenPopoverShows() override { return true; }

    static constexpr int minimumWidth = 100;
    static constexpr int minimumHeight = 120;

    std::shared_ptr<AutocompleteItem> item() const { return _item; }
    void setItem(const std::shared_ptr<AutocompleteItem> &item);
    std::shared_ptr<JumpDelegate> jumpDelegate() const { return _jumpDelegate.lock(); }
    void setJumpDelegate(const std::shared_ptr<JumpDelegate> &delegate) { _jumpDelegate = delegate; }
    void setWindowSize(QSize size) { _windowSize = size; }
    QSize requiredWindowSize() const;

    bool showTitle() const { return _title != nullptr; }
    bool showImage() const;
    bool showDescription() const { return !showImage(); }
    bool showJumpToButton() const;
    QString descriptionText() const;
    QPushButton *jumpToButton() const { return _jumpTo; }
    QLabel *imageLabel() const { return _image; }
    void jumpClicked();

private:
    void relayout();

    QLabel *_title = nullptr;
    QLabel *_image = nullptr;
    QTextBrowser *_description = nullptr;
    QPushButton *_jumpTo = nullptr;
    std::shared_ptr<AutocompleteItem> _item;
    std::weak_ptr<JumpDelegate> _jumpDelegate;
    QSize _windowSize;
};

class AutocompletePopover : public QWidget {
    Q_OBJECT
public:
    // The window goes with the editor's window, over it.
    explicit AutocompletePopover(QWidget *editor);
    ~AutocompletePopover() override;

    static constexpr int maximumRows = 6;
    static constexpr double rowHeightFactor = 1.4;

    void setEventReceiver(const EditorEventReceiver &receiver) { _receiver = receiver; }
    // Replaces the list; the window is laid out again by the caller.
    void setAutocompleteList(const std::vector<std::shared_ptr<AutocompleteItem>> &items, double maxWidth);
    const std::vector<std::shared_ptr<AutocompleteItem>> &items() const { return _model.items(); }
    // Screen rectangles (Qt's, y downwards): what the pop-up stays inside,
    // and the word it goes with.
    void setVisibleRectOfWindow(const QRect &visible, const QRect &partial);
    void updateFrameFromAnchorPoint() { relayoutWindow(); }
    void show();
    void hide();
    bool currentlyShowing() const { return _showing; }
    int64_t selectedRow() const;
    // Selects and reveals a row without reporting it.
    void selectRow(int64_t row);
    std::shared_ptr<AutocompleteItem> currentAutocompletion() const;
    bool validRow(int64_t row) const { return row >= 0 && (size_t)row < _model.items().size(); }
    void setJumpDelegate(const std::shared_ptr<JumpDelegate> &delegate) { _info->setJumpDelegate(delegate); }

    // The width for a list: the widest display text of its first 50 items
    // times 1.4, kept within 300 and 500 (300 for none).
    double recommendedWidthForList(const std::vector<std::shared_ptr<AutocompleteItem>> &items) const;
    bool windowBelowSelection() const { return _below; }
    int rowHeight() const { return _rowHeight; }
    QFont rowFont() const { return _rowFont; }
    QListView *table() const { return _table; }
    // The row's icon as drawn (white when selected): for checks.
    QImage rowIcon(int64_t row, bool selected) const;
    AutocompleteInfoView *infoView() const { return _info; }
    void reloadFromSettings();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void relayoutWindow();
    void send(int32_t type, int64_t row);

    QPointer<QWidget> _editor;
    QListView *_table = nullptr;
    AutocompleteRowDelegate *_rows = nullptr;
    AutocompleteInfoView *_info = nullptr;
    AutocompleteListModel _model;
    EditorEventReceiver _receiver;
    std::shared_ptr<zkc::Deferred> _token;
    int _ignoreSelectionChange = 0;
    bool _showing = false;
    bool _below = true;
    double _width = 300;
    int _rowHeight = 16;
    QFont _rowFont;
    QRect _visible;
    QRect _partial;
};

} // namespace qd
