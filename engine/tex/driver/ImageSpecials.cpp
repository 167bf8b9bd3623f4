// Included images: the graphics driver's "zkteximage=" specials.

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/base/Log.h"
#include "engine/output/CorePageOutput.h"
#include "engine/tex/ZKTexCore.h"
#include "engine/tex/driver/ImageNames.h"
#include "engine/tex/driver/SearchPaths.h"
#include "engine/tex/driver/TexImageManager.h"

namespace zkt {

void ZKTexCore::reportEpsNotSupported()
{
    PageOutput &out = pageOutput();
    if (out.epsIssueAdded)
        return;
    out.epsIssueAdded = true;
    out.imageIssues.push_back("Marqel's internal typesetter cannot process .eps files.  Please use the Cloud "
                              "Typesetters.");
}

void ZKTexCore::interpretImageDictionary(const std::map<std::string, std::string> &options)
{
    auto named = options.find("zkteximage");
    if (named == options.end())
        return;
    const std::string &name = named->second;
    PageOutput &out = pageOutput();
    if (isEpsImageName(name)) {
        reportEpsNotSupported();
        return;
    }
    if (!out.imageManager || !out.imageSearchPaths)
        return;
    if (!imageNameStaysInside(name)) {
        out.addImageIssue("MarqelTeX: the image \"" + name +
                          "\" was not included: image names must stay inside the project and the TeX trees");
        return;
    }
    ResolvedPath resolved = out.imageSearchPaths->resolveFile(zkc::String(name), ESearchPathSet::texInputs);
    if (!resolved.found)
        return;
    zkc::String path = resolved.path.representation();
    int64_t c = out.imageManager->imageForPath(path);
    if (c < 0) {
        zkc::error("ZKTexCore::interpretImageDictionary(): unable to lookup image in a case that the path was known: '",
                   path, "'");
        out.addImageIssue(imageFailureMessage(name, out.imageManager->failureForPath(path)));
        return;
    }
    std::shared_ptr<TexImageManager> store = out.imageManager->imageManager();
    size_t count = store->imageCount(c);
    if (count == 0) {
        out.addImageIssue(imageFailureMessage(name, "the PDF file has no pages"));
        return;
    }
    // The page: from 1 in the options. One the file does not have is
    // reported, and its first page drawn.
    int64_t page = 0;
    if (auto p = options.find("page"); p != options.end())
        page = int64_t(std::atol(p->second.c_str())) - 1;
    if (page < 0 || uint64_t(page) >= count) {
        out.addImageIssue("MarqelTeX: the image \"" + name + "\" has no page " + std::to_string(page + 1) +
                          " (it has " + std::to_string(count) + "); its first page is drawn");
        page = 0;
    }
    // The natural size is the drawn page's, as the driver measured it.
    zkc::Size natural = store->imageSize(c, uint64_t(page));
    double W = natural.width, H = natural.height;
    double llx = 0, lly = 0, bw = W, bh = H;
    auto has = [&](const char *key) { return options.count(key) != 0; };
    auto number = [&](const char *key) { return std::atof(options.at(key).c_str()); };
    if (has("llx") && has("lly") && has("urx") && has("ury")) {
        llx = number("llx");
        lly = number("lly");
        bw = number("urx") - llx;
        bh = number("ury") - lly;
    }
    double tw = W, th = H;
    if (has("rwi") && has("rhi")) {
        tw = number("rwi") / 10;
        th = number("rhi") / 10;
    } else if (has("rwi")) {
        tw = number("rwi") / 10;
        th = bh * tw / bw;
    } else if (has("rhi")) {
        th = number("rhi") / 10;
        tw = bw * th / bh;
    }
    if (!(bw > 0) || !(bh > 0) || !std::isfinite(tw) || !std::isfinite(th)) {
        out.addImageIssue(imageFailureMessage(name, "its bounding box is empty"));
        return;
    }
    // No box of TeX's can be larger than its largest dimension (16383.99998pt).
    constexpr double largestSize = 16383.99998 * 72 / 72.27;
    if (std::fabs(tw) > largestSize || std::fabs(th) > largestSize) {
        char size[96];
        std::snprintf(size, sizeof size, "%g x %g bp", tw, th);
        out.addImageIssue(
            imageFailureMessage(name, std::string("its size (") + size + ") is larger than any box TeX can make"));
        return;
    }
    zkc::Rect clip = has("clip") ? zkc::Rect(llx, lly, bw, bh) : zkc::Rect(0, 0, W, H);
    Transform m = Transform::multiply(Transform::scale(tw / bw, th / bh), Transform::translation(-llx, -lly));
    if (out.pgfInterpreter && !out.pgfInterpreter->isOutsidePicture())
        return;
    OutputPageContext &target = out.page();
    target.saveState();
    target.concatTransform(m);
    target.outputImage(c, uint64_t(page), clip, out.colourStack->currentColour());
    out.usedImages.insert(c);
    target.restoreState();
    if (has("clip")) {
        // The glue within the form, where the driver gives its place in
        // scaled points (else from the clipped corner in big points).
        int64_t glueH = -int64_t(std::llround(llx * 65781.76));
        int64_t glueV = int64_t(std::llround((lly + bh) * 65781.76));
        if (has("formh") && has("formv")) {
            glueH = std::atoll(options.at("formh").c_str());
            glueV = std::atoll(options.at("formv").c_str());
        }
        outputSyncFormRecord(glueH, glueV);
    }
}

} // namespace zkt
