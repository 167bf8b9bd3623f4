#include "engine/output/OutputFont.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <tuple>
#include <type_traits>

#include "engine/output/OutputFontManager.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Process.h"
#include "core/base/Reader.h"
#include "engine/fonts/NativeTypesetFont.h"
#include "engine/output/FontWorkPool.h"
#include "engine/output/GfOutputFont.h"
#include "engine/output/NativeOutputFont.h"
#include "engine/output/Type1SurrogateOutputFont.h"
#include "engine/output/Units.h"
#include "engine/output/platform/FreeTypeFace.h"

namespace zkt {

zkc::String BackendFontIdentifier::description() const
{
    return zkc::String("BackendFontIdentifier(") + zkc::String(decimalText(size, 6)) + zkc::String(", ") + name +
           zkc::String(")");
}

bool BackendFontIdentifier::operator<(const BackendFontIdentifier &o) const
{
    if (size != o.size)
        return size < o.size;
    if (name != o.name)
        return name < o.name;
    if (path != o.path)
        return path < o.path;
    return variant < o.variant;
}

OutputFontId::OutputFontId(int32_t kind, const BackendFontIdentifier &backendIdentifier)
    : ignoreIfMissing(isIgnorableMissingFontName(backendIdentifier.name)), kind(kind),
      backendIdentifier(backendIdentifier)
{}

OutputFontId OutputFontId::nullFontIdentifier()
{
    return OutputFontId(tex, BackendFontIdentifier("nullfont", "", 12.0, 0));
}

zkc::String OutputFontId::description() const
{
    zkc::String kindName = kind == tex ? "TeX" : kind == native ? "Native" : "";
    return zkc::String("OutputFontId(") + kindName + zkc::String(", ") + backendIdentifier.description() +
           zkc::String(")");
}

bool OutputFontId::operator<(const OutputFontId &o) const
{
    if (kind != o.kind)
        return kind < o.kind;
    return backendIdentifier < o.backendIdentifier;
}

bool isIgnorableMissingFontName(const zkc::String &name)
{
    return name == "manfnt" || name == "dummy" || name == "nullfont";
}

OutputFontId OutputFontManager::identifierForFont(const zkc::String &name, const zkc::String &path,
                                                  int64_t sizeInScaledPoints, int32_t variant, int32_t kind,
                                                  const MissingFileTracker *tracker)
{
    std::lock_guard<std::mutex> lock(_mutex);
    OutputFontId identifier(
        kind, BackendFontIdentifier(name, path, scaledPointsToBigPoints(double(sizeInScaledPoints)), variant));
    // A font is read when it is first drawn (outputFontForIdentifier): many
    // fonts a document loads are never drawn. Here it is only found whether
    // a TeX font has files to be drawn from, so that an absence is recorded
    // at once.
    if (identifier.kind == OutputFontId::native)
        return identifier;
    if (identifier.kind == OutputFontId::tex && !identifier.ignoreIfMissing && _locate &&
        _cache.find(identifier) == _cache.end() &&
        (locateFile(name.stringByAppendingPathExtension("k2u")) != "" ||
         locateFile(name.stringByAppendingPathExtension("gf")) != ""))
        return identifier;
    lookUp(identifier, tracker);
    return identifier;
}

std::shared_ptr<OutputFont> OutputFontManager::outputFontForIdentifier(const OutputFontId &identifier)
{
    std::lock_guard<std::mutex> lock(_mutex);
    return lookUp(identifier, nullptr);
}

void OutputFontManager::dropCache()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_nativeFontManager)
        _nativeFontManager->clearCache();
    _cache.clear();
    _prepared.clear();
    _mapFonts.clear();
    std::lock_guard<std::mutex> filesLock(_filesMutex);
    _faces.clear();
    _located.clear();
    _maps.clear();
    _madeMaps.clear();
}

void OutputFontManager::setNativeFontManager(std::shared_ptr<NativeFontManager> manager)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _nativeFontManager = std::move(manager);
    _cache.clear();
}

std::shared_ptr<NativeFontManager> OutputFontManager::nativeFontManager()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _nativeFontManager;
}

