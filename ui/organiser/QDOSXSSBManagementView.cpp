#include "ui/organiser/QDOSXSSBManagementView.h"

#include <QCursor>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>

#include "app/core/Alerts.h"
#include "app/core/AppController.h"
#include "app/core/Utilities.h"
#include "app/filesystem/FileIcons.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/resources/Image.h"
#include "app/resources/QDLocalisationManager.h"
#include "core/base/Date.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/organiser/QDOSXOrganiserRightPane.h"
#include "ui/organiser/QDOSXOrganiserManager.h"
#include "ui/platform/Button.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/sidebar/FileBrowserSupport.h"
#include "ui/sidebar/QDOSXSSBUtils.h"
#include "ui/sidebar/FolderAccessSlideshows.h"
#include "ui/sidebar/QDOSXSSBGeneralInfoSlideshow.h"
#include "ui/sidebar/SidebarMainThread.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/QDOSXPlaceholderView.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/organiser/QDOSXSSBManagementUtilityBar.h"
#include "ui/organiser/QDOSXSSBManagementCellData.h"
#include "ui/organiser/QDOSXSSBManagementCellView.h"

using filebrowser::localised;
using zkc::qStringFromString;
using zkc::stringFromQString;

namespace {

pf::Button *textButton(const QString &title, const QString &accessibleName)
{
    auto *button = new pf::Button(title);
    pf::applyStylingForContentType(button, 0, false);
    button->setAccessibleName(accessibleName);
    return button;
}

QLabel *explanation(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setAccessibleName(text);
    return label;
}

std::pair<std::shared_ptr<qd::FileSystem>, std::shared_ptr<qd::FileSystemItem>> linkedItemAt(const QString &path,
                                                                                             const char *where)
{
    auto manager = qd::FileSystemManager::shared();
    auto [fileSystem, error] = manager
                                   ? manager->sharedFileSystemForPath(stringFromQString(path))
                                   : std::pair<std::shared_ptr<qd::FileSystem>, std::shared_ptr<zkc::BaseError<>>>{};
    if (error || !fileSystem) {
        zkc::error("URL does not belong to a file system (1): ", stringFromQString(path));
        return {};
    }
    auto [item, itemError] = fileSystem->itemForPath(stringFromQString(path));
    if (itemError || !item) {
        zkc::error("URL does not belong to a file system (2): ", stringFromQString(path));
        return {};
    }
    (void)where;
    return {fileSystem, item};
}

} // namespace

QDOSXSSBManagementView::QDOSXSSBManagementView(const pf::Rect &frame, QWidget *parent) : QDOSXView(frame, parent)
{
    _introLabel = explanation(QStringLiteral("You are running Marqel in its folder-access mode, which allows it "
                                             "access to only those documents that you have explicilty given it "
                                             "permission to open."));
    _introLabel->setParent(this);
    _learnMore = textButton(QStringLiteral("Learn more..."), QStringLiteral("Learn more about Sandboxing..."));
    _learnMore->setParent(this);
    QPointer<QDOSXSSBManagementView> weak(this);
    _learnMore->setClickHandler([weak](pf::Button *) {
        if (weak) {
            weak->showSSBGeneralInfoSlideshow();
        }
    });
    _listLabel = explanation(QStringLiteral("You have given Marqel permission to open following files and folders "
                                            "and files. You may add more items to the list, or remove items you no "
                                            "longer wish Marqel to access."));
    _listLabel->setParent(this);
    _tableContainer = new QDOSXView(pf::Rect(0, 0, 10, 10));
    _tableContainer->setAutoresizesSubviews(true);
    addSubview(_tableContainer);
    addTableContainerSubViews();
    _urlListChangeToken = qd::LocalSharedFileSystem::sharedChangeObservable()->addObserverBlock([weak](zkc::String) {
        sidebar::onMainThread([weak] {
            if (weak) {
                weak->refresh();
            }
        });
    });
    refresh();
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("File Accessibility Section"));
    resizeSubviewsWithOldSize(frame.size);
}

