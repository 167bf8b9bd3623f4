#include "engine/pgf/PGFPicture.h"

#include <algorithm>
#include <mutex>

#include "engine/output/OutputContext.h"

namespace zkt {

namespace {

// Replays commands without drawing them and finds the box they cover,
// following saves, restores, transforms, clips and the line width.
class BoundsCalculator {
public:
    BoundsCalculator() { _states.push_back(State{}); }

    void handleCommand(const PGFPictureCommand &command)
    {
        switch (command.type) {
        case PGFPictureCommand::save:
            _states.push_back(State{{}, _states.back().lineWidth});
            break;
        case PGFPictureCommand::restore:
            if (_states.size() > 1)
                _states.pop_back();
            break;
        case PGFPictureCommand::transform:
            _states.back().elements.push_back(Element{false, {}, command.matrix});
            break;
        case PGFPictureCommand::lineWidth:
            if (!command.doubleValues.empty())
                _states.back().lineWidth = command.doubleValues[0];
            break;
        case PGFPictureCommand::fillStrokeClip:
            fillStrokeClip(command);
            break;
        }
    }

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

    void fillStrokeClip(const PGFPictureCommand &command)
    {
        bool stroke = command.boolValues.size() > 1 && command.boolValues[1];
        bool clip = command.boolValues.size() > 2 && command.boolValues[2];
        double e = stroke ? _states.back().lineWidth / 2 : 0;
        bool any = false;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        auto take = [&](const zkc::Point &p) {
            if (!any) {
                x0 = x1 = p.x;
                y0 = y1 = p.y;
                any = true;
            } else {
                x0 = std::min(x0, p.x);
                x1 = std::max(x1, p.x);
                y0 = std::min(y0, p.y);
                y1 = std::max(y1, p.y);
            }
        };
        for (const PGFPathElement &element : command.path) {
            if (element.kind == PGFPathElement::curveTo) {
                take(element.cp1);
                take(element.cp2);
            }
            if (element.kind != PGFPathElement::close)
                take(element.pos);
        }
        if (!any)
            return;
        x0 -= e;
        y0 -= e;
        x1 += e;
        y1 += e;
        if (clip) {
            _states.back().elements.push_back(Element{true, zkc::Rect(x0, y0, x1 - x0, y1 - y0), Transform()});
            return;
        }
        addPoint(x0, y0);
        addPoint(x1, y0);
        addPoint(x0, y1);
        addPoint(x1, y1);
    }

    void addPoint(double x, double y)
    {
        zkc::Point p(x, y);
        for (auto state = _states.rbegin(); state != _states.rend(); ++state) {
            for (auto element = state->elements.rbegin(); element != state->elements.rend(); ++element) {
                if (element->isClip) {
                    const zkc::Rect &r = element->clipRect;
                    p.x = std::min(std::max(p.x, r.minX()), r.maxX());
                    p.y = std::min(std::max(p.y, r.minY()), r.maxY());
                } else {
                    p = element->transform.applyToPoint(p);
                }
            }
        }
        if (empty) {
            minX = maxX = p.x;
            minY = maxY = p.y;
            empty = false;
        } else {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    }

    std::vector<State> _states;
};

// The box of the commands, widened by 3% of its extent on each side; false
// when no point was seen.
bool widenedBounds(const std::vector<PGFPictureCommand> &commands, zkc::Rect &box)
{
    BoundsCalculator calculator;
    for (const PGFPictureCommand &command : commands)
        calculator.handleCommand(command);
    if (calculator.empty)
        return false;
    double dx = (calculator.maxX - calculator.minX) * 0.03;
    double dy = (calculator.maxY - calculator.minY) * 0.03;
    double minX = calculator.minX - dx, maxX = calculator.maxX + dx;
    double minY = calculator.minY - dy, maxY = calculator.maxY + dy;
    box = zkc::Rect(minX, minY, maxX - minX, maxY - minY);
    return true;
}

PGFPictureCommand transformCommand(const Transform &matrix)
{
    PGFPictureCommand command;
    command.type = PGFPictureCommand::transform;
    command.matrix = matrix;
    return command;
}

} // namespace

void PGFPicture::finalise(bool nested)
{
    int64_t saves = 0;
    for (const PGFPictureCommand &command : _commands) {
        if (command.type == PGFPictureCommand::save)
            saves++;
        else if (command.type == PGFPictureCommand::restore)
            saves--;
    }
    _inconsistent = saves != 0;
    if (_inconsistent)
        return;
    zkc::Rect first;
    if (!widenedBounds(_commands, first)) {
        _trivial = true;
        return;
    }
    _trivial = false;
    if (nested) {
        _preInsertTransform = Transform();
        return;
    }
    _commands.insert(_commands.begin(), transformCommand(Transform::scale(1, -1)));
    zkc::Rect second;
    widenedBounds(_commands, second);
    _size = first.size;
    _preInsertTransform = Transform::translation(first.minX(), first.maxY());
    _commands.insert(_commands.begin(), transformCommand(Transform::translation(-second.minX(), -second.minY())));
}

void PGFPicture::outputTo(OutputPageContext &page)
{
    page.saveState();
    page.concatTransform(_preInsertTransform);
    page.outputPicture(shared_from_this());
    page.restoreState();
}

std::shared_ptr<PGFPicture> PGFPicture::placeholderPicture()
{
    static std::once_flag once;
    static std::shared_ptr<PGFPicture> picture;
    std::call_once(once, [] {
        auto p = create();
        p->appendCommand(transformCommand(Transform::translation(50, 50)));
        PGFPictureCommand width;
        width.type = PGFPictureCommand::lineWidth;
        width.doubleValues = {5};
        p->appendCommand(width);
        PGFPictureCommand outline;
        outline.type = PGFPictureCommand::fillStrokeClip;
        outline.mode = 2;
        outline.boolValues = {false, true, false};
        auto curve = [](zkc::Point corner, zkc::Point end) {
            return PGFPathElement{PGFPathElement::curveTo, end, corner, corner};
        };
        outline.path = {
            PGFPathElement{PGFPathElement::moveTo, {0, 45}, {}, {}},
            curve({45, 45}, {45, 0}),
            curve({45, -45}, {0, -45}),
            curve({-45, -45}, {-45, 0}),
            curve({-45, 45}, {0, 45}),
            PGFPathElement{PGFPathElement::close, {}, {}, {}},
        };
        p->appendCommand(outline);
        p->finalise(false);
        picture = p;
    });
    return picture;
}

} // namespace zkt
