/*
 * Holds how an image is displayed (window, zoom, placement, orientation, region, annotation
 * records) and converts it to and from lines of text. The constructor calls Reset for defaults;
 * CaptureFrom then fills the state from a tile, or Parse from text, and Format writes it out.
 * Parse notes in m_lineRead which lines it accepted, and ApplyWindowLevel and SetFigureSize decide
 * by those notes. Parse leaves fields without a line as they were and appends annotation records,
 * so a used state needs a Reset first. RescaleZoom and AdaptViewStateToSize fit the placement to
 * another view size.
 */
#include "viewer/ImageViewState.h"

#include "annotations/AnnotationList.h"
#include "base/StateText.h"
#include "base/TextEncoding.h"
#include "base/TextScan.h"
#include "base/ZoomModeCodes.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "viewer/ImageTile.h"
#include "viewer/TileGeometry.h"
#include "viewer/ViewerHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// A name's position is its panel kind, so the order must follow the kind numbers; a changed
// spelling would no longer be recognised in stored text.
const char* const kKindNames[] = { "empty", "thumb", "monitor", "image", "info", "rep", "trans",
    "dict", "print", "explorer", "archive", "cache", "inserted" };

const char kInitialPreset[] = "Initial";

// Annotation record keywords: stored as lines once "sized" and "light" were read.
const char* const kRecordKeywords[] = { "ruler ", "angle ", "oval ", "houns ", "text ", "pointer ",
    "free ", "calib ", "ruler_x ", "angle_x ", "oval_x ", "houns_x ", "text_x ", "pointer_x ",
    "free_x ", "calib_x ", "spinelabel_x ", "cobangle_x " };

bool StartsWith(const char* line, const char* keyword)
{
    return std::strncmp(line, keyword, std::strlen(keyword)) == 0;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Values are words separated by white space; a line short of values takes them from the next.
class CValueReader
{
public:
    // The reader points into the caller's text without copying it, so that text must outlive it.
    explicit CValueReader(const char* p)
        : m_p(p)
    {
    }
    bool Word(std::string& word)
    {
        while (*m_p && IsSpace(*m_p))
            ++m_p;
        if (!*m_p)
            return false;
        const char* start = m_p;
        while (*m_p && !IsSpace(*m_p))
            ++m_p;
        word.assign(start, m_p);
        return true;
    }
    bool Int(int& value)
    {
        std::string w;
        if (!Word(w))
            return false;
        // A word that is no number becomes 0 and still counts as success; false means only that
        // the text ended.
        value = std::atoi(w.c_str());
        return true;
    }
    bool Double(double& value)
    {
        std::string w;
        if (!Word(w))
            return false;
        value = ParseCDouble(w.c_str());
        return true;
    }
    // Another value on the same line, when there is one.
    bool IntOnLine(double& value)
    {
        // Looks ahead with a copy of the pointer, so a failed try consumes nothing. Word would
        // step over the line end and take the next line's keyword for a value.
        const char* q = m_p;
        while (*q == ' ' || *q == '\t')
            ++q;
        if (!*q || *q == '\r' || *q == '\n')
            return false;
        m_p = q;
        return Double(value);
    }

private:
    const char* m_p;
};

std::string RestOfLine(const char* p)
{
    const char* end = p;
    while (*end && *end != '\r' && *end != '\n')
        ++end;
    return std::string(p, end);
}

} // namespace

std::string PanelKindName(int kind)
{
    if (kind >= 0 && kind < int(std::size(kKindNames)))
        return kKindNames[kind];
    // Covers the -1 that Reset sets; the table has no such name, so PanelKindFromName turns it
    // back into -1.
    return "undef";
}

int PanelKindFromName(const std::string& name)
{
    for (int i = 0; i < int(std::size(kKindNames)); ++i)
        if (name == kKindNames[i])
            return i;
    return -1;
}

CImageViewState::CImageViewState(CDcvImage* image)
    : m_pImage(image)
{
    Reset();
}

