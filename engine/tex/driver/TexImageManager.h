#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/Data.h"
#include "core/base/Geometry.h"
#include "core/observe/Deferred.h"
#include "core/text/String.h"
#include "engine/tex/driver/platform/ImageDecoding.h"

namespace zkt {

class FileSystemProxy;
class PdfDocumentWrapperProxy;

// An included bitmap as page output draws it: its decoded pixels, or, for a
// PNG file whose rows a PDF carries as they are, those rows, with the pixels
// decoded only when something draws them (a page on screen).
class PlatformImageEntry {
public:
    explicit PlatformImageEntry(std::shared_ptr<const platform::DecodedBitmap> bitmap);
    PlatformImageEntry(std::shared_ptr<const platform::PngRows> rows, std::shared_ptr<zkc::Data> file);
    uint32_t width() const { return _width; }
    uint32_t height() const { return _height; }
    // The pixels, decoded now when they were not yet; null when they cannot
    // be (the memory budget is taken), with the reason logged.
    std::shared_ptr<const platform::DecodedBitmap> sharedBitmap() const;
    // The rows a PDF carries; null for other files.
    const std::shared_ptr<const platform::PngRows> &pngRows() const { return _rows; }

private:
    uint32_t _width = 0, _height = 0;
    std::shared_ptr<const platform::PngRows> _rows;
    std::shared_ptr<zkc::Data> _file;
    mutable std::mutex _mutex;
    mutable std::shared_ptr<const platform::DecodedBitmap> _bitmap;
};

// The process-wide store of included images: every PDF or bitmap file read
// for a document is decoded once and kept as a container, addressed by a
// number that stays valid for the life of the process. One mutex guards
// every operation. Using a number that was never handed out, a container
// after it was killed, or an image index beyond the container's count is a
// fault of the caller and stops the process.
class TexImageManager {
public:
    struct ImageEntry {
        // The size in big points (a PDF page's crop box, turned by its
        // rotation; a bitmap's pixels at its resolution in whole dots per
        // inch, 72 when the file gives none).
        double width = 0;
        double height = 0;
        // The size of the box pdfTeX's \pdfximage makes for it, in scaled
        // points.
        int32_t scaledWidth = 0;
        int32_t scaledHeight = 0;
        std::shared_ptr<PlatformImageEntry> platformImage;
        // For a PDF page: its number from 1 and its geometry.
        int64_t pdfPage = 0;
        platform::PdfPageGeometry geometry;
    };
    struct ImageContainer {
        zkc::String path;
        std::vector<ImageEntry> images;
        std::shared_ptr<PdfDocumentWrapperProxy> source;
        // The bytes of a PDF file, for the writers that copy its pages.
        std::shared_ptr<zkc::Data> pdfData;
        bool dead = false;
    };

    static std::shared_ptr<TexImageManager> shared();
    TexImageManager() = default;

    // Decodes the file's bytes as a bitmap or as a PDF document and adds a
    // container; -1 (with the reason in `error` when given) when it cannot.
    int64_t addImageContainer(const std::shared_ptr<zkc::Data> &data, const zkc::String &path, bool isBitmap,
                              std::string *error = nullptr);
    size_t imageCount(int64_t c);
    zkc::Size imageSize(int64_t c, uint64_t i);
    std::shared_ptr<PlatformImageEntry> platformImage(int64_t c, uint64_t i);
    std::shared_ptr<PdfDocumentWrapperProxy> containerSource(int64_t c);
    std::shared_ptr<zkc::Data> pdfData(int64_t c);
    // The page geometry of a PDF image (an empty one for a bitmap).
    platform::PdfPageGeometry pdfPageGeometry(int64_t c, uint64_t i);
    // The image's box in scaled points, as pdfTeX's \pdfximage makes it.
    std::pair<int32_t, int32_t> scaledSize(int64_t c, uint64_t i);
    // The graphics driver's bounding box file of the image: the line
    // "%%BoundingBox: 0 0 W H", its size in big points as pdfTeX's driver
    // gives it to graphicx (its box's size, as \strip@pt prints .99626
    // times it), then "MarqelTeXBox WIDTH HEIGHT", the box itself in
    // scaled points.
    std::shared_ptr<zkc::Data> boundingBoxData(int64_t c, uint64_t i);
    // "[" + the last component of the container's path + "]".
    zkc::String containerDescription(int64_t c);
    void killContainer(int64_t c);
    bool isLive(int64_t c);
    size_t containerCount();

private:
    ImageContainer &_container(int64_t c);
    ImageEntry &_image(int64_t c, uint64_t i);

    std::mutex _mutex;
    std::vector<ImageContainer> _containers;
};

// Told when a file that a job's image manager loaded has changed.
class IJobSpecificTexImageManagerDelegate {
public:
    virtual ~IJobSpecificTexImageManagerDelegate() = default;
    virtual void imageContainerDidChange(int64_t container) = 0;
};

class IJobSpecificTexImageManager {
public:
    virtual ~IJobSpecificTexImageManager() = default;
    virtual int64_t imageForPath(const zkc::String &path) = 0;
    virtual std::shared_ptr<TexImageManager> imageManager() = 0;
};

// One engine's images: file path to container, each loaded through the
// engine's file system and watched, so that a changed file is loaded again
// into a new container and the delegate is told the old one.
class JobSpecificTexImageManager final : public IJobSpecificTexImageManager,
                                         public std::enable_shared_from_this<JobSpecificTexImageManager> {
public:
    static std::shared_ptr<JobSpecificTexImageManager>
    create(std::shared_ptr<FileSystemProxy> fileSystem, std::weak_ptr<IJobSpecificTexImageManagerDelegate> delegate,
           std::shared_ptr<TexImageManager> imageManager);
    // Over the whole disk, for showing files outside any project.
    static std::shared_ptr<JobSpecificTexImageManager> createForWholeDisk();
    ~JobSpecificTexImageManager() override;

    int64_t imageForPath(const zkc::String &path) override;
    std::shared_ptr<TexImageManager> imageManager() override { return _imageManager; }

    // Why the last imageForPath of `path` failed; empty when it did not.
    std::string failureForPath(const zkc::String &path);

    // Names the file a path stands for, when paths are relative to a folder
    // that changes from job to job: the map keeps files apart by that name.
    void setKeyForPath(std::function<zkc::String(const zkc::String &)> keyForPath);

private:
    struct Entry {
        std::shared_ptr<zkc::Deferred> observerToken;
        int64_t container = -1;
    };
    void _fileChanged(const zkc::String &path, int64_t container);

    zkc::String _key(const zkc::String &path) const { return _keyForPath ? _keyForPath(path) : path; }

    std::mutex _mutex;
    std::function<zkc::String(const zkc::String &)> _keyForPath;
    std::map<zkc::String, Entry> _paths;
    std::map<zkc::String, std::string> _failures;
    std::shared_ptr<FileSystemProxy> _fileSystem;
    std::shared_ptr<TexImageManager> _imageManager;
    std::weak_ptr<IJobSpecificTexImageManagerDelegate> _delegate;
};

} // namespace zkt