QDOSXSSBGeneralInfoSlideshow *QDOSXSSBManagementView::generalInfoSlideshow() const
{
    return _ssbGeneralInfoSlideshow;
}

QDOSXSSBManagementView::~QDOSXSSBManagementView()
{
    _urlListChangeToken.reset();
    if (_ssbGeneralInfoSlideshow) {
        _ssbGeneralInfoSlideshow->deleteLater();
    }
}

void QDOSXSSBManagementView::registerAsOrganiserTab()
{
    QDOSXOrganiserRightPane::setSSBManagementViewMaker([]() -> QDOSXView * { return new QDOSXSSBManagementView; });
}

void QDOSXSSBManagementView::resizeSubviewsWithOldSize(const pf::Size &oldSize)
{
    QDOSXView::resizeSubviewsWithOldSize(oldSize);
    const int width = static_cast<int>(bounds().size.width);
    const int height = static_cast<int>(bounds().size.height);
    // Room for the texts at the desktop's font, at least the designed heights.
    const int intro = std::max(65, _introLabel->heightForWidth(width - 20) + 10);
    const int list = std::max(65, _listLabel->heightForWidth(width - 20) + 10);
    _introLabel->setGeometry(10, 5, width - 20, intro - 10);
    _learnMore->setGeometry((width - 150) / 2, intro, 150, 24);
    _listLabel->setGeometry(10, intro + 25 + 5, width - 20, list - 10);
    const int top = intro + 25 + list;
    // Frames count from the bottom edge: the list fills what the texts
    // above it leave.
    _tableContainer->setFrame(pf::Rect(0, 0, width, std::max(10, height - top)));
    _tablePlaceholderView->setFrame(_tableContainer->bounds());
    _table->setFrame(_tableContainer->bounds());
}

void QDOSXSSBManagementView::addTableContainerSubViews()
{
    _tablePlaceholderView = new QDOSXPlaceholderView(_tableContainer->bounds());
    _tablePlaceholderView->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    _tablePlaceholderView->setAccessibilityIdentifier(QStringLiteral("File Accessibility Placeholder"));
    _tableContainer->addSubview(_tablePlaceholderView);
    auto large = qd::defaultPlaceholderMessageAppearance();
    auto small = large;
    small.scale = 1;
    auto *grant = textButton(QStringLiteral("Grant access to a file or a folder..."),
                             QStringLiteral("Grant access to a file or a folder..."));
    QPointer<QDOSXSSBManagementView> weak(this);
    grant->setClickHandler([weak](pf::Button *) {
        if (weak) {
            weak->linkNewSSBItem();
        }
    });
    _tablePlaceholderView->setMessages(
        {QDPlaceholderMessage::withTitle(QStringLiteral("No files or folder have been granted permissions"), large),
         QDPlaceholderMessage::withCustomAuxView(QString(), new pf::WidgetHost(pf::Rect(0, 0, 250, 24), grant), large),
         QDPlaceholderMessage::withTitle(QStringLiteral("Files or folders for whom you have granted Marqel permission "
                                                        "to open will appear in this list."),
                                         small)});

    _utilityBar = new QDOSXSSBManagementUtilityBar(
        pf::Rect(0, 0, 10, 10),
        [weak] {
            if (weak) {
                weak->linkNewSSBItem();
            }
        },
        [weak] {
            if (weak) {
                weak->unlinkSelectedSSBItems();
            }
        });
    auto parameters = std::make_shared<QDOSXTableDisplayParameters>();
    parameters->setAllowsMultipleSelection(true);
    _table = new QDOSXTableView(_tableContainer->bounds(), parameters, _utilityBar);
    _table->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    _tableContainer->addSubview(_table);
    _table->underlyingOutlineView()->setAccessibleName(QStringLiteral("Accessible Files Table"));
    _table->underlyingOutlineView()->installEventFilter(this);
    _table->underlyingOutlineView()->viewport()->installEventFilter(this);
    _table->setCellViewGenerator([](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell) -> QDOSXTableCellView * {
        auto data = std::dynamic_pointer_cast<QDOSXSSBManagementCellData>(cell);
        return data ? new QDOSXSSBManagementCellView(pf::Rect(0, 0, 10, 10), data) : nullptr;
    });
    _table->setClickHandler([weak](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell, int32_t kind) {
        auto data = std::dynamic_pointer_cast<QDOSXSSBManagementCellData>(cell);
        if (weak && data && kind == 2) {
            weak->linkedURLClicked(data->url());
        }
    });
    _table->dragDropHandler().dropHandlerForRawPaths = [weak](const QStringList &paths, const QDOSXTableRowPtr &,
                                                              long) -> int32_t {
        for (const QString &path : paths) {
            if (weak) {
                weak->showSSBSolicitationSlideshowWithSuggestedPath(
                    path, qd::SSBSolicitationPurpose::DraggedPathRequiresExplicitAccessPermission, nullptr);
            }
        }
        return 0;
    };
    _table->setRootRow(QDOSXTableRowData::create(true));
    _table->hide();
}

