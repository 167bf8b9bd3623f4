#include "engine/tex/driver/TexImageManager.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/base/Log.h"
#include "core/base/Panic.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/files/RawFilesystemProxyProvider.h"
#include "engine/output/PdfDocumentPool.h"
#include "engine/tex/ScaledText.h"

namespace zkt {

PlatformImageEntry::PlatformImageEntry(std::shared_ptr<const platform::DecodedBitmap> bitmap)
    : _width(bitmap ? bitmap->width : 0), _height(bitmap ? bitmap->height : 0), _bitmap(std::move(bitmap))
{}

PlatformImageEntry::PlatformImageEntry(std::shared_ptr<const platform::PngRows> rows, std::shared_ptr<zkc::Data> file)
    : _width(rows ? rows->width : 0), _height(rows ? rows->height : 0), _rows(std::move(rows)), _file(std::move(file))
{}

std::shared_ptr<const platform::DecodedBitmap> PlatformImageEntry::sharedBitmap() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_bitmap && _file) {
        std::string reason;
        _bitmap = platform::decodeBitmap(_file, reason);
        if (!_bitmap)
            zkc::error("PlatformImageEntry: the image cannot be decoded: ", reason);
    }
    return _bitmap;
}

std::shared_ptr<TexImageManager> TexImageManager::shared()
{
    static std::shared_ptr<TexImageManager> manager = std::make_shared<TexImageManager>();
    return manager;
}

namespace {

constexpr int32_t largestScaled = 0x7FFFFFFF;

// A real number of scaled points rounded to the nearest, halves away from
// zero, held within TeX's integers (as TeX Live's zround).
int32_t roundScaled(double r)
{
    if (!(r < double(largestScaled)))
        return largestScaled;
    if (!(r > -double(largestScaled)))
        return -largestScaled;
    return int32_t(r >= 0 ? r + 0.5 : r - 0.5);
}

// A bitmap's resolution as pdfTeX takes it, in whole dots per inch: a PNG
// file's pixels per metre rounded, a JPEG file's dots per centimetre times
// 2.54 cut to a whole number; 0 when the file gives none.
int wholeResolution(double dpi, bool jpeg)
{
    if (!(dpi > 0) || !std::isfinite(dpi))
        return 0;
    double whole = jpeg ? std::trunc(dpi) : std::round(dpi);
    return whole > 65535 ? 65536 : int(whole);
}

struct BitmapSize {
    double width = 0, height = 0;
    int32_t scaledWidth = 0, scaledHeight = 0;
};

// A bitmap's size as pdfTeX's \pdfximage gives it: its pixels at its
// resolution, or at 72 dots per inch when either is missing (or one beyond
// 65535 is given).
BitmapSize bitmapSize(uint32_t width, uint32_t height, double dpiX, double dpiY, bool jpeg)
{
    int xr = wholeResolution(dpiX, jpeg), yr = wholeResolution(dpiY, jpeg);
    if (xr > 65535 || yr > 65535 || xr == 0 || yr == 0)
        xr = yr = 72;
    // 100 inches in scaled points, times the pixels, over 100 times the
    // resolution, rounded (pdfTeX's ext_xn_over_d).
    constexpr double hundredInches = 473628672.0;
    BitmapSize size;
    size.width = width * 72.0 / xr;
    size.height = height * 72.0 / yr;
    size.scaledWidth = roundScaled(hundredInches * width / (100.0 * xr));
    size.scaledHeight = roundScaled(hundredInches * height / (100.0 * yr));
    return size;
}

// A side of a PDF page's box in big points in scaled points, as pdfTeX turns
// it into its image's size: held in single precision first (as pdfTeX holds
// it), then rounded. (An A4 page's 841.89 bp is 55381007 sp, not 55381006.)
int32_t scaledFromBigPoints(double bp)
{
    return roundScaled(double(float(bp)) * 65781.76);
}

// The size in big points pdfTeX's driver gives graphicx for a box of `s`
// scaled points: .99626 times it (TeX's .99626 is 65291/65536, its product
// cut towards zero), printed.
std::string driverBigPoints(int32_t s)
{
    int64_t v = s;
    int64_t product = (v < 0 ? -1 : 1) * ((v < 0 ? -v : v) * 65291 / 65536);
    // Without "pt", and without ".0" (LaTeX's \strip@pt).
    std::string text = scaledText(int32_t(product));
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0)
        text.resize(text.size() - 2);
    return text;
}

} // namespace

