// The image document: identity, texts, geometry, pixels, progress, requests and priorities,
// tiles, report figures, overlays and the upload form. The display set-up and the value
// conversions are in DcvImageDisplay.cpp.
#include "data/DcvImage.h"

#include "base/CompressionInfo.h"
#include "base/LockHolder.h"
#include "data/DcvGroup.h"
#include "data/DcvImageShared.h"
#include "data/DcvLocks.h"
#include "data/DcvStudy.h"
#include "data/DicomFile.h"
#include "data/DicomImage.h"
#include "data/DicomImageLoader.h"
#include "data/DicomValueText.h"
#include "data/ReleaseWorker.h"
#include "data/StudyHost.h"
#include "data/TileSources.h"
#include "platform/PrivateMessages.h"
#include "server/HttpRequest.h"
#include "server/ServerHost.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

using namespace dcv_image_shared;

namespace
{

constexpr int kOverlayStateLoad = 4;
constexpr int kOverlayStateProgress = 5;
// A region counts for calibration only when all twelve of these low flag bits are set; higher bits
// are ignored.
constexpr int kAllUltrasoundFields = 0xFFF;
constexpr int kUnitsCentimetre = 3;

// A heap text of the value-text routines as a string ("" for null), freed here.
std::string TakeText(char* text)
{
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

// Second priority value of an image request: a value of 0 keeps the request at 95 once it
// held a non-zero one.
LONG SecondPriorityFor(LONG value, LONG held)
{
    // With 302 held, a new value of 0 gives 95; with nothing held yet, 0 stays 0.
    return value == 0 && held != 0 ? 95 : value;
}

// The image's priority is added to the one the request's kind keeps (a frame's, a thumbnail's,
// a decoding level's): in place of it, the priority the start sets would drop what the image
// gave, and a frame shown would be fetched as one nobody sees.
void GiveRequestPriority(CHttpRequest* request, LONG priority)
{
    request->m_priorityOffset = priority;
}

// Judges the first occurrence of word only, and expects upper-case text, since the letter tests
// cover just A to Z. For "LOC" with "ALIZER", the texts "LOC", "LOCALIZER" and "3-PLANE LOC" pass,
// while "BLOCK" fails on the letter before it and "LOCATION" on the letters after it.
bool LocalizerWordAt(const std::string& text, const char* word, const char* continuation)
{
    size_t at = text.find(word);
    if (at == std::string::npos)
        return false;
    if (at > 0 && text[at - 1] >= 'A' && text[at - 1] <= 'Z')
        return false;
    size_t end = at + std::strlen(word);
    if (end == text.size())
        return true;
    if (text.compare(end, std::strlen(continuation), continuation) == 0)
        return true;
    // A digit, blank or punctuation mark ends the word, so "LOC 1" and "SCOUT_2" pass.
    return !(text[end] >= 'A' && text[end] <= 'Z');
}


// 1 when the data set holds both the patient orientation and the position, 0 otherwise.
int PatientGeometryOf(CDicomFile* file)
{
    if (!file)
        return 0;
    OFString orientation;
    OFString position;
    DcmElement* o = file->FindElement(DCM_ImageOrientationPatient);
    DcmElement* p = file->FindElement(DCM_ImagePositionPatient);
    // Presence is not enough: both elements must also be readable as text. The numbers themselves
    // are not parsed here.
    return o && p && o->getOFStringArray(orientation).good() && p->getOFStringArray(position).good()
        ? 1
        : 0;
}

// The texts of an image not yet filed; never destroyed, so that what a reader holds stays.
const std::shared_ptr<const CDcvImageTexts>& NoTexts()
{
    static const auto* none
        = new std::shared_ptr<const CDcvImageTexts>(std::make_shared<const CDcvImageTexts>());
    return *none;
}

bool AllBytesArrived(const CDicomImage* pixels)
{
    // Null counts as not arrived, so callers may pass an empty pixel slot unchecked.
    return pixels && pixels->HasAllBytes();
}

// A sample of a pixel object that keeps the top 8 bits of each value (a JPEG frame of a deeper
// image) stands for a step of 2^shift stored values: it is read at the step's middle.
double UnshiftedValue(const CDicomImage* pixels, double sample)
{
    const int shift = pixels ? pixels->GetShift() : 0;
    // Without a shift the sample already is the stored value. A shift above 24 is treated the same
    // way, as no usable step.
    if (shift <= 0 || shift > 24)
        return sample;
    const double step = double(1 << shift);
    // For shift 4 a step covers 16 stored values: sample 10 stands for 160 to 175 and gives 160 +
    // 7.5 = 167.5.
    return sample * step + (step - 1) / 2;
}

} // namespace

bool IsLocalizerText(const char* text)
{
    if (!text || !*text)
        return false;
    // Works on an upper-case copy because LocalizerWordAt compares upper-case letters; only ASCII
    // letters are changed, whatever the locale.
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return LocalizerWordAt(upper, "LOC", "ALIZER") || LocalizerWordAt(upper, "SCOUT", "IMAGE");
}

void DcvWaitStep()
{
    // One turn of a polling wait. The user-interface thread pumps its private messages first, so
    // that work posted to it can go on while it waits; other threads only sleep.
    if (JobHost().IsGuiThread())
        CPrivateMessages::Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// ---------------------------------------------------------------------------------------------
// Life time

CDcvImage::CDcvImage()
    : m_texts(NoTexts())
{
    ResetDisplayDefaults();
}

CDcvImage::~CDcvImage()
{
    DeleteContents();
}

// Takes the image apart in a fixed order: out of the active panel and the opened count, out of its
// group, then pixels and tiles under the image lock, and last the texts, view state and file. The
// early steps still need the group and the tiles, because closing the image recomputes its
// priorities.
void CDcvImage::DeleteContents()
{
    if (StudyViews().GetActiveImage() == this)
        StudyViews().ClearActivePanel();
    SetOpened(FALSE);

    // The group is left before the image lock is taken: filing takes "IMAGELIST" and then
    // "DcvImage", so the two are never taken the other way round.
    if (CDcvGroup* group = m_pGroup) {
        group->RemoveImage(this, FALSE);
        m_pGroup = nullptr;
    }
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        ReleasePixelObjects();
        // The loop ends only because each deletion shortens m_tiles, so a teardown that left the
        // tile in the list would keep it running forever.
        while (!m_tiles.empty())
            TileViews().DeleteTile(m_tiles.back()); // its teardown takes it out of the list
    }

    m_firstWindow.explanation.clear();
    if (m_moreWindows)
        for (int i = 0; i < kMaxWindowPairs - 1; ++i)
            m_moreWindows[i].explanation.clear();
    m_savedFirstWindow.reset();
    // Back to the shared empty texts instead of null: the getters dereference m_texts without a
    // check.
    m_texts = NoTexts();
    m_positionText.clear();
    m_frameSuffix.clear();
    m_compressionText = "Empty";
    m_compressionRatio = -1;
    m_transferMark = 1;
    m_cemaxIcon = FALSE;
    if (m_pViewState)
        TileViews().DeleteViewState(m_pViewState);
    m_pViewState = nullptr;
    // While releases are deferred, the file is moved out under its lock and handed to the release
    // worker after the lock is dropped. The other branch drops the reference on this thread.
    if (CReleaseWorker::Deferring()) {
        std::shared_ptr<CDicomFile> file;
        {
            std::lock_guard<std::mutex> guard(m_fileLock);
            file = std::move(m_pDicomFile);
        }
        // The cached answer belonged to the file just given away, so it goes back to -1 (unknown),
        // as ShareDicomFile does for a null file.
        m_hasPatientGeometry.store(-1, std::memory_order_relaxed);
        CReleaseWorker::Instance().Hand(std::move(file));
    } else {
        SetDicomFile(nullptr);
    }
    m_inverted = FALSE;
}

// ---------------------------------------------------------------------------------------------
// Identity and texts

CDcvStudy* CDcvImage::GetStudy() const
{
    // The atomic pointer is read once, so that the null test and the use see the same group even
    // if another thread moves the image in between.
    CDcvGroup* group = m_pGroup;
    return group ? group->GetStudy() : nullptr;
}

// Call this before LoadFromRecord, which builds the frame suffix from the frame number and the
// modality's place from the series and load numbers. A text wins over its number: null, 3, "12a",
// 12 gives the position text "3/12a".
void CDcvImage::SetNumbers(const char* seriesText, int series, const char* instanceText,
    int instance, int loadNumber, int frameNumber)
{
    m_seriesNumber = series;
    m_instanceNumber = instance;
    m_loadNumber = loadNumber;
    m_frameNumber = frameNumber;
    std::string seriesPart = seriesText ? seriesText : std::to_string(series);
    std::string instancePart = instanceText ? instanceText : std::to_string(instance);
    m_positionText = seriesPart + "/" + instancePart;
}

void CDcvImage::SetBaseID(const std::string& id)
{
    if (id == m_texts->baseId)
        return;
    // The texts may be shared with other frames, so the change goes into a private copy and the
    // others keep their old identifier.
    auto texts = std::make_shared<CDcvImageTexts>(*m_texts);
    texts->baseId = id;
    m_texts = std::move(texts);
}

// Fills the image in an order that matters: group first, since the study is found through it, then
// texts, geometry, ultrasound calibration, pixel release and display set-up.
void CDcvImage::LoadFromRecord(CDcvGroup* group, const char* id, int fullPixelMode,
    int thumbPixelMode, const CImageRecord* record, BOOL frameStarted)
{
    m_pGroup = group;
    if (!record) {
        // Without a record only the group and the identifier are set; geometry, pixels and display
        // stay as they were.
        SetBaseID(id ? id : "");
        return;
    }
    const CImageRecord& r = *record;
    CDcvStudy* study = GetStudy();

    CDcvImageTexts texts;
    texts.baseId = id ? id : "";
    // An object without a frame of reference falls back to its study's UID, so such images of one
    // study count as lying in the same space.
    texts.frameOfReference
        = !r.frameOfReferenceUid.empty() ? r.frameOfReferenceUid : r.studyInstanceUid;

    char* name = FormatPersonName(r.patientName.c_str());
    // The study is given the formatted name before TakeText frees it. The date and time below
    // follow the same order.
    if (name && study)
        study->AddPatientName(name);
    texts.patientName = TakeText(name);
    char* date = FormatDicomDate(r.studyDate.c_str());
    if (date && study)
        study->AddStudyDate(r.studyDate.c_str(), date);
    texts.studyDate = TakeText(date);
    char* time = FormatDicomTime(r.studyTime.c_str());
    if (time && study)
        study->AddStudyTime(r.studyTime.c_str(), time);
    texts.studyTime = TakeText(time);
    texts.seriesDateTime
        = TakeText(FormatSortableDateTime(r.seriesDate.c_str(), r.seriesTime.c_str()));
    texts.contentDateTime
        = TakeText(FormatSortableDateTime(r.contentDate.c_str(), r.contentTime.c_str()));
    texts.modality = r.modality;
    if (study)
        study->AddModality(
            r.modality.c_str(), CDcvStudy::ModalityPlace(m_seriesNumber, m_loadNumber));
    texts.sopInstanceUid = r.sopInstanceUid;
    // Every text has to be set before this point: the result is const and may be the very copy
    // that other frames hold.
    m_texts = group ? group->ShareTexts(std::move(texts))
                    : std::make_shared<const CDcvImageTexts>(std::move(texts));
    m_frameCount = r.frameCount;
    // GetImageID appends this to the base identifier, so frame 3 of "1.2" becomes "1.2_3".
    m_frameSuffix = "_" + std::to_string(m_frameNumber);

    m_columns = r.columns;
    m_rows = r.rows;
    // At most three characters are copied, which leaves room for the terminator in the four-byte
    // field.
    std::snprintf(m_orientRow, sizeof m_orientRow, "%.3s", r.rowDirection);
    std::snprintf(m_orientColumn, sizeof m_orientColumn, "%.3s", r.columnDirection);
    for (int i = 0; i < 3; ++i)
        m_position[i] = r.imagePosition[i];
    for (int i = 0; i < 6; ++i)
        m_orientation[i] = r.imageOrientation[i];
    m_spacingX = r.horizontalSpacing;
    m_spacingY = r.verticalSpacing;

    // Has to follow the copying of the record's geometry, because a usable calibration replaces
    // the position, orientation and spacing set above.
    ApplyUltrasoundCalibration(record);

    // Source 1 needs a spacing on both axes, whether it came from the file or from an ultrasound
    // region.
    if (m_spacingX != 0 && m_spacingY != 0)
        m_spacingSource = 1;

    m_showLocalizerLines
        = IsLocalizerText(r.imageType.c_str()) || IsLocalizerText(r.seriesDescription.c_str())
        ? TRUE
        : FALSE;
    m_showHashMarks = FALSE;

    // Must come before SetupDisplay: releasing a full image resets the display defaults and would
    // wipe out a set-up made earlier.
    ReleasePixelObjects();

    if (!frameStarted)
        SetupDisplay(fullPixelMode, thumbPixelMode, record);
}

// Takes the geometry from the ultrasound regions when at least one counts and all that count have
// exactly the same deltas. Otherwise it returns before writing anything, and the record's own
// geometry stands.
void CDcvImage::ApplyUltrasoundCalibration(const CImageRecord* record)
{
    const CUltrasoundRegion* chosen = nullptr;
    for (const CUltrasoundRegion& region : record->ultrasoundRegions) {
        // Both axes must be in centimetres with a non-zero delta; other regions are passed over
        // and cannot cause a disagreement.
        bool counts = (region.flags & kAllUltrasoundFields) == kAllUltrasoundFields
            && region.physicalUnitsX == kUnitsCentimetre
            && region.physicalUnitsY == kUnitsCentimetre && region.physicalDeltaX != 0
            && region.physicalDeltaY != 0;
        if (!counts)
            continue;
        if (!chosen) {
            chosen = &region;
        } else if (region.physicalDeltaX != chosen->physicalDeltaX
            || region.physicalDeltaY != chosen->physicalDeltaY) {
            return; // regions that disagree calibrate nothing
        }
    }
    if (!chosen)
        return;
    // Centimetres per pixel become millimetres: a delta of 0.05 gives a spacing of 0.5.
    const double dx = chosen->physicalDeltaX * 10;
    const double dy = chosen->physicalDeltaY * 10;
    // The row runs along x and the column along y, so the image lies flat in its own plane, at z =
    // 0.
    const double orientation[6] = { 1, 0, 0, 0, 1, 0 };
    std::copy(orientation, orientation + 6, m_orientation);
    m_spacingX = dx;
    m_spacingY = dy;
    m_position[2] = 0;
    // Gives the position of pixel 0, counting back from the reference pixel, which is relative to
    // the region's corner. With dx 0.5, corner 100, reference pixel 20 and reference value 0 the
    // result is 0 - 0.5 * 120 = -60, so that pixel 120 lies at 0.
    m_position[0] = chosen->referencePhysicalValueX * 10
        - dx * (static_cast<double>(chosen->minX0) + chosen->referencePixelX0);
    m_position[1] = chosen->referencePhysicalValueY * 10
        - dy * (static_cast<double>(chosen->minY0) + chosen->referencePixelY0);
    if (!m_orientRow[0])
        std::strcpy(m_orientRow, "?");
    if (!m_orientColumn[0])
        std::strcpy(m_orientColumn, "?");
}

BOOL CDcvImage::HasPatientGeometry()
{
    int known = m_hasPatientGeometry.load(std::memory_order_relaxed);
    // A negative value means not looked up yet. ShareDicomFile normally stores the answer with the
    // file; with no file held the lookup stores 0.
    if (known < 0) {
        known = PatientGeometryOf(GetFileRef().get());
        m_hasPatientGeometry.store(known, std::memory_order_relaxed);
    }
    return known;
}

// Returns FALSE with an empty text when there is no file or no such element. An element that is
// present but formats to nothing still gives TRUE.
BOOL CDcvImage::GetAttributeText(DWORD tag, std::string& text)
{
    text.clear();
    // The local reference keeps the data set, and with it the element found below, alive even if
    // another thread replaces the file meanwhile.
    std::shared_ptr<CDicomFile> file = GetFileRef();
    if (!file)
        return FALSE;
    // The tag packs group and element into one number: 0x00100020 is split into group 0x0010 and
    // element 0x0020.
    DcmElement* element = file->FindElement(DcmTagKey(tag >> 16, tag & 0xFFFF));
    if (!element)
        return FALSE;
    text = TakeText(FormatElementText(element));
    return TRUE;
}

BOOL CDcvImage::GetAttributeSint32(DWORD tag, LONG& value)
{
    std::shared_ptr<CDicomFile> file = GetFileRef();
    if (!file)
        return FALSE;
    DcmElement* element = file->FindElement(DcmTagKey(tag >> 16, tag & 0xFFFF));
    Sint32 v = 0;
    // On a missing or unreadable element the caller's value is left untouched, so a default set
    // beforehand survives.
    if (!element || element->getSint32(v).bad())
        return FALSE;
    value = v;
    return TRUE;
}

BOOL CDcvImage::GetAttributeUint16(DWORD tag, WORD& value)
{
    std::shared_ptr<CDicomFile> file = GetFileRef();
    if (!file)
        return FALSE;
    DcmElement* element = file->FindElement(DcmTagKey(tag >> 16, tag & 0xFFFF));
    Uint16 v = 0;
    if (!element || element->getUint16(v).bad())
        return FALSE;
    value = v;
    return TRUE;
}

std::string CDcvImage::GetStudyText() const
{
    const CDcvStudy* study = GetStudy();
    return study ? study->GetHeaderText(CDcvStudy::kStudyDescription) : std::string();
}

std::string CDcvImage::GetAttributeTextOr(DWORD tag, const std::string& fallback)
{
    std::string text;
    // The fallback stands in for a missing element only; one that is present but empty gives an
    // empty text.
    return GetAttributeText(tag, text) ? text : fallback;
}

void CDcvImage::SetDicomFile(CDicomFile* file)
{
    // Starts a new ownership count for the raw pointer, so the file must not already belong to a
    // shared_ptr, or it would be deleted twice. Files held by several images go through
    // ShareDicomFile.
    ShareDicomFile(std::shared_ptr<CDicomFile>(file));
}

void CDcvImage::ShareDicomFile(std::shared_ptr<CDicomFile> incoming)
{
    // Looked up here, on the loading thread: grouping a study's images on the interface thread
    // would otherwise search every data set for it.
    const int geometry = incoming ? PatientGeometryOf(incoming.get()) : -1;
    std::shared_ptr<CDicomFile> old;
    {
        std::lock_guard<std::mutex> guard(m_fileLock);
        // The old reference is moved out under the lock but dropped at the end of the function, so
        // deleting a large data set does not hold up readers in GetFileRef.
        old = std::move(m_pDicomFile);
        m_pDicomFile = std::move(incoming);
    }
    m_hasPatientGeometry.store(geometry, std::memory_order_relaxed);
    // old goes here; the last holder deletes the file
}

std::shared_ptr<CDicomFile> CDcvImage::GetFileRef() const
{
    std::lock_guard<std::mutex> guard(m_fileLock);
    return m_pDicomFile;
}

// The cross product of row and column direction, not scaled to length 1: row (1,0,0) and column
// (0,1,0) give (0,0,1). Parallel directions, or the initial all-zero ones, give a length near 0
// and return false, though normal has been written by then.
bool CDcvImage::GetPlaneNormal(double normal[3]) const
{
    const double* r = m_orientation;
    const double* c = m_orientation + 3;
    normal[0] = r[1] * c[2] - r[2] * c[1];
    normal[1] = r[2] * c[0] - r[0] * c[2];
    normal[2] = r[0] * c[1] - r[1] * c[0];
    double squared = normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2];
    return squared > 1.1920928955078125e-7;
}