void QDOSXSSBManagementView::refresh()
{
    _cachedURLs = qd::LocalSharedFileSystem::allRegisteredURLs();
    std::vector<QDOSXTableRowPtr> rows;
    uint64_t index = 1;
    for (const auto &url : _cachedURLs) {
        auto row = QDOSXTableRowData::create(false);
        row->setCells({std::make_shared<QDOSXSSBManagementCellData>(url, index++)});
        row->setRowHeight({true, QDOSXSSBManagementCellView::requiredHeight()});
        rows.push_back(row);
    }
    const bool any = !rows.empty();
    _table->rootRow()->setChildRows(std::move(rows));
    _table->reloadData();
    _table->expandRow(_table->rootRow(), true);
    _tablePlaceholderView->setVisible(!any);
    _table->setVisible(any);
}

std::vector<LinkedURL> QDOSXSSBManagementView::currentlySelectedURLs() const
{
    std::vector<LinkedURL> urls;
    for (const auto &row : _table->selectedRows()) {
        if (auto data = row ? std::dynamic_pointer_cast<QDOSXSSBManagementCellData>(row->primaryCell()) : nullptr) {
            urls.push_back(data->url());
        }
    }
    return urls;
}

void QDOSXSSBManagementView::linkNewSSBItem()
{
    presentOpenPanelAtPathAndRefresh(QString(), true, true, true, false);
}

void QDOSXSSBManagementView::presentOpenPanelAtPathAndRefresh(const QString &path, bool files, bool folders,
                                                              bool multiple, bool open)
{
    SSBSeekingPanelParams params;
    params.suggestedPath = path;
    params.canSelectFiles = files;
    params.canSelectFolders = folders;
    params.allowsMultipleSelection = multiple;
    params.openSelectedFile = open;
    QPointer<QDOSXSSBManagementView> weak(this);
    params.completion = [weak](const std::vector<bool> &flags) {
        if (std::find(flags.begin(), flags.end(), true) != flags.end()) {
            qd::presentAlert(zkc::String("Re-linking attempted"),
                             zkc::String("At least on of the items you're trying to link has already been linked "
                                         "directly or via one its parent folders."));
        }
        if (weak) {
            weak->refresh();
        }
    };
    QDOSXSSBUtils::presentSSBSeekingPanel(std::move(params));
}

std::pair<std::shared_ptr<zkc::BaseError<>>, bool> QDOSXSSBManagementView::openItemIfFile(const QString &path)
{
    const zkc::String text = stringFromQString(path);
    auto manager = qd::FileSystemManager::shared();
    auto [fileSystem, error] = manager
                                   ? manager->sharedFileSystemForPath(text)
                                   : std::pair<std::shared_ptr<qd::FileSystem>, std::shared_ptr<zkc::BaseError<>>>{};
    if (error || !fileSystem) {
        return {zkc::makeError(zkc::String("URL does not belong to a file system (1): ") + text), false};
    }
    auto [item, itemError] = fileSystem->itemForPath(text);
    if (itemError || !item) {
        return {zkc::makeError(zkc::String("URL does not belong to a file system (2): ") + text), false};
    }
    auto [exists, isFolder] = fileSystem->itemExists(item);
    if (!exists) {
        return {zkc::makeError(zkc::String("URL does not belong to a file system (3): ") + text), false};
    }
    if (isFolder) {
        return {nullptr, false};
    }
    QDOSXShellServices::shared()->performFullOpenWithUIForItem(item, nullptr);
    QDOSXOrganiserManager::shared()->closeOrganiser();
    return {nullptr, true};
}

