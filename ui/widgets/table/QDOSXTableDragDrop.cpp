// Drags of a table's rows and drops onto it: what a drag carries, whether a
// drop is allowed, and the handing of drops to the client's blocks.

#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/widgets/table/QDTableIncomingDraggedPath.h"

#include <QFileInfo>
#include <QUrl>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

QString QDOSXTableView::pasteboardType() const
{
    return QString::asprintf("MarqelTablePastboardType//%p", static_cast<const void *>(this));
}

QStringList QDOSXTableView::registeredDragTypes() const
{
    return _parameters->dragDropPasteboardTypes() << pasteboardType();
}

QMimeData *QDOSXTableView::writeItems(const std::vector<QDOSXTableRowPtr> &rows)
{
    _draggedRows.clear();
    QStringList types;
    std::vector<QDOSXTableRowPtr> moved;
    QList<QUrl> files;
    QString text;
    bool hasText = false;
    for (const auto &row : rows) {
        if (!row || row->dragDropType() == 0) {
            continue;
        }
        const QDOSXTableDragCarriage carriage = QDOSXTableDragCarriageForType(row->dragDropType());
        const auto attributes = row->dragDropAttributes();
        if (carriage.move) {
            types << pasteboardType();
            moved.push_back(row);
        }
        if (carriage.text && attributes && !attributes->draggedString().isEmpty()) {
            text = attributes->draggedString();
            hasText = true;
        }
        if (carriage.file && attributes && !attributes->draggedFilePath().isEmpty()) {
            types << kQDOSXTablePasteboardTypeFileNames;
            files << QUrl::fromLocalFile(attributes->draggedFilePath());
        }
    }
    if (hasText) {
        types << kQDOSXTablePasteboardTypeString;
    }
    if (types.isEmpty()) {
        return nullptr;
    }
    auto *data = new QMimeData;
    if (types.contains(pasteboardType())) {
        data->setData(pasteboardType(), QByteArray::number(qulonglong(moved.size())));
    }
    if (hasText) {
        data->setText(text);
    }
    _draggedRows = std::move(moved);
    if (!files.isEmpty()) {
        data->setUrls(files);
    }
    return data;
}

void QDOSXTableView::draggingSessionEnded()
{
    // A drop that comes later (from another program, say) is not a drop of
    // these rows.
    _draggedRows.clear();
}

namespace {

// Whether the drop carries rows dragged from this table now.
bool carriesOwnRows(const QDOSXTableView &table, const QMimeData *data)
{
    return !table.rowsBeingDragged().empty() && data && data->hasFormat(table.pasteboardType());
}

} // namespace

Qt::DropActions QDOSXTableView::validateDrop(const QMimeData *data, const QDOSXTableRowPtr &target, long)
{
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    if (!carriesOwnRows(*this, data)) {
        return all;
    }
    if (!_dragDropHandler.dragPermissibilityChecker) {
        return Qt::IgnoreAction;
    }
    for (const auto &row : _draggedRows) {
        const QModelIndex index = _model->indexOfRow(row.get());
        const QDOSXTableRowPtr parent = index.isValid() ? convertItemToRow(index.parent()) : nullptr;
        if (_dragDropHandler.dragPermissibilityChecker(row, parent, target) == 1) {
            return Qt::IgnoreAction;
        }
    }
    return all;
}

bool QDOSXTableView::acceptDrop(const QMimeData *data, const QDOSXTableRowPtr &target, long childIndex)
{
    if (carriesOwnRows(*this, data) && _dragDropHandler.dropHandlerForRows) {
        const auto rows = _draggedRows;
        for (const auto &row : rows) {
            const QModelIndex index = _model->indexOfRow(row.get());
            const QDOSXTableRowPtr parent = index.isValid() ? convertItemToRow(index.parent()) : nullptr;
            if (_dragDropHandler.dropHandlerForRows(row, parent, target, childIndex) != 0) {
                return false;
            }
        }
    }
    const QStringList raw = externalRawPathsBeingDropped(data);
    if (_dragDropHandler.dropHandlerForRawPaths && !raw.isEmpty()) {
        if (_dragDropHandler.dropHandlerForRawPaths(raw, target, childIndex) != 0) {
            return false;
        }
    }
    if (_dragDropHandler.dropHandlerForRecursiveFileList) {
        const auto list = createRecursiveListAsRelativeDraggedPaths(raw);
        if (!list.empty()) {
            _dragDropHandler.dropHandlerForRecursiveFileList(list, target, childIndex);
        }
    }
    return false;
}

QStringList QDOSXTableView::externalRawPathsBeingDropped(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            paths << url.toLocalFile();
        }
    }
    return paths;
}

namespace {

QString qPath(const fs::path &path)
{
    return QString::fromStdString(path.string());
}

} // namespace

std::vector<QDTableIncomingDraggedPath>
QDOSXTableView::createRecursiveListAsRelativeDraggedPaths(const QStringList &paths)
{
    std::vector<QDTableIncomingDraggedPath> list;
    for (const QString &raw : paths) {
        fs::path path = fs::path(raw.toStdString()).lexically_normal();
        if (path.has_relative_path() && path.filename().empty()) {
            path = path.parent_path();
        }
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (error || !fs::exists(status)) {
            continue;
        }
        if (!fs::is_directory(status)) {
            list.push_back({qPath(path), qPath(path.filename())});
            continue;
        }
        const fs::path folderName = path.filename();
        // Symbolic links to folders are listed as folders and not entered, so
        // a link that points back up the tree ends nowhere.
        fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, error);
        const fs::recursive_directory_iterator end;
        while (!error && it != end) {
            const fs::directory_entry &entry = *it;
            std::error_code entryError;
            const bool isFolder = entry.is_directory(entryError);
            const bool exists = entry.exists(entryError);
            const std::string name = entry.path().filename().string();
            if (!isFolder && exists && !name.empty() && name[0] != '.') {
                const fs::path relative = entry.path().lexically_relative(path);
                list.push_back({qPath(path / relative), qPath(folderName / relative)});
            }
            it.increment(error);
            if (error) {
                // A folder that vanished or cannot be read: go on after it.
                error.clear();
                if (it != end) {
                    it.pop(error);
                }
            }
        }
    }
    return list;
}

QStringList QDOSXTableView::namesOfPromisedFilesDroppedAtDestination(const std::vector<QDOSXTableRowPtr> &rows)
{
    QStringList names;
    for (const auto &row : rows) {
        const auto attributes = row ? row->dragDropAttributes() : nullptr;
        if (attributes && !attributes->draggedFilePath().isEmpty()) {
            names << QFileInfo(attributes->draggedFilePath()).fileName();
        }
    }
    return names;
}
