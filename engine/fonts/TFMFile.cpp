#include "engine/fonts/TFMFile.h"

#include <algorithm>

#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "engine/fonts/FontFileReader.h"
#include "engine/fonts/FontFileSource.h"

namespace zkt {

int64_t xnOverD(int64_t x, int64_t n, int64_t d)
{
    bool positive = x >= 0;
    uint64_t u = uint64_t(positive ? x : -x) * uint64_t(n);
    int64_t q = int64_t(u / uint64_t(d));
    return positive ? q : -q;
}

int32_t TFMFile::parameter(int32_t n) const
{
    if (n <= 0 || n > int32_t(_parameters.size()))
        return 0;
    return _parameters[size_t(n - 1)];
}

bool TFMFile::initAsNullFont()
{
    _rightBoundary = noBoundaryCharacter;
    _checksum = 0;
    _bc = 1;
    _ec = 0;
    _designSize = 0;
    _leftBoundaryProgram.clear();
    _programs.clear();
    _programKernTable.clear();
    _plainCharacters.assign(1, PlainCharacterMetrics());
    _plainDimensions.assign(1, 0);
    _extensibles.clear();
    _parameters.assign(7, 0);
    return true;
}

bool TFMFile::initWithReader(zkc::Reader &source)
{
    FontFileReader r(source);
    return readFrom(r);
}

bool TFMFile::initWithBytes(const uint8_t *bytes, size_t length)
{
    FontFileReader r(bytes, length);
    return readFrom(r);
}

bool TFMFile::readFrom(FontFileReader &r)
{
    uint32_t lf = r.readUnsigned16();
    uint32_t lh = r.readUnsigned16();
    uint32_t bc = r.readUnsigned16();
    uint32_t ec = r.readUnsigned16();
    uint32_t nw = r.readUnsigned16();
    uint32_t nh = r.readUnsigned16();
    uint32_t nd = r.readUnsigned16();
    uint32_t ni = r.readUnsigned16();
    uint32_t nl = r.readUnsigned16();
    uint32_t nk = r.readUnsigned16();
    uint32_t ne = r.readUnsigned16();
    uint32_t np = r.readUnsigned16();
    _bc = bc;
    _ec = ec;
    // The character table has 256 entries.
    if (bc <= ec && ec > 255)
        return false;

    _checksum = r.readUnsigned32();
    _designSize = r.readFixWordAsScaled();
    if (_designSize < 65536)
        return false;
    // The lengths must add up to the file's length before any table is read
    // (as TeX checks them first): a damaged count asks for up to 65535 words
    // of each table, which would be read byte by byte past the file's end
    // only to be refused below.
    uint64_t declared = 32 + 4 * (uint64_t(lh > 2 ? lh - 2 : 0) + (bc <= ec ? uint64_t(ec - bc + 1) : 0) +
                                  uint64_t(nw) + nh + nd + ni + nl + nk + ne + np);
    if (declared != uint64_t(lf) * 4)
        return false;
    for (uint32_t k = 2; k < lh; k++)
        r.readUnsigned32();

    struct CharInfo {
        uint8_t width, height, depth, italic, tag, remainder;
    };
    std::vector<CharInfo> infos;
    if (bc <= ec) {
        infos.resize(ec - bc + 1);
        for (auto &info : infos) {
            uint32_t b1 = r.readByte(), b2 = r.readByte(), b3 = r.readByte(), b4 = r.readByte();
            info = CharInfo{uint8_t(b1),      uint8_t(b2 >> 4), uint8_t(b2 & 15),
                            uint8_t(b3 >> 2), uint8_t(b3 & 3),  uint8_t(b4)};
        }
    }
    auto readWords = [&r](uint32_t n) {
        std::vector<int32_t> words(n);
        for (auto &w : words)
            w = r.readSigned32();
        return words;
    };
    std::vector<int32_t> widths = readWords(nw);
    std::vector<int32_t> heights = readWords(nh);
    std::vector<int32_t> depths = readWords(nd);
    std::vector<int32_t> italics = readWords(ni);
    _ligKern.resize(nl);
    for (auto &l : _ligKern)
        l = RawLigKern{uint8_t(r.readByte()), uint8_t(r.readByte()), uint8_t(r.readByte()), uint8_t(r.readByte())};
    _programKernTable = readWords(nk);
    _extensibles.resize(ne);
    for (auto &e : _extensibles)
        e = {uint8_t(r.readByte()), uint8_t(r.readByte()), uint8_t(r.readByte()), uint8_t(r.readByte())};
    _parameters.clear();
    _parameters.reserve(np);
    for (uint32_t k = 0; k < np; k++)
        _parameters.push_back(k == 0 ? r.readFixWordAsScaled() : r.readSigned32());

    // The header's arithmetic must match what it declares, and every byte
    // it declares must be in the file.
    bool ok = r.bytesRead() == uint64_t(lf) * 4 && !r.readPastEnd();

    // The plain records index one table of the distinct dimensions, as the
    // character's info word indexes the file's tables.
    _plainDimensions.assign(1, 0);
    uint32_t heightsAt = 1 + nw, depthsAt = heightsAt + nh, italicsAt = depthsAt + nd;
    for (const std::vector<int32_t> *table : {&widths, &heights, &depths, &italics})
        _plainDimensions.insert(_plainDimensions.end(), table->begin(), table->end());
    _plainCharacters.assign(size_t(std::min(ec, uint32_t(255))) + 1, PlainCharacterMetrics());

    std::set<uint32_t> required;
    _programs.clear();
    // The place in the program table of the program that starts at each
    // instruction, once collected.
    std::vector<std::pair<uint32_t, uint32_t>> collected(nl, {0, UINT32_MAX});
    std::vector<LigKernStep> program;
    // The programs' total length first, so that the table is made once at
    // its size rather than grown through copies.
    if (ok && nl > 0) {
        size_t total = 0;
        std::vector<bool> counted(nl, false);
        std::set<uint32_t> unused;
        for (uint32_t c = bc; c <= ec; c++) {
            const CharInfo &info = infos[c - bc];
            if (info.width == 0 || info.tag != 1 || info.remainder >= nl || counted[info.remainder])
                continue;
            counted[info.remainder] = true;
            program.clear();
            if (collectProgram(info.remainder, program, unused))
                total += program.size();
        }
        _programs.reserve(total);
    }
    for (uint32_t c = bc; ok && c <= ec; c++) {
        const CharInfo &info = infos[c - bc];
        if (info.width == 0)
            continue;
        if (info.width >= nw || info.height >= nh || info.depth >= nd || info.italic >= ni) {
            ok = false;
            break;
        }
        _remainders[c] = info.remainder;
        PlainCharacterMetrics &plain = _plainCharacters[c];
        plain.width = uint16_t(1 + info.width);
        plain.height = uint16_t(heightsAt + info.height);
        plain.depth = uint16_t(depthsAt + info.depth);
        plain.italicCorrection = uint16_t(italicsAt + info.italic);
        plain.tag = info.tag;
        plain.exists = 1;
        switch (info.tag) {
        case 1: {
            if (info.remainder >= nl) {
                ok = false;
                break;
            }
            auto &place = collected[info.remainder];
            if (place.second == UINT32_MAX) {
                program.clear();
                ok = collectProgram(info.remainder, program, required);
                place = {uint32_t(_programs.size()), uint32_t(program.size())};
                _programs.insert(_programs.end(), program.begin(), program.end());
            }
            plain.programStart = place.first;
            plain.programLength = uint16_t(place.second);
            break;
        }
        case 3:
            if (info.remainder >= ne) {
                ok = false;
                break;
            }
            for (uint8_t piece : _extensibles[info.remainder])
                required.insert(piece);
            break;
        default: break;
        }
    }

    _rightBoundary = noBoundaryCharacter;
    _leftBoundaryProgram.clear();
    if (ok && nl > 0) {
        if (_ligKern[0].skip == 255)
            _rightBoundary = _ligKern[0].next;
        const RawLigKern &last = _ligKern[nl - 1];
        if (last.skip == 255) {
            uint32_t start = 256 * uint32_t(last.op) + last.remainder;
            // The boundary program begins where it points, with no restart.
            program.clear();
            ok = start < nl && collectProgram(start | 0x80000000u, program, required);
            if (ok)
                _leftBoundaryProgram = instructions(program.data(), program.size());
        }
    }

    // A chain of larger characters must not come back to itself.
    auto tagOf = [this](uint32_t c) { return c < _plainCharacters.size() ? _plainCharacters[c].tag : 0; };
    for (uint32_t c = 0; ok && c < 256; c++) {
        if (tagOf(c) != 2)
            continue;
        std::array<bool, 256> seen{};
        uint32_t d = c;
        while (tagOf(d) == 2) {
            if (seen[d]) {
                ok = false;
                break;
            }
            seen[d] = true;
            d = _remainders[d];
        }
    }

    required.erase(0);
    for (uint32_t c : required) {
        if (!ok)
            break;
        if (c >= _plainCharacters.size() || !_plainCharacters[c].exists)
            ok = false;
    }

    _ligKern.clear();
    _ligKern.shrink_to_fit();
    return ok;
}

// Flattens the program that starts at instruction `index` into a list, as
// TeX walks it: a first instruction with a skip byte above 128 sends the walk
// to another address; an instruction with a skip byte of 128 or more is the
// last; one above 128 met during the walk is never carried out. The top bit
// of `index` asks for no restart (the left boundary program).
bool TFMFile::collectProgram(uint32_t index, std::vector<LigKernStep> &program, std::set<uint32_t> &required)
{
    bool mayRestart = (index & 0x80000000u) == 0;
    index &= 0x7FFFFFFFu;
    uint32_t nl = uint32_t(_ligKern.size());
    if (index >= nl)
        return false;
    if (mayRestart && _ligKern[index].skip > 128) {
        index = 256 * uint32_t(_ligKern[index].op) + _ligKern[index].remainder;
        if (index >= nl)
            return false;
    }
    auto close = [&program] {
        LigKernStep closing = program.back();
        closing.closing = 1;
        program.push_back(closing);
    };
    while (index < nl) {
        const RawLigKern &raw = _ligKern[index];
        if (raw.skip > 128) {
            if (!program.empty())
                close();
            return true;
        }
        LigKernStep step{raw.next, raw.op, raw.remainder, 0};
        if (step.isKern()) {
            if (step.kernIndex() >= _programKernTable.size())
                return false;
        } else {
            required.insert(raw.remainder);
        }
        program.push_back(step);
        if (raw.skip >= 128) {
            close();
            return true;
        }
        index += uint32_t(raw.skip) + 1;
    }
    return true;
}

std::vector<LigKernInstruction> TFMFile::instructions(const LigKernStep *steps, size_t count) const
{
    std::vector<LigKernInstruction> out;
    out.reserve(count);
    for (size_t k = 0; k < count; k++)
        out.push_back(steps[k].instruction(steps[k].isKern() ? _programKernTable[steps[k].kernIndex()] : 0));
    return out;
}

int64_t TFMFile::resolveSize(int64_t s) const
{
    if (s == -1000)
        return _designSize;
    if (s < 0)
        return xnOverD(_designSize, -s, 1000);
    return s;
}

TFMFile::FixWordScale TFMFile::scaleFor(int64_t s) const
{
    FixWordScale k;
    k.z = resolveSize(s);
    if (k.z >= sizeLimit) {
        k.tooLarge = true;
        return k;
    }
    while (k.z >= (int64_t(1) << 23)) {
        k.z /= 2;
        k.alpha += k.alpha;
        k.betaShift--;
    }
    return k;
}

TFMFile::CharacterRecord TFMFile::character(uint32_t c) const
{
    CharacterRecord record;
    c &= 255;
    if (c >= _plainCharacters.size() || !_plainCharacters[c].exists)
        return record;
    const PlainCharacterMetrics &plain = _plainCharacters[c];
    record.width = _plainDimensions[plain.width];
    record.height = _plainDimensions[plain.height];
    record.depth = _plainDimensions[plain.depth];
    record.italicCorrection = _plainDimensions[plain.italicCorrection];
    record.programStart = plain.programStart;
    record.programLength = plain.programLength;
    record.tag = plain.tag;
    record.exists = true;
    if (plain.tag == 2)
        record.nextLarger = _remainders[c];
    else if (plain.tag == 3)
        record.extensibleRecipe = _extensibles[_remainders[c]];
    return record;
}

std::vector<LigKernInstruction> TFMFile::characterProgram(uint32_t c) const
{
    CharacterRecord record = character(c);
    return instructions(_programs.data() + record.programStart, record.programLength);
}

std::vector<int32_t> TFMFile::scaledKernTable(int64_t s) const
{
    FixWordScale z = scaleFor(s);
    std::vector<int32_t> kerns(_programKernTable.size());
    for (size_t k = 0; k < kerns.size(); k++)
        kerns[k] = int32_t(scaleFixWord(_programKernTable[k], z));
    return kerns;
}

TexCharacterMetrics TFMFile::metricsForCharacter(int32_t code, int64_t s) const
{
    TexCharacterMetrics m = metricsWithoutProgram(code, s);
    if (!m.exists)
        return m;
    FixWordScale z = scaleFor(s);
    auto scaledProgram = [z](std::vector<LigKernInstruction> out) {
        for (LigKernInstruction &step : out)
            if (step.kind() == LigKernInstruction::kernKind)
                step = step.withKernAmount(scaleFixWord(int32_t(step.kernAmount()), z));
        return out;
    };
    if ((code >= 0 && code <= 255) || code == -3) {
        CharacterRecord record = character(uint32_t(code >= 0 ? code : _rightBoundary));
        m.ligKernProgram = scaledProgram(instructions(_programs.data() + record.programStart, record.programLength));
    } else if (code == -2)
        m.ligKernProgram = scaledProgram(_leftBoundaryProgram);
    return m;
}

TexCharacterMetrics TFMFile::metricsWithoutProgram(int32_t code, int64_t s) const
{
    FixWordScale z = scaleFor(s);
    auto fromRecord = [&](const CharacterRecord &record) {
        TexCharacterMetrics m;
        m.exists = true;
        m.width = scaleFixWord(record.width, z);
        m.height = scaleFixWord(record.height, z);
        m.depth = scaleFixWord(record.depth, z);
        m.italicCorrection = scaleFixWord(record.italicCorrection, z);
        m.tag = record.tag;
        m.nextLarger = record.nextLarger;
        for (int k = 0; k < 4; k++)
            m.extensibleRecipe[size_t(k)] = int32_t(record.extensibleRecipe[size_t(k)]);
        return m;
    };
    if (code >= 0 && code <= 255) {
        CharacterRecord record = character(uint32_t(code));
        return record.exists ? fromRecord(record) : TexCharacterMetrics();
    }
    if (code == -2) {
        TexCharacterMetrics m;
        m.exists = true;
        return m;
    }
    if (code == -3 && _rightBoundary != noBoundaryCharacter) {
        TexCharacterMetrics m = fromRecord(character(uint32_t(_rightBoundary)));
        m.exists = true;
        return m;
    }
    return TexCharacterMetrics();
}

// ---- The manager

void TFMManager::setSearchPaths(std::shared_ptr<FontFileSource> source)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _source = std::move(source);
}

std::shared_ptr<TFMFile> TFMManager::tfmFileForName(const zkc::String &name)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _cache.find(name);
    if (it != _cache.end())
        return it->second;
    _refused.erase(name);
    if (!_source)
        return nullptr;
    std::string fileName = name.stdString();
    if (fileName.size() < 4 || fileName.compare(fileName.size() - 4, 4, ".tfm") != 0)
        fileName += ".tfm";
    std::shared_ptr<zkc::Data> data = _source->dataForFontFile(fileName);
    if (!data)
        return nullptr;
    auto file = std::make_shared<TFMFile>();
    if (!file->initWithBytes(data->bytesAtOffset(0), data->length())) {
        _refused.insert(name);
        return nullptr;
    }
    _cache[name] = file;
    return file;
}

bool TFMManager::wasRefused(const zkc::String &name)
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _refused.count(name) != 0;
}

void TFMManager::clearCache()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _cache.clear();
    _refused.clear();
}

} // namespace zkt