int64_t TexImageManager::addImageContainer(const std::shared_ptr<zkc::Data> &data, const zkc::String &path,
                                           bool isBitmap, std::string *error)
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::string reason;
    ImageContainer container;
    container.path = path;
    if (isBitmap) {
        ImageEntry entry;
        BitmapSize size;
        if (auto rows = platform::readPngRows(data)) {
            size = bitmapSize(rows->width, rows->height, rows->dpiX, rows->dpiY, false);
            entry.platformImage = std::make_shared<PlatformImageEntry>(std::move(rows), data);
        } else {
            std::shared_ptr<platform::DecodedBitmap> bitmap = platform::decodeBitmap(data, reason);
            if (!bitmap) {
                if (reason.find("too large") != std::string::npos || reason.find("no pixels") != std::string::npos)
                    zkc::error("Could not read the image parameters: ", path, ": ", reason);
                if (error)
                    *error = reason;
                return -1;
            }
            size = bitmapSize(bitmap->width, bitmap->height, bitmap->dpiX, bitmap->dpiY, bitmap->jpegData != nullptr);
            entry.platformImage = std::make_shared<PlatformImageEntry>(std::move(bitmap));
        }
        entry.width = size.width;
        entry.height = size.height;
        entry.scaledWidth = size.scaledWidth;
        entry.scaledHeight = size.scaledHeight;
        container.images.push_back(std::move(entry));
    } else {
        std::vector<platform::PdfPageGeometry> pages;
        if (!platform::readPdfPageGeometry(data, pages, reason)) {
            if (error)
                *error = reason;
            return -1;
        }
        for (size_t k = 0; k < pages.size(); k++) {
            const platform::PdfPageGeometry &page = pages[k];
            ImageEntry entry;
            bool turned = page.rotation == 90 || page.rotation == 270;
            entry.width = turned ? page.boxHeight : page.boxWidth;
            entry.height = turned ? page.boxWidth : page.boxHeight;
            entry.scaledWidth = scaledFromBigPoints(entry.width);
            entry.scaledHeight = scaledFromBigPoints(entry.height);
            entry.pdfPage = int64_t(k) + 1;
            entry.geometry = page;
            container.images.push_back(entry);
        }
        container.source = std::make_shared<PdfDocumentWrapperProxy>(path, nullptr, data);
        container.pdfData = data;
    }
    _containers.push_back(std::move(container));
    return int64_t(_containers.size()) - 1;
}

TexImageManager::ImageContainer &TexImageManager::_container(int64_t c)
{
    if (c < 0 || uint64_t(c) >= _containers.size()) {
        zkc::error("TexImageManager: asking for image container out of bounds. index = ", c,
                   ", count = ", _containers.size());
        zkc::panic(zkc::makeError("TexImageManager unrecoverable error"));
    }
    ImageContainer &container = _containers[size_t(c)];
    if (container.dead) {
        zkc::error("TexImageManager: asking for dead image. path = ", container.path);
        zkc::panic(zkc::makeError("TexImageManager: unrecoverable error: use of dead image"));
    }
    return container;
}

TexImageManager::ImageEntry &TexImageManager::_image(int64_t c, uint64_t i)
{
    ImageContainer &container = _container(c);
    if (i >= container.images.size()) {
        zkc::error("TexImageManager: asking for image out of container bounds. index = ", i,
                   ", count = ", container.images.size());
        zkc::panic(zkc::makeError("TexImageManager unrecoverable error"));
    }
    return container.images[size_t(i)];
}

size_t TexImageManager::imageCount(int64_t c)
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _container(c).images.size();
}

zkc::Size TexImageManager::imageSize(int64_t c, uint64_t i)
{
    std::lock_guard<std::mutex> lock(_mutex);
    ImageEntry &image = _image(c, i);
    return zkc::Size(image.width, image.height);
}

std::shared_ptr<PlatformImageEntry> TexImageManager::platformImage(int64_t c, uint64_t i)
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _image(c, i).platformImage;
}

std::shared_ptr<PdfDocumentWrapperProxy> TexImageManager::containerSource(int64_t c)
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _container(c).source;
}

std::shared_ptr<zkc::Data> TexImageManager::pdfData(int64_t c)
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _container(c).pdfData;
}

platform::PdfPageGeometry TexImageManager::pdfPageGeometry(int64_t c, uint64_t i)
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _image(c, i).geometry;
}

std::pair<int32_t, int32_t> TexImageManager::scaledSize(int64_t c, uint64_t i)
{
    std::lock_guard<std::mutex> lock(_mutex);
    ImageEntry &image = _image(c, i);
    return {image.scaledWidth, image.scaledHeight};
}

std::shared_ptr<zkc::Data> TexImageManager::boundingBoxData(int64_t c, uint64_t i)
{
    std::lock_guard<std::mutex> lock(_mutex);
    ImageEntry &image = _image(c, i);
    std::string text = "%%BoundingBox: 0 0 " + driverBigPoints(image.scaledWidth) + " " +
                       driverBigPoints(image.scaledHeight) + "\nMarqelTeXBox " + std::to_string(image.scaledWidth) +
                       " " + std::to_string(image.scaledHeight) + "\n";
    return std::make_shared<zkc::Data>(text.data(), text.size());
}

