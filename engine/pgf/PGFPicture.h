#pragma once

#include <memory>
#include <vector>

#include "core/base/Geometry.h"
#include "engine/output/Transform.h"
#include "engine/pgf/PGFPictureCommand.h"

namespace zkt {

class OutputPageContext;

// A recorded picture: its commands and, once finalised, its size and the
// transform that places it on a page.
class PGFPicture : public std::enable_shared_from_this<PGFPicture> {
public:
    static std::shared_ptr<PGFPicture> create() { return std::shared_ptr<PGFPicture>(new PGFPicture()); }

    void appendCommand(const PGFPictureCommand &command) { _commands.push_back(command); }
    const std::vector<PGFPictureCommand> &commands() const { return _commands; }
    const zkc::Size &size() const { return _size; }
    const Transform &preInsertTransform() const { return _preInsertTransform; }
    bool inconsistent() const { return _inconsistent; }
    bool trivial() const { return _trivial; }

    // Balances, bounds and places the picture. An outermost picture is
    // flipped so that it lies between (0, 0) and its size.
    void finalise(bool nested);
    // saveState, the placement, outputPicture, restoreState.
    void outputTo(OutputPageContext &page);

    // The picture that a page too small to draw on shows instead of its
    // content; made once per process.
    static std::shared_ptr<PGFPicture> placeholderPicture();

private:
    PGFPicture() = default;

    std::vector<PGFPictureCommand> _commands;
    zkc::Size _size;
    Transform _preInsertTransform;
    bool _inconsistent = false;
    bool _trivial = false;
};

} // namespace zkt
