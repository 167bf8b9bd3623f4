#include "engine/fonts/TFMTypesetFont.h"

#include "core/base/Panic.h"

#include <algorithm>

namespace zkt {

const TexCharacterMetrics *TFMTypesetFont::boundaryRecord(uint32_t key) const
{
    if (key == uint32_t(leftBoundaryKey))
        return _leftBoundary.get();
    if (key == uint32_t(rightBoundaryKey))
        return _rightBoundary.get();
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> TFMTypesetFont::init(const TypesetFontIdentifier &identifier, TFMManager &manager)
{
    TypesetFontIdentifier id = identifier;
    if (id.name == zkc::String("nullfont")) {
        _file = std::make_shared<TFMFile>();
        if (!_file->initAsNullFont())
            return zkc::makeError("Unable to init tfm file");
        _first = 1;
        _last = 0;
    } else {
        _file = manager.tfmFileForName(id.name);
        if (!_file)
            return zkc::makeError(zkc::String("Unable to find tfm") + id.name);
        id.size = _file->resolveSize(id.size);
        // TeX's scaling arithmetic stops at 2048pt.
        if (id.size >= TFMFile::sizeLimit || id.size < 0) {
            _file.reset();
            return zkc::makeError(zkc::String("Unable to find tfm") + id.name);
        }
        _first = _file->firstCharacter();
        _last = _file->lastCharacter();
        _kerns = _file->scaledKernTable(id.size);
        // The dimensions at the size that the file's plain records index,
        // with the same truncation to scaled values as the core applies to
        // the font's answers.
        TFMFile::FixWordScale scale = _file->scaleFor(id.size);
        const std::vector<int32_t> &dimensions = _file->plainDimensions();
        _dimensions.resize(dimensions.size());
        for (size_t k = 0; k < dimensions.size(); k++)
            _dimensions[k] = int32_t(TFMFile::scaleFixWord(dimensions[k], scale));
        // The file's programs, with the kerns of this size.
        _plainMetrics.programs = _file->programTable().data();
        _plainMetrics.scaledKerns = _kerns.data();
        if (!_file->leftBoundaryProgram().empty()) {
            // Marked as a character with a program, so that the core applies
            // the boundary program when it asks for the key's tag.
            _leftBoundary = std::make_unique<TexCharacterMetrics>(_file->metricsForCharacter(leftBoundaryKey, id.size));
            _leftBoundary->tag = 1;
        }
        if (_file->rightBoundaryCharacter() != TFMFile::noBoundaryCharacter)
            _rightBoundary =
                std::make_unique<TexCharacterMetrics>(_file->metricsForCharacter(rightBoundaryKey, id.size));
    }
    setIdentifier(id);
    initialiseParameters();
    if (_dimensions.empty())
        _dimensions.assign(_file->plainDimensions().begin(), _file->plainDimensions().end());
    _plainMetrics.characters = _file->plainCharacters().data();
    _plainMetrics.dimensions = _dimensions.data();
    _plainMetrics.count = uint32_t(_file->plainCharacters().size());
    _plainMetrics.firstCharacter = int32_t(_first);
    _plainMetrics.lastCharacter = int32_t(_last);
    int32_t b = rightBoundaryCharacter();
    _plainMetrics.rightBoundary = b;
    bool isCharacter = b >= firstCharacter() && b <= lastCharacter() && characterExists(uint32_t(b));
    _plainMetrics.falseRightBoundary = b >= 0 && !isCharacter ? b : -1;
    return nullptr;
}

void TFMTypesetFont::initialiseParameters()
{
    if (!_file)
        return;
    int32_t np = _file->numberOfParameters();
    // From the last parameter down: the table is made once, at its size.
    for (int32_t n = np; n >= 1; n--)
        setFontParameter(n, n == 1 ? int64_t(_file->parameter(1))
                                   : _file->scaleFixWord(_file->parameter(n), _identifier.size));
}

LigKernInstruction TFMTypesetFont::ligKernInstructionForCharPair(uint32_t left, uint32_t right)
{
    if (left < 256)
        return plainRecord(left).programLength > 0 ? _plainMetrics.ligKernInstructionFor(left, right)
                                                   : LigKernInstruction();
    if (const TexCharacterMetrics *m = boundaryRecord(left))
        for (const LigKernInstruction &step : m->ligKernProgram)
            if (uint32_t(step.nextCharacter()) == right)
                return step;
    return LigKernInstruction();
}

int32_t TFMTypesetFont::characterTag(uint32_t c)
{
    if (c < 256)
        return plainRecord(c).tag;
    const TexCharacterMetrics *m = boundaryRecord(c);
    return m ? m->tag : 0;
}

std::array<int64_t, 3> TFMTypesetFont::metricsForWord(const std::vector<uint32_t> &)
{
    zkc::panic(zkc::makeError("TFMTypesetFont does not support metricsForWord"));
}

int32_t TFMTypesetFont::nextCharacter(uint32_t c)
{
    if (c < 256) {
        return fileRecord(c).nextLarger;
    }
    const TexCharacterMetrics *m = boundaryRecord(c);
    return m ? m->nextLarger : -1;
}

std::array<int32_t, 4> TFMTypesetFont::extensibleRecipe(uint32_t c)
{
    if (c < 256) {
        const auto recipe = fileRecord(c).extensibleRecipe;
        return {int32_t(recipe[0]), int32_t(recipe[1]), int32_t(recipe[2]), int32_t(recipe[3])};
    }
    const TexCharacterMetrics *m = boundaryRecord(c);
    return m ? m->extensibleRecipe : std::array<int32_t, 4>{0, 0, 0, 0};
}

bool TFMTypesetFont::characterExists(uint32_t c)
{
    if (c < 256)
        return plainRecord(c).exists != 0;
    const TexCharacterMetrics *m = boundaryRecord(c);
    return m && m->exists;
}

const TexCharacterMetrics *TFMTypesetFont::metricsForCharacter(uint32_t c)
{
    if (c >= 256) {
        const TexCharacterMetrics *m = boundaryRecord(c);
        return m ? m : &TexCharacterMetrics::empty();
    }
    if (!plainRecord(c).exists)
        return &TexCharacterMetrics::empty();
    _record = _file->metricsWithoutProgram(int32_t(c), _identifier.size);
    return &_record;
}

int32_t TFMTypesetFont::rightBoundaryCharacter()
{
    if (!_file || _file->rightBoundaryCharacter() == TFMFile::noBoundaryCharacter)
        return -1;
    return _file->rightBoundaryCharacter();
}

} // namespace zkt
