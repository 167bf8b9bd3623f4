#include "app/workspace/PDFViewState.h"

#include <cmath>

namespace qd {

namespace {

const char *const kPDFViewStatePrefix = "PDFViewState::autogenInitWithJSONRepresentation: ";

zkc::String pdfStateMessage(const char *text)
{
    return zkc::String(kPDFViewStatePrefix) + text;
}

double finiteOrZeroCoordinate(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

PDFViewState PDFViewState::at(int64_t pageNumber, zkc::Point point, double scaleFactor, bool gridded, int64_t pageMode)
{
    PDFViewState state;
    state.pageNumber = pageNumber;
    state.point = point;
    state.scaleFactor = scaleFactor;
    state.gridded = gridded;
    state.null = false;
    state.pageMode = pageMode;
    return state;
}

bool PDFViewState::operator==(const PDFViewState &other) const
{
    return pageNumber == other.pageNumber && point.x == other.point.x && point.y == other.point.y &&
           scaleFactor == other.scaleFactor && gridded == other.gridded && null == other.null &&
           pageMode == other.pageMode;
}

std::shared_ptr<zkc::JSONObject> PDFViewState::jsonRepresentation() const
{
    auto json = std::make_shared<zkc::JSONDictionary>();
    auto &d = json->dictionary;
    d["page_number"] = std::make_shared<zkc::JSONNumber>(pageNumber);
    d["point"] = zkc::Point(finiteOrZeroCoordinate(point.x), finiteOrZeroCoordinate(point.y)).jsonRepresentation();
    d["scale_factor"] = std::make_shared<zkc::JSONNumber>(finiteOrZeroCoordinate(scaleFactor));
    d["gridded"] = std::make_shared<zkc::JSONBoolean>(gridded);
    d["null"] = std::make_shared<zkc::JSONBoolean>(null);
    d["page_mode"] = std::make_shared<zkc::JSONNumber>(pageMode);
    return json;
}

std::shared_ptr<zkc::BaseError<>> PDFViewState::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    return autogenInitWithJSONRepresentation(json);
}

std::shared_ptr<zkc::BaseError<>>
PDFViewState::autogenInitWithJSONRepresentation(const std::shared_ptr<zkc::JSONObject> &json)
{
    auto dictionary = std::dynamic_pointer_cast<zkc::JSONDictionary>(json);
    if (!dictionary) {
        return zkc::makeError(pdfStateMessage("required dictionary"));
    }
    std::shared_ptr<zkc::BaseError<>> error;
    int64_t page = zkc::jsonIntegerForKey(json, "page_number", error);
    if (error) {
        return zkc::makeError(pdfStateMessage("failed to deserialise pageNumber"), error);
    }
    pageNumber = page;
    auto found = dictionary->dictionary.find("point");
    if (found == dictionary->dictionary.end()) {
        return zkc::makeError(pdfStateMessage("did not find field when deserialising point"));
    }
    zkc::Point readPoint;
    if (auto pointError = readPoint.initWithJSONRepresentation(found->second)) {
        return zkc::makeError(pdfStateMessage("failed to deserialise point"), pointError);
    }
    point = readPoint;
    double scale = zkc::jsonDoubleForKey(json, "scale_factor", error);
    if (error) {
        return zkc::makeError(pdfStateMessage("failed to deserialise scaleFactor"), error);
    }
    scaleFactor = scale;
    bool grid = zkc::jsonBoolForKey(json, "gridded", error);
    if (error) {
        return zkc::makeError(pdfStateMessage("failed to deserialise gridded"), error);
    }
    gridded = grid;
    bool isNullState = zkc::jsonBoolForKey(json, "null", error);
    if (error) {
        return zkc::makeError(pdfStateMessage("failed to deserialise null"), error);
    }
    null = isNullState;
    int64_t mode = zkc::jsonIntegerForKey(json, "page_mode", error);
    if (error) {
        return zkc::makeError(pdfStateMessage("failed to deserialise pageMode"), error);
    }
    pageMode = mode;
    return nullptr;
}

} // namespace qd