// ---------------------------------------------------------------------------------------------
// Pixels and progress

void CDcvImage::BindPixels(CDicomImage* pixels, bool full)
{
    CDicomImage*& slot = full ? m_pFullImage : m_pThumbImage;
    // The new reference is taken before the old one is released, so binding the object already in
    // the slot cannot bring its count to 0.
    if (pixels)
        pixels->AddRef();
    CDicomImage* old = slot;
    slot = pixels;
    if (old)
        old->Release();
    if (pixels) {
        // In thumbnail mode 1 the shift is what exceeds 8 bits: with 12 bits in use it is 4. The
        // bits and m_shift come from the display set-up, which therefore has to precede the
        // binding.
        int shift = full ? m_shift : (m_thumbPixelMode == 1 ? m_bitsInUse - 8 : 0);
        pixels->SetOwner(this, m_bitsInUse, shift);
    }
    if (StudyViews().GetActiveImage() == this)
        StudyViews().RefreshActiveWindowLevel();
    StudyViews().RefreshStudyPanel();
    NotifyTiles(full ? kChangeFullPixels : kChangeThumbnail);
}

void CDcvImage::SetPixelImage(CDicomImage* pixels)
{
    BindPixels(pixels, true);
}

void CDcvImage::SetThumbnailImage(CDicomImage* pixels)
{
    BindPixels(pixels, false);
}