zkc::String TexImageManager::containerDescription(int64_t c)
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::string path = _container(c).path.stdString();
    size_t slash = path.rfind('/');
    return zkc::String("[" + (slash == std::string::npos ? path : path.substr(slash + 1)) + "]");
}

void TexImageManager::killContainer(int64_t c)
{
    std::lock_guard<std::mutex> lock(_mutex);
    ImageContainer &container = _container(c);
    container.dead = true;
    container.path = zkc::String();
    container.source.reset();
    container.pdfData.reset();
    container.images.clear();
    container.images.shrink_to_fit();
}

bool TexImageManager::isLive(int64_t c)
{
    std::lock_guard<std::mutex> lock(_mutex);
    return c >= 0 && uint64_t(c) < _containers.size() && !_containers[size_t(c)].dead;
}

size_t TexImageManager::containerCount()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _containers.size();
}

// ---- JobSpecificTexImageManager

std::shared_ptr<JobSpecificTexImageManager>
JobSpecificTexImageManager::create(std::shared_ptr<FileSystemProxy> fileSystem,
                                   std::weak_ptr<IJobSpecificTexImageManagerDelegate> delegate,
                                   std::shared_ptr<TexImageManager> imageManager)
{
    auto manager = std::make_shared<JobSpecificTexImageManager>();
    manager->_fileSystem = std::move(fileSystem);
    manager->_delegate = std::move(delegate);
    manager->_imageManager = imageManager ? std::move(imageManager) : TexImageManager::shared();
    return manager;
}

std::shared_ptr<JobSpecificTexImageManager> JobSpecificTexImageManager::createForWholeDisk()
{
    std::shared_ptr<zkc::BaseError<>> error;
    auto proxy = FileSystemProxy::create(error);
    if (!error && proxy)
        error = proxy->init({RawFilesystemProxyProvider::create(zkc::Path::fromString(zkc::String("/")))});
    if (error || !proxy) {
        zkc::error("Failed to create instance of zkt::FileSystemProxy: ", error ? error->description() : zkc::String());
        zkc::panic(error ? error : zkc::makeError("FileSystemProxy"));
    }
    return create(proxy, {}, TexImageManager::shared());
}

JobSpecificTexImageManager::~JobSpecificTexImageManager()
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto &[path, entry] : _paths)
        if (_imageManager && entry.container >= 0 && _imageManager->isLive(entry.container))
            _imageManager->killContainer(entry.container);
}

void JobSpecificTexImageManager::setKeyForPath(std::function<zkc::String(const zkc::String &)> keyForPath)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _keyForPath = std::move(keyForPath);
}

int64_t JobSpecificTexImageManager::imageForPath(const zkc::String &path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const zkc::String key = _key(path);
    auto found = _paths.find(key);
    if (found != _paths.end())
        return found->second.container;
    zkc::Path filePath = zkc::Path::fromString(path);
    std::shared_ptr<zkc::Data> contents = _fileSystem ? _fileSystem->contentsOfFile(filePath) : nullptr;
    if (!contents) {
        _failures[key] = "the file cannot be read";
        return -1;
    }
    std::string extension = filePath.extension().stdString();
    bool isBitmap = extension != "pdf";
    std::string reason;
    int64_t c = _imageManager->addImageContainer(contents, path, isBitmap, &reason);
    if (c < 0) {
        _failures[key] = reason;
        return -1;
    }
    _failures.erase(key);
    Entry entry;
    entry.container = c;
    if (auto observable = _fileSystem->pathUpdateObservable(filePath)) {
        // A weak reference: the manager holds the file system, whose
        // providers hold this block.
        std::weak_ptr<JobSpecificTexImageManager> weakSelf = weak_from_this();
        entry.observerToken = observable->addObserverBlock([weakSelf, key, c] {
            if (auto self = weakSelf.lock())
                self->_fileChanged(key, c);
        });
    }
    _paths[key] = std::move(entry);
    return c;
}

std::string JobSpecificTexImageManager::failureForPath(const zkc::String &path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _failures.find(_key(path));
    return found == _failures.end() ? std::string() : found->second;
}

void JobSpecificTexImageManager::_fileChanged(const zkc::String &key, int64_t container)
{
    std::shared_ptr<zkc::Deferred> token;
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _paths.find(key);
    if (found != _paths.end() && found->second.container == container) {
        // Releasing the token ends the observation; it is let go after the
        // lock, as it may be the last owner of this manager.
        token = std::move(found->second.observerToken);
        _paths.erase(found);
    }
    if (auto delegate = _delegate.lock())
        delegate->imageContainerDidChange(container);
}

} // namespace zkt
