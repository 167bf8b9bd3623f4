#include "engine/pdf/PdfPageGeometry.h"

#include <algorithm>
#include <cmath>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace zkt {

namespace {

bool readRectangle(QPDFObjectHandle box, double r[4])
{
    if (!box.isRectangle())
        return false;
    QPDFObjectHandle::Rectangle rect = box.getArrayAsRectangle();
    r[0] = std::min(rect.llx, rect.urx);
    r[1] = std::min(rect.lly, rect.ury);
    r[2] = std::max(rect.llx, rect.urx);
    r[3] = std::max(rect.lly, rect.ury);
    return true;
}

} // namespace

bool readPdfPageGeometryWithQpdf(const std::shared_ptr<zkc::Data> &data, std::vector<platform::PdfPageGeometry> &pages,
                                 std::string &error)
{
    pages.clear();
    if (!data || data->length() == 0) {
        error = "the file is empty";
        return false;
    }
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("image", reinterpret_cast<const char *>(data->bytes()), data->length());
        std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(pdf).getAllPages();
        for (size_t k = 0; k < all.size(); k++) {
            QPDFPageObjectHelper &page = all[k];
            double media[4], crop[4];
            if (!readRectangle(page.getAttribute("/MediaBox", false), media)) {
                error = "page " + std::to_string(k + 1) + " of the PDF file has no media box";
                pages.clear();
                return false;
            }
            // The crop box, within the media box (the media box without one).
            if (!readRectangle(page.getAttribute("/CropBox", false), crop))
                std::copy(media, media + 4, crop);
            crop[0] = std::max(crop[0], media[0]);
            crop[1] = std::max(crop[1], media[1]);
            crop[2] = std::min(crop[2], media[2]);
            crop[3] = std::min(crop[3], media[3]);
            if (!(crop[2] > crop[0]) || !(crop[3] > crop[1]))
                std::copy(media, media + 4, crop);
            platform::PdfPageGeometry geometry;
            geometry.boxX = crop[0];
            geometry.boxY = crop[1];
            geometry.boxWidth = crop[2] - crop[0];
            geometry.boxHeight = crop[3] - crop[1];
            QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
            long long degrees = rotate.isInteger() ? rotate.getIntValue() : 0;
            degrees = ((degrees % 360) + 360) % 360;
            geometry.rotation = degrees % 90 == 0 ? int(degrees) : 0;
            if (!(geometry.boxWidth > 0) || !(geometry.boxHeight > 0) || !std::isfinite(geometry.boxWidth) ||
                !std::isfinite(geometry.boxHeight)) {
                error = "page " + std::to_string(k + 1) + " of the PDF file has an empty page box";
                pages.clear();
                return false;
            }
            pages.push_back(geometry);
        }
    } catch (const QPDFExc &e) {
        pages.clear();
        if (e.getErrorCode() == qpdf_e_password)
            error = "the PDF file is protected by a password";
        else
            error = std::string("the PDF file cannot be read: ") + e.getMessageDetail();
        return false;
    } catch (const std::exception &e) {
        pages.clear();
        error = std::string("the PDF file cannot be read: ") + e.what();
        return false;
    }
    return true;
}

} // namespace zkt