// Without an image both sizes are 0, and Parse then refuses the sized, param, stretch, clip and
// fignr lines.
int CImageViewState::ImageWidth() const
{
    return m_pImage ? m_pImage->GetColumns() : 0;
}

int CImageViewState::ImageHeight() const
{
    return m_pImage ? m_pImage->GetRows() : 0;
}

void CImageViewState::TakeInitialWindow()
{
    m_windowWidth = 0;
    m_windowCentre = 0;
    if (m_pImage) {
        if (m_pImage->GetWindowCount() > 0) {
            m_windowWidth = m_pImage->GetWindowPair(0).width;
            m_windowCentre = m_pImage->GetWindowPair(0).centre;
        } else {
            // The image brings no window, so its full value range is used: -1000 to 3000 gives
            // width 4000 and centre 2001 / 2 = 1000.
            m_windowWidth = m_pImage->GetValueMax() - m_pImage->GetValueMin();
            m_windowCentre = (m_pImage->GetValueMin() + m_pImage->GetValueMax() + 1) / 2;
        }
    }
    m_invert = m_pImage && m_pImage->IsInverted() ? TRUE : FALSE;
    m_lightFlag = FALSE;
    m_presetName = kInitialPreset;
}

void CImageViewState::ApplyWindowLevel(CReport*)
{
    // A window read from the text stands. Parse fills m_lineRead, so before it, or after text
    // without a full light line, the initial window is taken.
    if (m_lineRead[kLight] || !m_pImage)
        return;
    // No window was stored: the one this program gives an image of the study's modality.
    TakeInitialWindow();
    if (ViewerSettings().TakesBestWindow(m_pImage))
        m_pImage->GetBestWindow(&m_windowWidth, &m_windowCentre);
}

void CImageViewState::Reset()
{
    // The stretch value and zoom mode that new tiles take, which follow the modality.
    m_stretchValue = ViewerSettings().StretchMode();
    m_stretchMode = ViewerSettings().ZoomMode();
    m_zoomX = 1.0;
    m_zoomY = 1.0;
    m_orientation = 0;
    TakeInitialWindow();
    m_figureNumber = 0;
    m_offsetX = 0;
    m_offsetY = 0;
    m_outputWidth = ImageWidth();
    m_outputHeight = ImageHeight();
    m_annotations.clear();
    m_midrateX = 0;
    m_midrateY = 0;
    std::fill(std::begin(m_lineRead), std::end(m_lineRead), FALSE);
    m_roiValid = FALSE;
    m_originViewMark = -1;
    m_hasRoi = FALSE;
    m_roi = RECT {};
    m_patientOrientation = int(ViewerSettings().Colour(kOrientPenCol));
    m_patientRow.clear();
    m_patientColumn.clear();
    m_text.clear();
    m_fromDisplay = FALSE;
}