void CDcvImage::ReleasePixelObjects()
{
    CDicomImage* full = m_pFullImage;
    CDicomImage* thumb = m_pThumbImage;
    // Both slots are emptied before any release, so nothing that runs during a release finds the
    // old objects through the image.
    m_pFullImage = nullptr;
    m_pThumbImage = nullptr;
    const bool defer = CReleaseWorker::Deferring();
    for (CDicomImage* pixels : { thumb, full }) {
        if (pixels && defer)
            CReleaseWorker::Instance().Hand(pixels);
        else if (pixels)
            pixels->Release();
    }
    // The display settings are reset only when a full image was held; dropping a thumbnail alone
    // leaves them.
    if (full)
        ResetDisplayDefaults();
}

BOOL CDcvImage::HasFullImage() const
{
    if (!m_pFullImage)
        return FALSE;
    // Mark 0 is what a progress record gives once it is no longer in progress. Until then a partly
    // filled image counts only if it has a pixel mode and a transfer form other than the initial
    // "Empty".
    if (m_transferMark == 0)
        return TRUE;
    return m_fullPixelMode != 0 && m_compressionText != "Empty";
}

BOOL CDcvImage::HasCompletePixels() const
{
    return AllBytesArrived(m_pThumbImage) || AllBytesArrived(m_pFullImage) ? TRUE : FALSE;
}

