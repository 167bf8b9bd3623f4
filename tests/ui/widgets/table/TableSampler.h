#pragma once

// A window that shows the table framework at work: a filter bar under a tree
// of header, badged, detail and two-icon rows, each drawn by its own kind of
// cell view, with thousands of generated rows below them.

#include <QImage>
#include <QPainter>

#include "app/resources/InterfaceStyle.h"
#include "app/resources/platform/PlatformImage.h"
#include "ui/platform/Graphics.h"
#include "ui/platform/Window.h"
#include "ui/widgets/table/TableTestSupport.h"
#include "ui/widgets/table/QDOSXTableBadgedCellData.h"
#include "ui/widgets/table/QDOSXTableHeaderCellData.h"
#include "ui/widgets/table/QDOSXTableDetailCellData.h"
#include "ui/widgets/table/QDOSXTableCellDataWithSecondaryIcon.h"
#include "ui/widgets/table/QDOSXTableBadgedCellView.h"
#include "ui/widgets/table/QDOSXTableHeaderCellView.h"
#include "ui/widgets/table/QDOSXTableDetailCellView.h"
#include "ui/widgets/table/QDOSXTableDoubleIconCellView.h"

namespace tabletest {

// A small round icon of one colour.
inline QDOSXTableIcon dotIcon(const QColor &colour)
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(4, 4, 24, 24));
    painter.end();
    return pf::platformImageFromQImage(image, zkc::Size(16, 16));
}

// The kit's view for each kind of cell.
inline QDOSXTableCellView *kitCellView(const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell)
{
    if (auto header = std::dynamic_pointer_cast<QDOSXTableHeaderCellData>(cell)) {
        return new QDOSXTableHeaderCellView(pf::Rect(), header);
    }
    if (auto badged = std::dynamic_pointer_cast<QDOSXTableBadgedCellData>(cell)) {
        return new QDOSXTableBadgedCellView(pf::Rect(), badged);
    }
    if (auto detail = std::dynamic_pointer_cast<QDOSXTableDetailCellData>(cell)) {
        auto *view = new QDOSXTableDetailCellView(pf::Rect(), detail);
        view->styleAllLabels();
        return view;
    }
    if (auto two = std::dynamic_pointer_cast<QDOSXTableCellDataWithSecondaryIcon>(cell)) {
        return new QDOSXTableDoubleIconCellView(pf::Rect(), two);
    }
    return nullptr;
}

inline QDOSXTableRowPtr cellRow(const QDOSXTableCellPtr &cell, double height = 0,
                                std::vector<QDOSXTableRowPtr> children = {})
{
    auto row = QDOSXTableRowData::create();
    row->setCells({cell});
    row->setRowHeight({false, height});
    row->setChildRows(std::move(children));
    return row;
}

struct Sampler {
    pf::Window window{pf::Size(360, 420), QStringLiteral("Table sampler")};
    FilterBar *bar = new FilterBar;
    QDOSXTableView *table = nullptr;
    GeneratedTree generated;

    explicit Sampler(int generatedRows = 2000)
    {
        // The table is transparent: the window's own colour shows through.
        auto *content = new QDOSXView(pf::Rect(0, 0, 360, 420));
        content->setBackgroundColour(qd::InterfaceStyle::shared()->controlBackgroundColour());
        window.setContentView(content);
        table = new QDOSXTableView(content->bounds(), nullptr, bar);
        content->addSubview(table);
        table->setCellViewGenerator(kitCellView);
        const auto blue = dotIcon(QColor(40, 110, 220));
        const auto green = dotIcon(QColor(40, 170, 80));
        auto files = cellRow(
            std::make_shared<QDOSXTableHeaderCellData>(QStringLiteral("Files"), nullptr, QStringLiteral("4")), 0,
            {cellRow(
                 std::make_shared<QDOSXTableBadgedCellData>(QStringLiteral("main.tex"), blue, QStringLiteral("12"))),
             cellRow(
                 std::make_shared<QDOSXTableBadgedCellData>(QStringLiteral("chapter1.tex"), blue, QStringLiteral("3"))),
             cellRow(std::make_shared<QDOSXTableDetailCellData>(QStringLiteral("refs.bib"),
                                                                QStringLiteral("Bibliography, 48 entries"), green),
                     34),
             cellRow(std::make_shared<QDOSXTableCellDataWithSecondaryIcon>(
                         QStringLiteral("figure.pdf"), QStringLiteral("Shared with two people"), blue, green),
                     40)});
        files->setDragDropType(0);
        for (const auto &child : files->childRows()) {
            child->setDragDropType(3);
        }
        generated = generateTree(generatedRows);
        auto generatedHeader = cellRow(std::make_shared<QDOSXTableHeaderCellData>(QStringLiteral("Generated"), nullptr,
                                                                                  QString::number(generatedRows)),
                                       0, generated.root->childRows());
        table->setRootRow(cellRow(std::make_shared<QDOSXTableCellData>(), 0, {files, generatedHeader}));
        table->expandRow(files, false);
    }
};

} // namespace tabletest