BOOL CImageViewState::CaptureFrom(CImageTile* tile)
{
    // A state belongs to one image; a tile showing another leaves it untouched.
    if (!tile || tile->GetImage() != m_pImage)
        return FALSE;
    m_stretchValue = tile->m_stretch;
    m_orientation = tile->m_orientation;
    m_windowWidth = tile->m_windowWidth;
    m_windowCentre = tile->m_windowCentre;
    m_invert = tile->m_invert ? TRUE : FALSE;
    m_lightFlag = tile->m_greyscale ? TRUE : FALSE;
    m_figureNumber = tile->m_figureNumber;
    m_presetName = tile->GetLightSettingName();
    m_annotations.clear();
    m_stretchMode = tile->m_zoomMode;
    m_zoomX = tile->m_storedZoomX;
    m_zoomY = tile->m_storedZoomY;
    // A thumbnail's place in its own view is not carried on. The output becomes the image size,
    // with the sides exchanged for an odd orientation: 512 x 256 turns into 256 x 512.
    if (tile->GetPanelKind() == kPanelThumbnail) {
        const SIZE size = tile->GetImageSize();
        const bool odd = IsOddOrientation(m_orientation);
        m_offsetX = 0;
        m_offsetY = 0;
        m_outputWidth = odd ? size.cy : size.cx;
        m_outputHeight = odd ? size.cx : size.cy;
    } else {
        m_offsetX = tile->m_offsetX;
        m_offsetY = tile->m_offsetY;
        m_outputWidth = tile->m_viewWidth;
        m_outputHeight = tile->m_viewHeight;
        // A thumbnail shows no annotations: only a displayed image carries them on.
        const std::string records = tile->GetAnnotationList().FormatAll(FALSE);
        // Makes one entry per record, each with its own line break; a last record without one is
        // kept too.
        for (std::size_t at = 0, end = 0; at < records.size(); at = end + 1) {
            end = records.find('\n', at);
            if (end == std::string::npos)
                end = records.size() - 1;
            m_annotations.push_back(records.substr(at, end - at + 1));
        }
    }
    // The share of the displayed image at the view's centre, 0.5 when the tile has no displayed
    // size. Other modes leave the earlier values, which are 0 after a Reset; FormatViewState works
    // them out for every mode.
    if (m_stretchMode == 3) {
        if (tile->m_displayWidth < 1 || tile->m_displayHeight < 1) {
            m_midrateX = m_midrateY = 0.5;
        } else {
            m_midrateX = double(tile->m_viewWidth / 2 - tile->m_offsetX) / tile->m_displayWidth;
            m_midrateY = double(tile->m_viewHeight / 2 - tile->m_offsetY) / tile->m_displayHeight;
        }
    }
    m_originViewMark = tile->GetPanelKind();
    m_roiValid = TRUE;
    m_hasRoi = tile->m_roiSet;
    m_roi = tile->m_roi;
    const CAnnotationList& annotations = tile->GetAnnotationList();
    m_patientOrientation = annotations.m_patientOrientation;
    m_patientRow = annotations.m_patientRow;
    m_patientColumn = annotations.m_patientColumn;
    m_fromDisplay = TRUE;
    return TRUE;
}

std::string CImageViewState::Format() const
{
    return Format(TRUE);
}

std::string CImageViewState::Format(BOOL withOrigin) const
{
    const int iw = ImageWidth();
    const int ih = ImageHeight();
    int width = iw;
    int height = ih;
    // The sized line holds the size on screen, turned with the orientation. An image of 512 x 256
    // at zoom 0.5 makes 256 x 128, written as 128 256 for an odd orientation. If either zoom is
    // not positive, the image's own size is written.
    if (m_zoomX > 0 && m_zoomY > 0) {
        width = int(iw * m_zoomX);
        height = int(ih * m_zoomY);
    }
    if (IsOddOrientation(m_orientation))
        std::swap(width, height);
    char buffer[1024];
    std::string text = "ID " + (m_pImage ? m_pImage->GetImageID() : std::string()) + "\n";
    std::snprintf(buffer, sizeof buffer, "sized %d %d %d %d\n", width, height,
        ZoomModeToStoredCode(m_stretchMode), m_orientation);
    text += buffer;
    // Numbers with a full stop whatever the user's locale.
    const auto f = [](double value) { return FormatFixed(value); };
    text += "rescale " + f(m_pImage ? m_pImage->GetStoredIntercept() : 0.0) + " "
        + f(m_pImage ? m_pImage->GetStoredSlope() : 1.0) + " "
        + std::to_string(m_pImage ? m_pImage->GetShift() : 0) + "\npixel "
        + f(m_pImage ? m_pImage->GetFilePixelSpacingX() : 0.0) + " "
        + f(m_pImage ? m_pImage->GetFilePixelSpacingY() : 0.0) + "\nstretch "
        + std::to_string(m_stretchValue) + "\n";
    // The vertical zoom comes last, apart from the horizontal one, because Parse takes it as
    // optional. The zooms are written here as well because the sized line keeps only whole pixels.
    std::snprintf(buffer, sizeof buffer, " %d %d %d %d ", m_offsetX, m_offsetY, m_outputWidth,
        m_outputHeight);
    text += "clip " + f(m_zoomX) + buffer + f(m_zoomY) + "\n";
    std::snprintf(buffer, sizeof buffer, "light %d %d %d %d\n", m_windowWidth, m_windowCentre,
        m_invert ? 1 : 0, m_lightFlag ? 1 : 0);
    text += buffer;
    text += "setname " + m_presetName + "\n";
    text += "fignr " + std::to_string(m_figureNumber) + "\nmidrate " + f(m_midrateX) + " "
        + f(m_midrateY) + "\n";
    if (withOrigin)
        text += "origviewmark " + PanelKindName(m_originViewMark) + "\n";
    // The rectangle is written even when no region is set, since Parse wants all five values.
    std::snprintf(buffer, sizeof buffer, "roi %c %d %d %d %d\npatient_orientation %d ",
        m_hasRoi ? 'y' : 'n', int(m_roi.left), int(m_roi.top), int(m_roi.right), int(m_roi.bottom),
        m_patientOrientation);
    text += buffer;
    text += UrlEncode(m_patientRow) + " " + UrlEncode(m_patientColumn) + "\n";
    // These come last because Parse drops records that stand before the sized and light lines.
    text += FormatAnnotations();
    return text;
}