// Large panels may show a full image that is still arriving. Small panels, and large ones without
// a usable full image, get only complete pixels, the thumbnail before the full image; null means
// there is nothing to show yet.
CDicomImage* CDcvImage::GetDisplayPixels(int panelKind) const
{
    bool smallPanel = panelKind == kPanelThumbnail || panelKind == kPanelMiniature
        || panelKind == kPanelInsertedImages;
    if (!smallPanel && HasFullImage())
        return m_pFullImage;
    if (AllBytesArrived(m_pThumbImage))
        return m_pThumbImage;
    if (AllBytesArrived(m_pFullImage))
        return m_pFullImage;
    return nullptr;
}

// Locks whichever full image is bound at this moment, and UnlockPixels does likewise, so the same
// object has to stay bound between the two calls.
void CDcvImage::LockPixels()
{
    if (m_pFullImage)
        m_pFullImage->Lock();
}

void CDcvImage::UnlockPixels()
{
    if (m_pFullImage)
        m_pFullImage->Unlock();
}

double CDcvImage::GetPointValue(int x, int y)
{
    if (!m_pFullImage)
        return 0;
    // The data lock is held until the return, covering the read of the sample and its shift.
    CScopedDataLock lock(m_pFullImage);
    // The shift is undone first, then the fraction is cut, then the rescale applied: sample 10 at
    // shift 4 gives 167.5 and enters the conversion as 167.
    return ToModalityValue(
        std::trunc(UnshiftedValue(m_pFullImage, m_pFullImage->GetValue(x, y))));
}

