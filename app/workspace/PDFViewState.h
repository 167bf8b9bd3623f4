#pragma once

#include "core/base/Error.h"
#include "core/base/Geometry.h"
#include "core/json/JSONFile.h"
#include "core/json/JSONObject.h"

#include <cstdint>
#include <memory>

namespace zkt {

// How the PDF viewer grades the pictures of a page in dark mode.
enum DarkModeImageGradingType : int64_t {
    kGradeEntireViewerOutput = 0,
    kGradeEverythingApartFromImages = 1,
    kNoGrading = 2,
};

} // namespace zkt

namespace qd {

// A place in the PDF viewer: the page and the point at the top of the view,
// the magnification, the grid and page modes. The default value is the null
// state, which holds no place.
//
// JSON form: {"page_number": integer, "point": {"x", "y"} reals,
// "scale_factor": real, "gridded": Boolean, "null": Boolean,
// "page_mode": integer}.
class PDFViewState final : public zkc::JSONSerialisable {
public:
    PDFViewState() = default;
    PDFViewState(const PDFViewState &) = default;
    PDFViewState &operator=(const PDFViewState &) = default;
    ~PDFViewState() = default;

    static PDFViewState nullState() { return PDFViewState(); }
    static PDFViewState at(int64_t pageNumber, zkc::Point point, double scaleFactor, bool gridded, int64_t pageMode);

    bool isNull() const { return null; }
    bool operator==(const PDFViewState &other) const;
    bool operator!=(const PDFViewState &other) const { return !(*this == other); }

    std::shared_ptr<zkc::JSONObject> serialise() override { return jsonRepresentation(); }
    // A coordinate or scale that is not finite is written as 0, so that the
    // state never stops its owner's file from being written.
    std::shared_ptr<zkc::JSONObject> jsonRepresentation() const;
    std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;
    std::shared_ptr<zkc::BaseError<>> autogenInitWithJSONRepresentation(const std::shared_ptr<zkc::JSONObject> &json);

    int64_t pageNumber = 0;
    zkc::Point point;
    double scaleFactor = 0;
    bool gridded = false;
    bool null = true;
    int64_t pageMode = 0;
};

} // namespace qd