std::string CImageViewState::FormatAnnotations() const
{
    std::string text;
    for (const std::string& record : m_annotations)
        text += record;
    return text;
}

BOOL CImageViewState::Parse(const char* text)
{
    std::fill(std::begin(m_lineRead), std::end(m_lineRead), FALSE);
    m_text = text ? text : "";
    if (!text)
        return FALSE;
    const int iw = ImageWidth();
    const int ih = ImageHeight();
    const bool sized = iw > 0 && ih > 0;
    // Each reader moves its own pointer, so a line whose values run on into the next does not
    // shift the loop, and that next line is still read by its own keyword.
    for (const char* line = SkipCommentLines(text); line && *line;
         line = SkipCommentLines(SkipToNextLine(line))) {
        auto valuesAfter
            = [&](const char* keyword) { return CValueReader(line + std::strlen(keyword)); };
        if (StartsWith(line, "ID ")) {
            continue;
        } else if (StartsWith(line, "sized ")) {
            CValueReader r = valuesAfter("sized ");
            int w = 0, h = 0, code = 0, orientation = 0;
            // Values go into locals first, so a short line changes nothing. The zooms are
            // quotients by the image size, hence the test of sized.
            bool ok = sized && r.Int(w) && r.Int(h) && r.Int(code) && r.Int(orientation);
            if (ok) {
                m_stretchMode = StoredCodeToZoomMode(code);
                m_orientation = orientation & 7;
                const bool odd = IsOddOrientation(m_orientation);
                // Undoes the turn made by Format: for a 512 x 256 image with an odd orientation,
                // 128 256 gives 256 / 512 and 128 / 256, both 0.5.
                m_zoomX = double(odd ? h : w) / iw;
                m_zoomY = double(odd ? w : h) / ih;
            }
            m_lineRead[kSized] = ok;
        } else if (StartsWith(line, "rescale ")) {
            CValueReader r = valuesAfter("rescale ");
            double intercept = 0, slope = 0;
            int shift = 0;
            // Only a check against the image: no field takes these values, and the tolerances
            // allow for decimals rounded in the text.
            bool ok = r.Double(intercept) && r.Double(slope) && r.Int(shift) && m_pImage
                && std::fabs(intercept - m_pImage->GetStoredIntercept()) < 1e-4
                && std::fabs(slope - m_pImage->GetStoredSlope()) < 1e-6
                && shift == m_pImage->GetShift();
            m_lineRead[kRescale] = ok;
        } else if (StartsWith(line, "pixel ")) {
            CValueReader r = valuesAfter("pixel ");
            double x = 0, y = 0;
            m_lineRead[kPixel] = r.Double(x) && r.Double(y) && m_pImage
                && std::fabs(x - m_pImage->GetFilePixelSpacingX()) < 1e-6
                && std::fabs(y - m_pImage->GetFilePixelSpacingY()) < 1e-6;
        } else if (StartsWith(line, "param ")) {
            CValueReader r = valuesAfter("param ");
            double zoom = 0, zy = 0;
            // Reads straight into the fields, unlike sized, so values before a missing one are
            // taken although the flag stays off. One zoom serves both axes unless a second follows
            // on the same line.
            bool ok = sized && r.Int(m_stretchValue) && r.Double(zoom) && r.Int(m_offsetX)
                && r.Int(m_offsetY) && r.Int(m_outputWidth) && r.Int(m_outputHeight);
            if (ok) {
                m_zoomX = m_zoomY = zoom;
                if (r.IntOnLine(zy))
                    m_zoomY = zy;
            }
            m_lineRead[kParam] = ok;
        } else if (StartsWith(line, "stretch ")) {
            CValueReader r = valuesAfter("stretch ");
            m_lineRead[kStretch] = sized && r.Int(m_stretchValue);
        } else if (StartsWith(line, "clip ")) {
            CValueReader r = valuesAfter("clip ");
            double zoom = 0, zy = 0;
            // In Format's text this line follows sized and replaces its coarser zoom: 512 x 0.3333
            // is cut to 170 there, which alone would give back about 0.3320.
            bool ok = sized && r.Double(zoom) && r.Int(m_offsetX) && r.Int(m_offsetY)
                && r.Int(m_outputWidth) && r.Int(m_outputHeight);
            if (ok) {
                m_zoomX = m_zoomY = zoom;
                if (r.IntOnLine(zy))
                    m_zoomY = zy;
            }
            m_lineRead[kClip] = ok;
        } else if (StartsWith(line, "light ")) {
            CValueReader r = valuesAfter("light ");
            int w = 0, l = 0, inv = 0, flag = 0;
            bool ok = r.Int(w) && r.Int(l) && r.Int(inv) && r.Int(flag);
            if (ok) {
                m_windowWidth = w;
                m_windowCentre = l;
                m_invert = inv ? TRUE : FALSE;
                m_lightFlag = flag ? TRUE : FALSE;
            }
            m_lineRead[kLight] = ok;
        } else if (StartsWith(line, "setname ")) {
            const std::string name = RestOfLine(line + std::strlen("setname "));
            m_lineRead[kSetName] = !name.empty();
            if (!name.empty())
                m_presetName = name;
        } else if (StartsWith(line, "fignr ")) {
            CValueReader r = valuesAfter("fignr ");
            m_lineRead[kFigNr] = sized && r.Int(m_figureNumber);
            // A figure read back keeps its number: the report numbers new ones above it.
            CDcvStudy* study = m_pImage ? m_pImage->GetStudy() : nullptr;
            if (m_lineRead[kFigNr] && study && study->GetReport())
                ViewerReports().RaiseHighestFigureNumber(study->GetReport(), m_figureNumber);
        } else if (StartsWith(line, "midrate")) {
            CValueReader r = valuesAfter("midrate");
            r.Double(m_midrateX) && r.Double(m_midrateY);
        } else if (StartsWith(line, "origviewmark")) {
            CValueReader r = valuesAfter("origviewmark");
            std::string word;
            if (r.Word(word))
                m_originViewMark = PanelKindFromName(word);
        } else if (StartsWith(line, "roi")) {
            CValueReader r = valuesAfter("roi");
            std::string flag;
            int l = 0, t = 0, rt = 0, b = 0;
            // A line without the y flag also makes the region valid: it states that there is none,
            // so users of the state test both flags.
            if (r.Word(flag) && r.Int(l) && r.Int(t) && r.Int(rt) && r.Int(b)) {
                m_hasRoi = flag == "y";
                m_roi = RECT { l, t, rt, b };
                m_roiValid = TRUE;
            }
        } else if (StartsWith(line, "patient_orientation")) {
            CValueReader r = valuesAfter("patient_orientation");
            std::string row, column;
            if (r.Int(m_patientOrientation) && r.Word(row) && r.Word(column)) {
                // The texts hold at most three characters; longer ones are cut.
                m_patientRow = UrlDecode(row).substr(0, 3);
                m_patientColumn = UrlDecode(column).substr(0, 3);
            }
        } else if (StartsWith(line, "cobangle ")) {
            continue;
        } else {
            for (const char* keyword : kRecordKeywords) {
                if (!StartsWith(line, keyword))
                    continue;
                // Annotation records count only after the image geometry and window.
                if (m_lineRead[kSized] && m_lineRead[kLight]) {
                    const char* rest = line + std::strlen(keyword);
                    while (*rest == ' ' || *rest == '\t')
                        ++rest;
                    // The keyword brings its own closing space, so extra blanks shrink to one, and
                    // each record gets its line break.
                    m_annotations.push_back(keyword + RestOfLine(rest) + "\n");
                }
                break;
            }
        }
    }
    // The other lines are optional: geometry and window are enough for a displayed state.
    // Otherwise TakeViewState leaves the tile's defaults alone.
    m_fromDisplay = m_lineRead[kSized] && m_lineRead[kLight] ? TRUE : FALSE;
    return m_fromDisplay;
}