void QDOSXSSBManagementView::linkedURLClicked(const LinkedURL &url)
{
    auto [error, opened] = openItemIfFile(qStringFromString(url.path));
    if (error) {
        zkc::error("linkedURLClicked: failed - ", error->message);
        qd::presentAlert(zkc::String("Cannot open the linked item."), error->message);
        return;
    }
    if (!opened) {
        showFolderContentsToPickFileToOpen(qStringFromString(url.path));
    }
}

void QDOSXSSBManagementView::showFolderContentsToPickFileToOpen(const QString &folder)
{
    auto *panel = new QFileDialog(window(), QStringLiteral("Select a root file to open in Marqel..."), folder);
    panel->setObjectName(QStringLiteral("Root File Panel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Open "));
    auto *note = explanation(QStringLiteral("Marqel has previously been given access to folder '%1'. Please select a "
                                            "file in this folder or any of its subfolders to open in the editor as "
                                            "the root file of a project.")
                                 .arg(QFileInfo(folder).fileName()));
    note->setParent(panel);
    if (auto *grid = qobject_cast<QGridLayout *>(panel->layout())) {
        grid->addWidget(note, grid->rowCount(), 0, 1, grid->columnCount());
    }
    _rootFilePanel = panel;
    QPointer<QDOSXSSBManagementView> weak(this);
    QObject::connect(panel, &QFileDialog::filesSelected, panel, [weak](const QStringList &files) {
        for (const QString &file : files) {
            if (!weak) {
                return;
            }
            auto [error, opened] = weak->openItemIfFile(file);
            if (error) {
                zkc::error("showFolderContentsToPickFileToOpen: failed - ", error->message);
                qd::presentAlert(zkc::String("Cannot open the file."), error->message);
            }
        }
    });
    panel->open();
}

void QDOSXSSBManagementView::unlinkSSBURLFromContextMenu(const LinkedURL &url)
{
    const auto selected = currentlySelectedURLs();
    for (const auto &one : selected) {
        if (one.path == url.path) {
            unlinkMultipleSSBURLs(selected, false);
            return;
        }
    }
    unlinkSingleSSBURL(url);
}

void QDOSXSSBManagementView::unlinkSingleSSBURL(const LinkedURL &url)
{
    auto revoke = qd::Action::create(zkc::String("Revoke Access"), zkc::String(), [url] {
        if (auto error = qd::LocalSharedFileSystem::unregisterURL(url)) {
            zkc::error("-- failed to revoke access '", url.path, "': ", error->message);
            qd::presentAlert(zkc::String("Failed to revoke access."), error->message);
        }
    });
    auto cancel = qd::Action::create(stringFromQString(localised("cancel")), zkc::String(), [] {});
    qd::presentAlertWithTwoActions(zkc::String("Revoke access to item?"),
                                   zkc::String("Are you sure you would like to remove this item? This will not delete "
                                               "the item at its original location, but simply unlink it from Marqel."),
                                   revoke, cancel);
}

void QDOSXSSBManagementView::unlinkSelectedSSBItems()
{
    unlinkMultipleSSBURLs(currentlySelectedURLs(), false);
}

void QDOSXSSBManagementView::clearAllSSBURLs()
{
    unlinkMultipleSSBURLs(_cachedURLs, true);
}