std::shared_ptr<OutputFont> OutputFontManager::loadNativeFont(const OutputFontId &identifier)
{
    auto backend = _nativeFontManager ? _nativeFontManager->platformBackend() : nullptr;
    if (!backend)
        return nullptr;
    auto representation = backend->representationForIdentifier(identifier.backendIdentifier);
    if (!representation)
        return nullptr;
    auto font = std::make_shared<NativeOutputFont>();
    if (auto error = font->init(identifier.backendIdentifier, representation)) {
        zkc::error("OutputFontManager: the system font ", identifier.description(),
                   " cannot be drawn: ", error->description());
        return nullptr;
    }
    return font;
}

std::shared_ptr<OutputFont> OutputFontManager::lookUp(const OutputFontId &identifier, const MissingFileTracker *tracker)
{
    auto noteMissing = [&] {
        if (tracker && *tracker && identifier.kind == OutputFontId::tex) {
            (*tracker)(identifier.backendIdentifier.name + zkc::String(".k2u"));
            (*tracker)(identifier.backendIdentifier.name + zkc::String(".gf"));
        }
    };
    auto cached = _cache.find(identifier);
    if (cached != _cache.end()) {
        if (!cached->second)
            noteMissing();
        return cached->second;
    }
    if (identifier.kind == OutputFontId::native) {
        // A system font the platform cannot make has no drawable form; the
        // failure is remembered like a missing TeX font.
        auto font = loadNativeFont(identifier);
        _cache[identifier] = font;
        return font;
    }
    if (identifier.kind != OutputFontId::tex)
        return nullptr;
    std::shared_ptr<OutputFont> font;
    if (!identifier.ignoreIfMissing)
        font = loadTeXFont(identifier);
    _cache[identifier] = font;
    if (!font)
        noteMissing();
    return font;
}

void OutputFontManager::noteTexFontMetrics(const OutputFontId &identifier, const TexFontMetrics &metrics)
{
    NotedMetrics noted;
    noted.heights.ascent = metrics.ascent;
    noted.heights.descent = metrics.descent;
    noted.heights.capHeight = metrics.capHeight;
    noted.heights.xHeight = metrics.xHeight;
    noted.widths = std::make_shared<const std::vector<double>>(metrics.widths);
    std::lock_guard<std::mutex> lock(_mutex);
    _metrics[identifier] = std::move(noted);
}

bool OutputFontManager::texFontMetrics(const OutputFontId &identifier, TexFontMetrics &metrics)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _metrics.find(identifier);
    if (found == _metrics.end())
        return false;
    metrics = found->second.heights;
    if (found->second.widths)
        metrics.widths = *found->second.widths;
    return true;
}

std::shared_ptr<const std::vector<double>> OutputFontManager::texFontWidths(const OutputFontId &identifier)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _metrics.find(identifier);
    return found == _metrics.end() ? nullptr : found->second.widths;
}

void OutputFontManager::setFileLocator(FileLocator locator, FileReader reader)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _locate = std::move(locator);
    _read = reader ? std::move(reader) : [](const zkc::String &path) { return zkc::readDataFromPath(path); };
    _cache.clear();
    _prepared.clear();
    _mapFonts.clear();
    std::lock_guard<std::mutex> filesLock(_filesMutex);
    _faces.clear();
    _located.clear();
    _maps.clear();
    _madeMaps.clear();
}

namespace {

// Whether an answer found nothing: no bytes read, no face opened.
template <typename Answer>
bool isEmptyAnswer(const Answer &answer)
{
    if constexpr (std::is_constructible_v<bool, Answer>)
        return !answer;
    else
        return false;
}
bool isEmptyAnswer(const std::pair<std::shared_ptr<FreeTypeFace>, std::shared_ptr<zkc::BaseError<>>> &opened)
{
    return !opened.first;
}

} // namespace

// The answer about one file, found by the first thread that asks and waited
// for by the others.
template <typename Answer>
struct OutputFontManager::FileAnswer {
    FontWork work;
    Answer answer{};
    explicit FileAnswer(std::function<Answer()> find) : work([this, find] { answer = find(); }) {}
};