void CImageViewState::RescaleZoom(
    int oldWidth, int oldHeight, int oldOffsetX, int oldOffsetY, int newWidth, int newHeight)
{
    // In the other modes nothing changes, not even the output size.
    if (!IsExplicitZoomMode(m_stretchMode) || oldWidth <= 0 || oldHeight <= 0)
        return;
    // The smaller ratio is used, so what was visible still fits: 400 x 400 to 800 x 600 gives
    // min(2, 1.5) = 1.5.
    double g = std::min(double(newWidth) / oldWidth, double(newHeight) / oldHeight);
    // Holds g back where a zoom would leave the range 0.125 to 8: zoom 6 with g 2 would reach 12,
    // so g becomes 8 / 6. One g serves both axes, which keeps their ratio.
    for (double zoom : { m_zoomX, m_zoomY }) {
        if (zoom <= 0)
            continue;
        if (g * zoom > 8)
            g = 8 / zoom;
        else if (g * zoom < 0.125)
            g = 0.125 / zoom;
    }
    m_zoomX *= g;
    m_zoomY *= g;
    // The image point at the old centre stays at the new one. Old width 400, offset -100 and g 1.5
    // give (200 + 100) x 1.5 = 450, and the new width 800 gives 400 - 450 = -50.
    m_offsetX = (newWidth + 1) / 2 - RoundHalf(g * ((oldWidth + 1) / 2 - oldOffsetX));
    m_offsetY = (newHeight + 1) / 2 - RoundHalf(g * ((oldHeight + 1) / 2 - oldOffsetY));
    m_outputWidth = newWidth;
    m_outputHeight = newHeight;
}

