#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/typeset/QDOSXTypesetBarTypesetAuxRunsView.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"

namespace qd {
class TypesetConfig;
}

// The engine chain ("pdfLaTeX", "TEX" before any configuration) or the
// build script's name, then the bibliography and index runs.
class QDOSXTypesetBarTypesetChainsView : public QDOSXTessellation {
    Q_OBJECT
public:
    explicit QDOSXTypesetBarTypesetChainsView(QWidget *parent = nullptr);

    void update(const std::shared_ptr<qd::TypesetConfig> &config);
    static double labelHorizontalPadding() { return 2.0; }
    double requiredWidth() const;
    void updateForLightDark();
    void viewDidChangeEffectiveAppearance() override;

    QDOSXLabel *engineLabel() const { return _texEngineLabel; }
    QDOSXTypesetBarTypesetAuxRunsView *bibliographyRunsView() const { return _bibRunsView; }
    QDOSXTypesetBarTypesetAuxRunsView *indexRunsView() const { return _indexRunsView; }
    bool bibliographyShown() const { return _bibRunsViewTile->active(); }
    bool indexShown() const { return _indexRunsViewTile->active(); }
    int separatorsShown() const { return int(_separator1Tile->active()) + int(_separator2Tile->active()); }

private:
    QDOSXLabel *_texEngineLabel = nullptr;
    QDOSXTypesetBarTypesetAuxRunsView *_bibRunsView = nullptr;
    QDOSXTypesetBarTypesetAuxRunsView *_indexRunsView = nullptr;
    QDOSXTilePtr _texEngineLabelTile, _separator1Tile, _bibRunsViewTile, _separator2Tile, _indexRunsViewTile;
};