template <typename Answer>
Answer OutputFontManager::answerOnce(std::map<zkc::String, std::shared_ptr<FileAnswer<Answer>>> &answers,
                                     const zkc::String &key, std::function<Answer()> find, bool keepEmpty,
                                     const std::set<zkc::String> *unless)
{
    std::shared_ptr<FileAnswer<Answer>> held;
    {
        std::lock_guard<std::mutex> lock(_filesMutex);
        if (unless && unless->count(key))
            return Answer{};
        auto &slot = answers[key];
        if (!slot)
            slot = std::make_shared<FileAnswer<Answer>>(std::move(find));
        held = slot;
    }
    // Found outside the lock: the font workers look for other files
    // meanwhile.
    held->work.runOrWait();
    if (!keepEmpty && isEmptyAnswer(held->answer)) {
        // Asked again the next time.
        std::lock_guard<std::mutex> lock(_filesMutex);
        auto found = answers.find(key);
        if (found != answers.end() && found->second == held)
            answers.erase(found);
    }
    return held->answer;
}

zkc::String OutputFontManager::locateFile(const zkc::String &name, const FileLocator &locate)
{
    return answerOnce<zkc::String>(
        _located, name, [locate, name] { return locate(name); }, true);
}

std::shared_ptr<zkc::Data> OutputFontManager::readMap(const zkc::String &path, const FileReader &read, bool unlessMade)
{
    return answerOnce<std::shared_ptr<zkc::Data>>(
        _maps, path, [read, path] { return read(path); }, false, unlessMade ? &_madeMaps : nullptr);
}

void OutputFontManager::forgetMap(const zkc::String &path)
{
    std::lock_guard<std::mutex> lock(_filesMutex);
    _maps.erase(path);
    _madeMaps.insert(path);
}

OutputFontManager::OpenedFace OutputFontManager::sharedFace(const zkc::String &path, double slant, double extend,
                                                            const FileReader &read)
{
    // A slanted or widened Type 1 font is a program of its own. A file that
    // cannot be opened is tried again by the next font that asks for it.
    zkc::String key = path;
    if (slant != 0 || extend != 1)
        key = key + zkc::String("\n" + std::to_string(slant) + " " + std::to_string(extend));
    return answerOnce<OpenedFace>(
        _faces, key,
        [path, slant, extend, read] {
            return Type1SurrogateOutputFont::openFace(path, read(path), slant, extend, read);
        },
        false);
}

struct OutputFontManager::Preparation {
    std::shared_ptr<FontWork> work;
    // The surrogate map's text, when it was read, and the font it makes
    // (at no size of its own), when it could be made.
    std::shared_ptr<zkc::Data> map;
    std::shared_ptr<Type1SurrogateOutputFont> font;
};

void OutputFontManager::prepare(const std::weak_ptr<OutputFontManager> &weakManager, Preparation &preparation,
                                const zkc::String &name, const FileLocator &locate, const FileReader &read)
{
    auto manager = weakManager.lock();
    if (!manager)
        return;
    zkc::String mapPath = manager->locateFile(name.stringByAppendingPathExtension("k2u"), locate);
    if (mapPath == "")
        return;
    // None when another size of the font has made it already.
    auto map = manager->readMap(mapPath, read, true);
    if (!map)
        return;
    preparation.map = map;
    Type1SurrogateOutputFont::FaceRequest request;
    if (!Type1SurrogateOutputFont::faceRequestOfMap(
            std::string_view(reinterpret_cast<const char *>(map->bytes()), map->length()), request))
        return;
    zkc::String path = manager->locateFile(request.fileName, locate);
    if (path == "")
        return;
    auto opened = manager->sharedFace(path, request.slant, request.extend, read);
    if (!opened.first)
        return;
    // The map's glyphs are found by name here too: a font that cannot be
    // made is made again, and its error reported, when it is first drawn.
    auto font = std::make_shared<Type1SurrogateOutputFont>();
    auto open = [&](const zkc::String &, double, double) { return opened; };
    auto locateFontFile = [&](const zkc::String &fileName) { return manager->locateFile(fileName, locate); };
    if (!font->initWithText(std::string_view(reinterpret_cast<const char *>(map->bytes()), map->length()),
                            locateFontFile, 0, read, open))
        preparation.font = std::move(font);
}