std::string CImageViewState::GetConvertedAnnotations() const
{
    const std::string text = FormatAnnotations();
    if (text.empty())
        return text;
    CAnnotationList list;
    // A temporary list without a tile does the conversion, given the image size and orientation;
    // MatchesViewState compares the result with a tile's own text.
    list.AttachTile(nullptr, ImageWidth(), ImageHeight(), 0);
    list.m_orientation = m_orientation;
    return list.ConvertRecords(text);
}

void CImageViewState::SetFigureSize(CReport* figure)
{
    if (!figure)
        return;
    if (m_lineRead[kClip]) {
        ViewerReports().SetFigureOutputSize(figure, m_outputWidth, m_outputHeight);
    } else {
        // Without an accepted clip line there is no stored size for the figure, so it gets the
        // thumbnail size of its modality, or of index 0 if there is no study.
        CDcvStudy* study = ViewerReports().ReportStudy(figure);
        const SIZE size = ViewerSettings().GetThumbnailSize(study ? study->GetModalityIndex() : 0);
        ViewerReports().SetFigureOutputSize(figure, size.cx, size.cy);
        m_offsetX = m_offsetY = 0;
        // For explicit zoom modes, zero tells AdaptViewStateToSize that there is no earlier view
        // to scale from.
        m_outputWidth = m_outputHeight = 0;
    }
    // The flag is spent: a second call takes the thumbnail branch until Parse reads another clip
    // line.
    m_lineRead[kClip] = FALSE;
}