double CDcvImage::GetRegionValue(const RECT& rect)
{
    if (!m_pFullImage)
        return 0;
    CScopedDataLock lock(m_pFullImage);
    // Unlike the point and ellipse readings, the mean is passed on with its fraction.
    return ToModalityValue(UnshiftedValue(
        m_pFullImage, m_pFullImage->GetRectMean(rect.left, rect.top, rect.right, rect.bottom)));
}

double CDcvImage::GetRegionValue(int x, int y, int a, int b)
{
    if (!m_pFullImage)
        return 0;
    CScopedDataLock lock(m_pFullImage);
    return ToModalityValue(
        std::trunc(UnshiftedValue(m_pFullImage, m_pFullImage->GetEllipseMean(x, y, a, b))));
}

void CDcvImage::UpdateProgress(int kind, double ratio, DWORD transferred, DWORD full,
    const std::string& compressionText, int mark)
{
    m_transferKind = kind;
    m_compressionRatio = ratio;
    m_transferred = transferred;
    m_fullBytes = full;
    // The study panel is repainted only when the text or the mark changes, since progress arrives
    // often; the tiles are told at each call.
    if (compressionText != m_compressionText || mark != m_transferMark) {
        m_compressionText = compressionText;
        m_transferMark = mark;
        if (StudyViews().GetActiveImage() == this)
            StudyViews().RefreshStudyPanel();
    }
    NotifyTilesState(kOverlayStateProgress);
    // The end of a transfer makes the full frame the one to show.
    UpdateTileSources(this);
}