void OutputFontManager::prepareFonts(const std::vector<OutputFontId> &identifiers)
{
    auto &pool = FontWorkPool::shared();
    if (!pool.hasWorkers())
        return;
    std::weak_ptr<OutputFontManager> weakManager = weak_from_this();
    if (weakManager.expired())
        return;
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_locate)
        return;
    for (const OutputFontId &identifier : identifiers) {
        if (identifier.kind != OutputFontId::tex || identifier.ignoreIfMissing || _cache.count(identifier) ||
            _prepared.count(identifier))
            continue;
        auto preparation = std::make_shared<Preparation>();
        preparation->work =
            std::make_shared<FontWork>([weakManager, weakPreparation = std::weak_ptr<Preparation>(preparation),
                                        name = identifier.backendIdentifier.name, locate = _locate, read = _read] {
                // Nothing is done for a font whose preparation was dropped
                // with the caches.
                if (auto made = weakPreparation.lock())
                    prepare(weakManager, *made, name, locate, read);
            });
        _prepared.emplace(identifier, preparation);
        pool.submit(preparation->work, FontWorkPool::Urgency::soon);
    }
}

std::shared_ptr<OutputFont> OutputFontManager::loadTeXFont(const OutputFontId &identifier)
{
    if (!_locate)
        return nullptr;
    const zkc::String &name = identifier.backendIdentifier.name;
    double size = identifier.backendIdentifier.size;
    std::shared_ptr<zkc::Data> preparedMap;
    std::shared_ptr<Type1SurrogateOutputFont> preparedFont;
    if (auto prepared = _prepared.find(identifier); prepared != _prepared.end()) {
        auto preparation = prepared->second;
        _prepared.erase(prepared);
        // The font is most likely being opened by a worker by now.
        FontWorkPool::shared().runOrHelp(*preparation->work);
        preparedMap = preparation->map;
        preparedFont = preparation->font;
    }
    zkc::String mapPath = locateFile(name.stringByAppendingPathExtension("k2u"));
    if (mapPath != "") {
        // Every size of the font is drawn through the same map and face.
        auto made = _mapFonts.find(mapPath);
        if (made == _mapFonts.end() && preparedFont)
            made = _mapFonts.emplace(mapPath, preparedFont).first;
        if (made != _mapFonts.end()) {
            forgetMap(mapPath);
            return made->second->atSize(size);
        }
        if (auto data = preparedMap ? preparedMap : readMap(mapPath, _read)) {
            auto font = std::make_shared<Type1SurrogateOutputFont>();
            auto open = [this](const zkc::String &path, double slant, double extend) {
                return sharedFace(path, slant, extend, _read);
            };
            auto locateFontFile = [this](const zkc::String &fileName) { return locateFile(fileName); };
            auto error =
                font->initWithText(std::string_view(reinterpret_cast<const char *>(data->bytes()), data->length()),
                                   locateFontFile, size, _read, open);
            if (!error) {
                _mapFonts.emplace(mapPath, font);
                forgetMap(mapPath);
                return font;
            }
            zkc::error("OutputFontManager: the surrogate map ", mapPath, " cannot be used: ", error->description());
        }
    }
    zkc::String gfPath = locateFile(name.stringByAppendingPathExtension("gf"));
    if (gfPath != "") {
        if (auto data = _read(gfPath)) {
            zkc::DataReader reader;
            reader.init(data);
            auto font = std::make_shared<GfOutputFont>();
            auto error = font->initWithReader(reader, size);
            if (!error)
                return font;
            zkc::error("OutputFontManager: the GF file ", gfPath, " cannot be used: ", error->description());
        }
    }
    return loadMetafontBitmaps(name, size);
}

