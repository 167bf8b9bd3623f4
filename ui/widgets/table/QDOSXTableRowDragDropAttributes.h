#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// The text and file path that a drag of a row carries to other programs.
class QDOSXTableRowDragDropAttributes {
public:
    QDOSXTableRowDragDropAttributes() = default;
    QDOSXTableRowDragDropAttributes(const QString &draggedString, const QString &draggedFilePath)
        : _draggedString(draggedString), _draggedFilePath(draggedFilePath)
    {}
    QString draggedString() const { return _draggedString; }
    void setDraggedString(const QString &text) { _draggedString = text; }
    QString draggedFilePath() const { return _draggedFilePath; }
    void setDraggedFilePath(const QString &path) { _draggedFilePath = path; }

private:
    QString _draggedString;
    QString _draggedFilePath;
};