void AdaptViewStateToSize(CImageViewState* state, int width, int height, int monitor)
{
    if (!state || (width == state->m_outputWidth && height == state->m_outputHeight))
        return;
    CDcvImage* image = state->GetImage();
    const bool odd = IsOddOrientation(state->m_orientation);
    const int columns = image ? image->GetColumns() : 0;
    const int rows = image ? image->GetRows() : 0;
    if (!IsExplicitZoomMode(state->m_stretchMode)) {
        if (columns <= 0 || rows <= 0)
            return;
        // Per-axis factors: 1 for the pixel aspect, the physical spacing for true size.
        double fx = 1.0;
        double fy = 1.0;
        if (state->m_stretchMode == 2 && image) {
            fx = image->GetPixelSpacingX();
            fy = image->GetPixelSpacingY();
            if (odd)
                std::swap(fx, fy);
            const CViewerMonitor info = ViewerFrames().Monitor(monitor);
            if (info.exists && info.calibrated && info.scaleX > 0 && info.scaleY > 0) {
                fx /= info.scaleX;
                fy /= info.scaleY;
            }
            // Without a usable spacing the pixels count as square, which also keeps the divisors
            // below above zero.
            if (fx <= 0 || fy <= 0)
                fx = fy = 1.0;
        }
        const double imageWidth = (odd ? rows : columns) * fx;
        const double imageHeight = (odd ? columns : rows) * fy;
        // With factors of 1, an image of 1000 x 500 in a 500 x 500 view gets scale min(0.5, 1) =
        // 0.5, offset 0 across and 250 - 125 = 125 down.
        const double scale = std::min(width / imageWidth, height / imageHeight);
        state->m_zoomX = scale * fx;
        state->m_zoomY = scale * fy;
        state->m_offsetX = width / 2 - RoundHalf(imageWidth * scale) / 2;
        state->m_offsetY = height / 2 - RoundHalf(imageHeight * scale) / 2;
    } else if (state->m_outputWidth > 0 && state->m_outputHeight > 0) {
        // The longer side of the old view sets one factor for both axes, so their ratio is kept:
        // 400 x 300 to 800 x 500 gives 2, and an offset of -30 becomes -60. Equal sides go by the
        // height.
        const double f = state->m_outputHeight < state->m_outputWidth
            ? double(width) / state->m_outputWidth
            : double(height) / state->m_outputHeight;
        state->m_zoomX *= f;
        state->m_zoomY *= f;
        state->m_offsetX = int(state->m_offsetX * f);
        state->m_offsetY = int(state->m_offsetY * f);
    } else {
        // With no earlier view size the image is centred, and an offset already there stays as a
        // shift from that place. A view 800 wide with 600 shown adds 100.
        int shownWidth = RoundHalf(state->m_zoomX * columns);
        int shownHeight = RoundHalf(state->m_zoomY * rows);
        if (odd)
            std::swap(shownWidth, shownHeight);
        state->m_offsetX += width / 2 - shownWidth / 2;
        state->m_offsetY += height / 2 - shownHeight / 2;
    }
    // Set last, since the branches above still need the old size.
    state->m_outputWidth = width;
    state->m_outputHeight = height;
}