void CDcvImage::UpdateProgress(const CCompressionInfo* info)
{
    if (info)
        UpdateProgress(info->m_kind, info->m_ratio, info->m_received, info->m_fullSize,
            info->m_statusText, info->m_inProgress ? 1 : 0);
}

double CDcvImage::GetLoadPercent() const
{
    // A frame whose pixels are all there is loaded, however few bytes its transfer took: a
    // lossless compression of flat samples takes a fraction of the frame's bytes.
    if (AllBytesArrived(m_pFullImage))
        return 100;
    if (m_fullBytes == 0)
        return 0;
    bool complete = m_transferred >= m_fullBytes;
    // A transfer of kind 0 shows nothing until it is complete: 500 of 1000 bytes give 0 for kind 0
    // but 50 for kind 1.
    double counted = (m_transferKind != 0 || complete) ? m_transferred : 0;
    return counted / m_fullBytes * 100;
}

void CDcvImage::SetLoadPercent(int value)
{
    // This stored percentage is separate from the byte-based GetLoadPercent. Steps from
    // AddLoadPercent end up here too, so 95 plus 10 stays at 100.
    m_loadPercent = std::clamp(value, 0, 100);
    NotifyTilesState(kOverlayStateLoad);
    UpdateTileSources(this);
}

void CDcvImage::AddLoadPercent(int step)
{
    SetLoadPercent(m_loadPercent + step);
}

