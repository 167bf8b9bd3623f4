#pragma once

#include <map>
#include <memory>
#include <vector>

#include "core/base/Geometry.h"
#include "engine/fonts/TypesetFont.h"
#include "engine/output/Transform.h"
#include "engine/pgf/PGFPictureCommand.h"

namespace zkt {

class OutputPageContext;
class TypesetFontManager;

// Replays a picture's commands without drawing them and finds the box they
// cover, following saves, restores, transforms, clips and the line width.
class PictureBoundsCalculator {
public:
    explicit PictureBoundsCalculator(std::shared_ptr<TypesetFontManager> fontManager = nullptr);

    void handleCommand(const PGFPictureCommand &command);
    void addPoint(double x, double y);

    bool empty = true;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;

private:
    struct Element {
        bool isClip = false;
        zkc::Rect clipRect;
        Transform transform;
    };
    struct State {
        std::vector<Element> elements;
        double lineWidth = 1;
    };
    void fillStrokeClip(const PGFPictureCommand &command);

    std::shared_ptr<TypesetFontManager> _fontManager;
    std::vector<State> _states;
};

// A recorded picture: its commands and, once finalised, its size, the
// transform that places it on a page and the fonts its glyphs use.
class PGFPicture : public std::enable_shared_from_this<PGFPicture> {
public:
    struct FontEntry {
        TypesetFontIdentifier identifier;
        int32_t outputNamespace = 0; // 1 TFM fonts, 0 system fonts
    };

    static std::shared_ptr<PGFPicture> create() { return std::shared_ptr<PGFPicture>(new PGFPicture()); }

    void appendCommand(const PGFPictureCommand &command) { _commands.push_back(command); }
    void appendCommand(PGFPictureCommand &&command) { _commands.push_back(std::move(command)); }
    const std::vector<PGFPictureCommand> &commands() const { return _commands; }
    const zkc::Size &size() const { return _size; }
    const Transform &preInsertTransform() const { return _preInsertTransform; }
    const std::map<uint32_t, FontEntry> &fontIdentifiers() const { return _fontIdentifiers; }
    bool inconsistent() const { return _inconsistent; }
    bool trivial() const { return _trivial; }

    // Balances, bounds and places the picture. An outermost picture is
    // flipped so that it lies between (0, 0) and its size, y downwards.
    void finalise(bool nested, const std::shared_ptr<TypesetFontManager> &fontManager = nullptr);
    // saveState, the placement, outputPicture, restoreState.
    void outputTo(OutputPageContext &page);

    // The identity text of the commands, and its SHA-256 digest in upper
    // case hexadecimal, computed once. Numbers are written with all the
    // digits that tell them apart and glyphs name their font, so that two
    // pictures share an identity only when they draw the same thing.
    zkc::String description() const;
    const zkc::String &identifier();

    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> initWithReader(zkc::Reader &reader);

    // The picture that a page too small to draw on shows instead of its
    // content; made once per process.
    static std::shared_ptr<PGFPicture> placeholderPicture();

private:
    PGFPicture() = default;

    std::map<uint32_t, FontEntry> _fontIdentifiers;
    std::vector<PGFPictureCommand> _commands;
    zkc::Size _size;
    Transform _preInsertTransform;
    zkc::String _identifier;
    bool _inconsistent = false;
    bool _trivial = false;
};

} // namespace zkt