void QDOSXSSBManagementView::unlinkMultipleSSBURLs(const std::vector<LinkedURL> &urls, bool unlinksAll)
{
    if (urls.empty()) {
        return;
    }
    auto revoke = qd::Action::create(zkc::String("Revoke Access"), zkc::String(), [urls] {
        for (const auto &url : urls) {
            if (auto error = qd::LocalSharedFileSystem::unregisterURL(url)) {
                zkc::error("-- failed to unlink '", url.path, "': ", error->message);
                qd::presentAlert(zkc::String("Failed to revoke access."), error->message);
                return;
            }
        }
    });
    auto cancel = qd::Action::create(stringFromQString(localised("cancel")), zkc::String(), [] {});
    qd::presentAlertWithTwoActions(
        unlinksAll ? zkc::String("Revoke access to all item(s)?") : zkc::String("Revoke access to selected item(s)?"),
        zkc::String("Are you sure you would like to remove these items? This will not delete the item at its original "
                    "location, but simply unlink it from Marqel. Unlinked items may be re-linked at any time."),
        revoke, cancel);
}

void QDOSXSSBManagementView::showSSBGeneralInfoSlideshow()
{
    if (_ssbGeneralInfoSlideshow) {
        _ssbGeneralInfoSlideshow->window()->raise();
        return;
    }
    QPointer<QDOSXSSBManagementView> weak(this);
    auto *slideshow = new QDOSXSSBGeneralInfoSlideshow([weak] {
        if (weak && weak->_ssbGeneralInfoSlideshow && weak->_ssbGeneralInfoSlideshow->window()) {
            weak->_ssbGeneralInfoSlideshow->window()->close();
        }
    });
    _ssbGeneralInfoSlideshow = slideshow;
    QPointer<QDOSXSSBGeneralInfoSlideshow> held(slideshow);
    slideshow->setCloseHandler([held] {
        if (held) {
            held->deleteLater();
        }
    });
    folderaccess::showAsSheet(slideshow, this);
}

void QDOSXSSBManagementView::showSSBSolicitationSlideshowWithSuggestedPath(
    const QString &path, qd::SSBSolicitationPurpose purpose,
    std::function<void(qd::SSBSolicitationUserChoice)> completion)
{
    folderaccess::solicit(this, path, purpose, std::move(completion));
}

QMenu *QDOSXSSBManagementView::contextMenuForCell(const std::shared_ptr<QDOSXSSBManagementCellData> &cell,
                                                  QWidget *parent)
{
    auto *menu = new QMenu(QStringLiteral("QDOSXSSBManagementCellView-context-menu"), parent);
    menu->setAccessibleName(QStringLiteral("Linked Item Context Menu"));
    const LinkedURL url = cell->url();
    const QString path = qStringFromString(url.path);
    QPointer<QDOSXSSBManagementView> weak(this);
    menu->addAction(QStringLiteral("Reveal in File Manager"), menu, [path] {
        auto [fileSystem, item] = linkedItemAt(path, "reveal");
        if (item) {
            QDOSXShellServices::shared()->navigateToItem(item);
        }
    });
    menu->addAction(QStringLiteral("Copy Full Path"), menu, [path] { QApplication::clipboard()->setText(path); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Revoke Access"), menu, [weak, url] {
        if (weak) {
            weak->unlinkSSBURLFromContextMenu(url);
        }
    });
    menu->addAction(QStringLiteral("Revoke Access to All"), menu, [weak] {
        if (weak) {
            weak->clearAllSSBURLs();
        }
    });
    return menu;
}

bool QDOSXSSBManagementView::eventFilter(QObject *watched, QEvent *event)
{
    if (_table && watched == _table->underlyingOutlineView() && filebrowser::isContextMenuKey(event)) {
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos());
        return eventFilter(watched, &menuEvent);
    }
    if (event->type() != QEvent::ContextMenu || !_table) {
        return QDOSXView::eventFilter(watched, event);
    }
    auto [row, at] = filebrowser::rowForContextMenu(_table, watched, static_cast<QContextMenuEvent *>(event));
    auto cell = row ? std::dynamic_pointer_cast<QDOSXSSBManagementCellData>(row->primaryCell()) : nullptr;
    if (!cell) {
        return true;
    }
    QMenu *menu = contextMenuForCell(cell, _table->underlyingOutlineView());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
    return true;
}