// ---------------------------------------------------------------------------------------------
// Requests and priorities

void CDcvImage::SetRequest(CHttpRequest* request, BOOL full)
{
    {
        // The lock covers only the pointer change and is gone before UpdatePriority, which takes
        // "IMAGELIST" first; holding it longer would reverse the lock order.
        CAppLockHolder lock(StudyHost().DcvImageLock());
        (full ? m_pFullRequest : m_pThumbRequest) = request;
    }
    UpdatePriority(FALSE);
}

void CDcvImage::ForgetRequest(CHttpRequest* request)
{
    // Requests end on worker threads while the image may be re-prioritised on the
    // user-interface thread, so the pointers change only under the image lock.
    CAppLockHolder lock(StudyHost().DcvImageLock());
    if (request && m_pFullRequest == request)
        m_pFullRequest = nullptr;
    if (request && m_pThumbRequest == request)
        m_pThumbRequest = nullptr;
}

// Works out two sums and two second values from the tiles, the opened state and the place in the
// group, then gives them to the pending requests. Here c is the base of both sums, d the extra for
// nearness, a the second value for the thumbnail and b the one for the full image.
void CDcvImage::UpdatePriority(BOOL urgent)
{
    int c = urgent ? 155 : 0;
    int a = urgent ? 332 : 0;
    int b = urgent ? 398 : 302;
    int d = 0;

    // The group's list is read before the image lock: "IMAGELIST" always comes first.
    bool firstOfGroup = false;
    if (CDcvGroup* group = m_pGroup) {
        CAppLockHolder listLock(StudyHost().ImageListLock());
        firstOfGroup = group->GetImage(0) == this;
    }

    CAppLockHolder lock(StudyHost().DcvImageLock());
    // Tiles are taken in list order, and each one that qualifies overwrites c, a and b, so the
    // last qualifying tile decides them.
    for (CImageTile* tile : m_tiles) {
        bool active = TileViews().IsTileViewActive(tile);
        int f = 5;
        int kind = TileViews().TilePanelKind(tile);
        bool figureLike
            = kind == kPanelReport || kind == kPanelTranscription || kind == kPanelPrint;
        if (kind == kPanelImageView) {
            CImagePanel* panel = TileViews().TilePanel(tile);
            int g = panel ? TileViews().PanelImageDistance(panel, this) : -1;
            // A distance above 0 means the image is near the shown ones. At distance 1 the step is
            // 480 / 4 = 120, giving c 150, a 385 and b 512; at distance 13 it is 30, giving 60,
            // 295 and 422.
            if (g > 0) {
                d = DistanceStep(g);
                c = d + 30;
                a = d + 265;
                b = d + 392;
                f = 8;
            } else if (g == 0) {
                // Distance 0 is treated like a report or print figure: it gets the top values
                // below, provided its view is active.
                figureLike = true;
            }
        }
        if (figureLike && active) {
            c = 280;
            a = 400;
            b = 405;
            f = 390;
        }
        TileViews().SetTileDownloadPriority(tile, f);
    }

    int o = 0;
    if (m_opened) {
        o = StudyViews().CurrentImage() == this ? 20 : 10;
        // An opened image raises a and b only where they still have their starting values, so what
        // a tile or an urgent call set is kept.
        if (a == 0)
            a = 95;
        if (b == 302)
            b = 392;
    }
    int v = m_tileFlags ? 2 : 0;
    int s = firstOfGroup ? 5 : 0;

    // While studies are closing the requests keep what they have; the tiles' download priorities
    // have already been set by now.
    if (JobHost().ClosingStudies() > 0)
        return;

    // For the current opened image on an active shown tile, without tile flags, this is 20 + 280 +
    // 0 = 300.
    int thumbPriority = o + c + v;
    // The remembered values change only when a pending request takes the new ones.
    if (thumbPriority != m_lastThumbPriority && m_pThumbRequest) {
        m_lastThumbPriority = thumbPriority;
        GiveRequestPriority(m_pThumbRequest, thumbPriority);
        if (a != m_lastThumbLevel) {
            m_lastThumbLevel = a;
            m_thumbLevelGiven = SecondPriorityFor(a, m_thumbLevelGiven);
        }
    }
    // Nearness counts twice for the full image, once inside c and once as d: at distance 1 an
    // unopened image without flags gets 150 + 120 = 270, and 5 more if it is first in its group.
    int fullPriority = thumbPriority + d + s;
    if (fullPriority != m_lastFullPriority && m_pFullRequest) {
        m_lastFullPriority = fullPriority;
        GiveRequestPriority(m_pFullRequest, fullPriority);
        m_fullLevelGiven = SecondPriorityFor(b, m_fullLevelGiven);
    }
}

void CDcvImage::SetOpened(BOOL opened)
{
    // Reduces any non-zero value to TRUE, so that the comparison with the stored state holds.
    opened = opened ? TRUE : FALSE;
    // Repeated calls must not reach the counter: it moves by one per real change, and
    // DeleteContents also closes images that were not open.
    if (opened == m_opened)
        return;
    StudyHost().ChangeOpenedImageCount(opened ? 1 : -1);
    m_opened = opened;
    UpdatePriority(FALSE);
    RedrawLocalizerLinesOnOthers();
}