namespace {

// The resolution METAFONT fonts are drawn at, as TeX Live's pdfTeX draws
// them (\pdfpkresolution from texmf.cnf's pk_dpi, mode ljfour).
constexpr int metafontBitmapResolution = 600;

// Whether `name` can be given to METAFONT's tools as a font name.
bool plainMetafontName(const std::string &name)
{
    if (name.empty() || name.size() > 64 || name[0] == '-')
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'))
            return false;
    return true;
}

// The path of an outside program found through PATH, or empty.
std::string outsideProgramOnPath(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string candidate = folders.substr(start, end - start);
        if (!candidate.empty()) {
            candidate += "/" + program;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

// The user's tree of files TeX Live makes (TEXMFVAR), where mktexpk keeps
// the bitmaps it made, as kpathsea tells it: from the environment, or from
// the first setting in the distribution's texmf.cnf files. Empty when it
// cannot be told for sure without kpsewhich (another configuration, a value
// made of other variables).
std::string userVarTree()
{
    auto expanded = [](std::string value) -> std::string {
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        if (value.find_first_of("$!{}:;,%") != std::string::npos)
            return {};
        if (value.rfind("~/", 0) == 0) {
            const char *home = std::getenv("HOME");
            if (!home || !*home)
                return {};
            value = std::string(home) + value.substr(1);
        }
        return !value.empty() && value[0] == '/' ? value : std::string();
    };
    if (const char *set = std::getenv("TEXMFVAR"); set && *set)
        return expanded(set);
    if (const char *cnf = std::getenv("TEXMFCNF"); cnf && *cnf)
        return {};
    for (const char *cnf : {"/etc/texmf/web2c/texmf.cnf", "/usr/share/texmf/web2c/texmf.cnf",
                            "/usr/share/texlive/texmf-dist/web2c/texmf.cnf"}) {
        std::FILE *file = std::fopen(cnf, "r");
        if (!file)
            continue;
        char buffer[4096];
        std::string value;
        bool found = false;
        while (!found && std::fgets(buffer, sizeof buffer, file)) {
            std::string line = buffer;
            size_t at = line.find_first_not_of(" \t");
            if (at == std::string::npos || line.compare(at, 8, "TEXMFVAR") != 0)
                continue;
            size_t equals = line.find_first_not_of(" \t", at + 8);
            if (equals == std::string::npos || line[equals] != '=')
                continue;
            size_t start = line.find_first_not_of(" \t", equals + 1);
            value = start == std::string::npos ? std::string() : line.substr(start);
            while (!value.empty() && value.back() == '\n')
                value.pop_back();
            found = true;
        }
        std::fclose(file);
        if (found)
            return expanded(value);
    }
    return {};
}

// A bitmap file mktexpk made before, found in the user's tree by its name
// (in fonts/pk/MODE/SUPPLIER/TYPEFACE, or anywhere below fonts/pk), or
// empty.
std::string bitmapsMadeBefore(const std::string &fileName)
{
    static const std::string tree = userVarTree();
    if (tree.empty())
        return {};
    std::function<std::string(const std::string &, int)> search = [&](const std::string &folder, int depth) {
        std::string candidate = folder + "/" + fileName;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return candidate;
        if (depth == 0)
            return std::string();
        DIR *dir = ::opendir(folder.c_str());
        if (!dir)
            return std::string();
        std::vector<std::string> inner;
        while (dirent *entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            std::string path = folder + "/" + name;
            if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                inner.push_back(std::move(path));
        }
        ::closedir(dir);
        std::sort(inner.begin(), inner.end());
        for (const auto &path : inner)
            if (std::string found = search(path, depth - 1); !found.empty())
                return found;
        return std::string();
    };
    return search(tree + "/fonts/pk", 4);
}

} // namespace

std::shared_ptr<OutputFont> OutputFontManager::loadMetafontBitmaps(const zkc::String &name, double size)
{
    std::string font = name.stdString();
    if (!plainMetafontName(font))
        return nullptr;
    // A virtual font is drawn from its packets' fonts, never from bitmaps of
    // its own: no outside program is asked about it (each asking costs a
    // process).
    if (locateFile(name.stringByAppendingPathExtension("vf")) != "")
        return nullptr;
    // Only a font with METAFONT sources (not one the font map lacks) is
    // given to METAFONT; bitmaps already made for it are taken as they are.
    auto hasSource = [&] {
        std::string kpsewhich = outsideProgramOnPath("kpsewhich");
        if (kpsewhich.empty())
            return false;
        std::string source = font + ".mf";
        zkc::Process lookup(zkc::String(kpsewhich.c_str()), "", false, std::nullopt, {source.c_str()});
        lookup.setTimeout(30);
        return lookup.execute() == 0 && !lookup.outputBytes().empty();
    };
    // The design size, from the TFM file's header.
    zkc::String tfmPath = locateFile(name.stringByAppendingPathExtension("tfm"));
    auto tfm = tfmPath != "" ? _read(tfmPath) : nullptr;
    if (!tfm || tfm->length() < 32)
        return nullptr;
    const uint8_t *b = tfm->bytes();
    double designSize = double((uint32_t(b[28]) << 24) | (uint32_t(b[29]) << 16) | (uint32_t(b[30]) << 8) | b[31]) /
                        1048576.0 * 72.0 / 72.27;
    if (!(designSize > 0) || !(size > 0))
        return nullptr;
    int dpi = int(std::lround(metafontBitmapResolution * size / designSize));
    if (dpi <= 0 || dpi > 100000)
        return nullptr;
    std::string pkName = font + "." + std::to_string(dpi) + "pk";
    zkc::String pkPath = _locate(zkc::String(pkName.c_str()));
    if (pkPath == "") {
        // Bitmaps made before are in the user's font cache: looked for
        // there first (a kpsewhich process for each file costs tens of
        // milliseconds), then where TeX Live's search finds them (mktexpk
        // takes seconds to say that they are there).
        std::string made = bitmapsMadeBefore(pkName);
        if (!made.empty())
            pkPath = zkc::String(made.c_str());
    }
    if (pkPath == "") {
        std::string kpsewhich = outsideProgramOnPath("kpsewhich");
        if (!kpsewhich.empty()) {
            zkc::Process lookup(zkc::String(kpsewhich.c_str()), "", false, std::nullopt, {pkName.c_str()});
            lookup.setTimeout(30);
            std::string found = lookup.execute() == 0 ? lookup.outputBytes() : std::string();
            while (!found.empty() && (found.back() == '\n' || found.back() == '\r'))
                found.pop_back();
            if (!found.empty() && found[0] == '/' && found.find('\n') == std::string::npos)
                pkPath = zkc::String(found.c_str());
        }
    }
    if (pkPath == "" && !hasSource())
        return nullptr;
    if (pkPath == "") {
        // TeX Live makes the bitmaps with METAFONT and keeps them in the
        // user's font cache, where they are found the next time.
        std::string program = outsideProgramOnPath("mktexpk");
        if (program.empty())
            return nullptr;
        std::string mag = std::to_string(dpi) + "/" + std::to_string(metafontBitmapResolution);
        zkc::Process process(zkc::String(program.c_str()), "", false, std::nullopt,
                             {"--mfmode", "/", "--bdpi", std::to_string(metafontBitmapResolution).c_str(), "--mag",
                              mag.c_str(), "--dpi", std::to_string(dpi).c_str(), font.c_str()});
        process.setTimeout(120);
        int status = process.execute();
        std::string made = process.outputBytes();
        while (!made.empty() && (made.back() == '\n' || made.back() == '\r'))
            made.pop_back();
        size_t line = made.rfind('\n');
        if (line != std::string::npos)
            made = made.substr(line + 1);
        if (status != 0 || made.empty() || made[0] != '/') {
            zkc::error("OutputFontManager: METAFONT made no bitmaps of ", font, " at ", dpi, "dpi (mktexpk status ",
                       status, ")");
            return nullptr;
        }
        pkPath = zkc::String(made.c_str());
    }
    auto data = _read(pkPath);
    if (!data)
        return nullptr;
    zkc::DataReader reader;
    reader.init(data);
    auto bitmaps = std::make_shared<GfOutputFont>();
    if (auto error = bitmaps->initWithPkReader(reader, size)) {
        zkc::error("OutputFontManager: the PK file ", pkPath, " cannot be used: ", error->description());
        return nullptr;
    }
    return bitmaps;
}

} // namespace zkt
