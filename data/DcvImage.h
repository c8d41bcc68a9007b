// One image of a series group: one DICOM object with its frames, as the study knows it.
// Reference-counted: the group holds one reference, every other holder takes its own,
// and the release that reaches 0 deletes the image.
#pragma once

#include "base/PanelKinds.h"
#include "base/RefCounted.h"
#include "data/InsertedImageInfo.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CDcvGroup;
class CDcvImage;
class CDcvStudy;
class CDicomFile;
class CDicomImage;
struct CImageRecord;
class CImageTile;
class CImageViewState;
class CImagePanel;
class CHttpRequest;
class CCompressionInfo;

// Conversions shared with the window/level tables. Truncation is toward zero.
int ToStoredWidth(double width, double slope, int shift);
int ToStoredValue(double value, double intercept, double slope, int shift);
double HalfStoredStep(double slope, int shift);
int ToModalityWidth(double width, double slope);
int ToModalityValueRaw(double value, double slope, double intercept);
// The lower and upper bound of a window/level bar that holds lo ... hi.
void ComputeNiceRange(int lo, int hi, int* lower, int* upper);
// True for image types and series descriptions that name a localizer or scout.
bool IsLocalizerText(const char* text);
// Repaints every image of the open studies that shows localizer lines or hash marks in the
// same space (Frame of Reference) as the image.
void RedrawLinkedOverlays(CDcvImage* image);

// The texts an image takes from its object, set once when it is filed. The frames of one object
// share one copy (their group hands it out), and a change makes the image a copy of its own.
struct CDcvImageTexts {
    std::string patientName;
    std::string studyDate;
    std::string studyTime;
    std::string seriesDateTime;
    std::string contentDateTime;
    std::string modality;
    std::string sopInstanceUid;
    std::string baseId;
    std::string frameOfReference;
    bool operator==(const CDcvImageTexts&) const = default;
};

class CDcvImage : public CRefCounted<CDcvImage>
{
public:
    CDcvImage();
    CDcvImage(const CDcvImage&) = delete;
    CDcvImage& operator=(const CDcvImage&) = delete;

    // ---- Reference count (the release that reaches 0 deletes the image) ----
    LONG GetRefCount() const { return RefCount(); }

    // ---- Identity and texts ----
    std::string GetImageID() const { return m_texts->baseId + m_frameSuffix; }
    const std::string& GetBaseID() const { return m_texts->baseId; }
    void SetBaseID(const std::string& id);
    const std::string& GetSopInstanceUid() const { return m_texts->sopInstanceUid; }
    std::string GetFrameOfReference() const { return m_texts->frameOfReference; }
    const std::string& GetPatientName() const { return m_texts->patientName; }
    const std::string& GetStudyDate() const { return m_texts->studyDate; }
    const std::string& GetStudyTime() const { return m_texts->studyTime; }
    const std::string& GetSeriesDateTime() const { return m_texts->seriesDateTime; }
    const std::string& GetContentDateTime() const { return m_texts->contentDateTime; }
    const std::string& GetModality() const { return m_texts->modality; }
    // The object's texts as the image holds them: shared with the other frames of its object.
    const std::shared_ptr<const CDcvImageTexts>& GetTexts() const { return m_texts; }
    const std::string& GetPositionText() const { return m_positionText; }
    const std::string& GetCompressionText() const { return m_compressionText; }
    // The text the download progress reports with the image (its transfer form).
    const std::string& GetSourceText() const { return m_compressionText; }
    // The description of the image's study; empty without a study.
    std::string GetStudyText() const;
    CDcvGroup* GetGroup() const { return m_pGroup; }
    void SetGroup(CDcvGroup* group) { m_pGroup = group; }
    CDcvStudy* GetStudy() const;

    void SetNumbers(const char* seriesText, int series, const char* instanceText, int instance,
        int loadNumber, int frameNumber);
    int GetSeriesNumber() const { return m_seriesNumber; }
    int GetInstanceNumber() const { return m_instanceNumber; }
    int GetLoadNumber() const { return m_loadNumber; }
    int GetFrameNumber() const { return m_frameNumber; }
    int GetFrameCount() const { return m_frameCount; }

    // Fills the image from the loader's record (group, identifier, display set-up pixel modes).
    void LoadFromRecord(CDcvGroup* group, const char* id, int fullPixelMode, int thumbPixelMode,
        const CImageRecord* record, BOOL frameStarted);

    BOOL HasPatientGeometry();
    BOOL GetAttributeText(DWORD tag, std::string& text);
    BOOL GetAttributeSint32(DWORD tag, LONG& value);
    BOOL GetAttributeUint16(DWORD tag, WORD& value);
    std::string GetAttributeTextOr(DWORD tag, const std::string& fallback);
    CDicomFile* GetDicomFile() const { return GetFileRef().get(); }
    // Takes the file over; the old one is deleted once no operation holds it any more.
    void SetDicomFile(CDicomFile* file);
    // Holds a file that other images hold too (the frames of one object).
    void ShareDicomFile(std::shared_ptr<CDicomFile> file);
    std::shared_ptr<CDicomFile> GetFileRef() const;

    // ---- Geometry ----
    int GetColumns() const { return m_columns; }
    int GetRows() const { return m_rows; }
    const double* GetPosition() const { return m_position; }
    const double* GetOrientation() const { return m_orientation; }
    const char* GetRowOrientationText() const { return m_orientRow; }
    const char* GetColumnOrientationText() const { return m_orientColumn; }
    double GetFilePixelSpacingX() const { return m_spacingX; }
    double GetFilePixelSpacingY() const { return m_spacingY; }
    // Row x column direction; false when the directions give no plane.
    bool GetPlaneNormal(double normal[3]) const;

    // ---- Pixels and progress ----
    // Binding takes the image's own reference on the pixel object and releases the old one.
    void SetPixelImage(CDicomImage* pixels);
    void SetThumbnailImage(CDicomImage* pixels);
    CDicomImage* GetPixelImage() const { return m_pFullImage; }
    CDicomImage* GetThumbnailImage() const { return m_pThumbImage; }
    BOOL HasFullImage() const;
    // The thumbnail or the full pixels have all their data.
    BOOL HasCompletePixels() const;
    CDicomImage* GetDisplayPixels(int panelKind) const;
    void LockPixels();
    void UnlockPixels();
    double GetPointValue(int x, int y);
    double GetRegionValue(const RECT& rect);
    // The mean stored sample inside the ellipse of centre (x, y) and half-axes a, b, truncated,
    // as a modality value; 0 without pixels.
    double GetRegionValue(int x, int y, int a, int b);
    void UpdateProgress(const CCompressionInfo* info);
    // The transfer state without a progress record (kind, ratio, bytes, compression text, mark).
    void UpdateProgress(int kind, double ratio, DWORD transferred, DWORD full,
        const std::string& compressionText, int mark);
    double GetLoadPercent() const;
    // Why the object could not be loaded; empty for an image that loaded or is loading. Set and
    // read on the user-interface thread.
    const std::string& GetLoadFailure() const { return m_loadFailure; }
    BOOL IsLoadFailed() const { return !m_loadFailure.empty(); }
    void SetLoadFailure(const std::string& failure) { m_loadFailure = failure; }
    // The byte count of the image's whole transfer, which progress records measure against.
    DWORD GetFullSize() const { return m_fullBytes; }
    void SetFullSize(DWORD size) { m_fullBytes = size; }
    void SetLoadPercent(int value);
    void AddLoadPercent(int step);
    int GetStoredLoadPercent() const { return m_loadPercent; }
    int GetTransferMark() const { return m_transferMark; }
    int GetTransferKind() const { return m_transferKind; } // 0 none, 1 JPEG, 2 compressed
    double GetCompressionRatio() const { return m_compressionRatio; }

    // ---- Requests and priorities ----
    void SetRequest(CHttpRequest* request, BOOL full);
    // Takes the "DcvImage" lock: call it without holding "HttpPump".
    void ForgetRequest(CHttpRequest* request);
    CHttpRequest* GetFullRequest() const { return m_pFullRequest; }
    CHttpRequest* GetThumbnailRequest() const { return m_pThumbRequest; }
    void UpdatePriority(BOOL urgent);
    // What a full-image priority gains from a distance (above 0) to a panel's shown tiles.
    static int DistanceStep(int distance) { return static_cast<int>(480.0 / (distance + 3) + 0.5); }
    // True when a priority would reach someone: a tile or a pending request. The caller holds
    // the image lock.
    bool HasPriorityHolders() const
    {
        return !m_tiles.empty() || m_pFullRequest || m_pThumbRequest;
    }
    int GetLastFullPriority() const { return m_lastFullPriority; }
    int GetLastThumbnailPriority() const { return m_lastThumbPriority; }
    int GetLastThumbnailLevel() const { return m_lastThumbLevel; }
    // Second priority values as given to the pending requests.
    int GetThumbnailLevelGiven() const { return m_thumbLevelGiven; }
    int GetFullLevelGiven() const { return m_fullLevelGiven; }
    void SetOpened(BOOL opened);
    BOOL IsOpened() const { return m_opened; }

    // ---- Tiles and views ----
    CImageTile* CreateTile(CImagePanel* panel);
    void AddTile(CImageTile* tile);
    void RemoveTile(CImageTile* tile);
    CImageTile* FindTile(CImagePanel* panel);
    CImageTile* FindTileForView(void* view);
    CImageTile* FindTileOfKind(int panelKind);
    BOOL IsShownInImageView();
    std::vector<CImageTile*> GetTiles();
    void SetTileFlags(void* view, DWORD bits);
    DWORD GetTileFlags() const { return m_tileFlags; }
    void NotifyTiles(UINT changeFlags);
    void NotifyTilesState(int state);
    void ClearTileOverlayTexts();
    void InvalidateTiles();
    void InvalidateImageTiles();
    void RefreshTileViews(int a, int b);
    void ResetViewState();
    void CaptureViewState(CImageTile* tile);
    // The state the image's tiles last left; null until one was captured.
    CImageViewState* GetViewState() const { return m_pViewState; }
    CImageViewState* CreateViewState(CImageTile* tile);
    CImageViewState* CreateViewStateFromText(const char* text);

    // ---- Report figures ----
    BOOL AddToReport(CImageViewState* state, int position, int width, int height, int x, int y);
    BOOL AddViewStateToReport(CImageTile* tile, int position, int width, int height, int x, int y);
    void ChangeReportReferences(int delta);
    void ReleaseReportReference() { ChangeReportReferences(-1); }
    int GetReportReferences() const { return m_reportRefs; }
    void UpdateReportMarks();

    // ---- Overlays ----
    void SetShowLocalizerLines(BOOL show);
    void SetShowHashMarks(BOOL show);
    BOOL ShowsLocalizerLines() const { return m_showLocalizerLines; }
    BOOL ShowsHashMarks() const { return m_showHashMarks; }
    void RedrawLocalizerLinesOnOthers();
    void WriteGeometry(BYTE** position) const;

    // ---- Upload ----
    BYTE* WriteUploadForm(const char* boundary, DWORD* size);
    // Of the upload job: 13 sending, 14 failed, 15 sent (0 never sent).
    std::atomic<LONG> m_sendState { 0 };
    // Creation record of an image made in the viewer: 1 still to be sent, 2 being sent, 0 sent
    // or never to be sent (every image read from a study).
    LONG m_creationSendState = 0;
    BOOL IsUnsentViewerImage() const { return m_creationSendState != 0; }
    // The plug-in record of an image a plug-in made; null for every other image.
    const CInsertedImageInfo* GetInsertedInfo() const { return m_pInsertedInfo.get(); }
    void SetInsertedInfo(std::unique_ptr<CInsertedImageInfo> info)
    {
        m_pInsertedInfo = std::move(info);
    }
    // The image's DICOM file as a heap block (the full pixels when loaded); null when it
    // cannot be written.
    BYTE* WriteDicomFileBytes(DWORD* size);

    // ---- Display set-up and value conversions ----
    void SetupDisplay(int fullPixelMode, int thumbPixelMode, const CImageRecord* record);
    void SetupDisplayDefault(const CImageRecord* record) { SetupDisplay(0, 0, record); }
    double GetStoredIntercept() const;
    double GetStoredSlope() const;
    int ToModalityValue(double stored) const;
    int GetInputBits() const;
    void UpdateValueRange();
    void GetActualRangeWindow(int* width, int* centre) const;
    void GetBestWindow(int* width, int* centre);
    void ApplyBestWindow();
    void ComputeHistogramWindow(int* width, int* centre);
    int GetWindowState() const;
    int GetModalitySetting() const;
    void ApplyModalityWindow(BOOL widen, CImageTile* tile);
    void SetWindow(int automatic, int lower, int upper, BOOL widen, CImageTile* tile);
    void SetStoredValueMode(BOOL on);
    BOOL IsStoredValueMode() const { return m_storedValueMode; }
    void SetCalibration(double x, double y, double single, BOOL useSingle, int source, BOOL force);
    double GetPixelSpacingX() const;
    double GetPixelSpacingY() const;
    BOOL HasPixelSpacing() const;
    double GetCalibrationX() const { return m_calibX; }
    double GetCalibrationY() const { return m_calibY; }
    double GetCalibrationSingle() const { return m_calibSingle; }
    BOOL UsesSingleFactor() const { return m_useSingleFactor; }
    int GetSpacingSource() const { return m_spacingSource; }

    int GetFullPixelMode() const { return m_fullPixelMode; }
    int GetThumbnailPixelMode() const { return m_thumbPixelMode; }
    BOOL IsSigned() const { return m_signed; }
    double GetRescaleIntercept() const { return m_rescaleIntercept; }
    double GetRescaleSlope() const { return m_rescaleSlope; }
    BOOL IsInverted() const { return m_inverted; }
    void SetInverted(BOOL inverted) { m_inverted = inverted; }
    BOOL HasCemaxIcon() const { return m_cemaxIcon; }
    int GetShift() const { return m_shift; }
    int GetBitsStored() const { return m_bitsStored; }
    int GetBitsInUse() const { return m_bitsInUse; }
    LONG GetPackedMin() const { return m_packedMin; }
    LONG GetPackedMax() const { return m_packedMax; }
    int GetPackingStep() const { return m_packingStep; }
    int GetValueMin() const { return m_valueMin; }
    int GetValueMax() const { return m_valueMax; }
    int GetBestWindowCount() const { return m_bestCount; }
    int GetBestWindowWidth(int i) const { return m_bestWidths[i]; }
    int GetBestWindowCentre(int i) const { return m_bestCentres[i]; }
    int GetBarMaxWidth() const { return m_barMaxWidth; }
    int GetBarLower() const { return m_barLower; }
    int GetBarUpper() const { return m_barUpper; }

    struct WindowPair {
        int width = 0;
        int centre = 0;
        std::string explanation; // empty for none
        int index = -1;
    };
    static constexpr int kMaxWindowPairs = 8;
    static constexpr int kMaxBestWindows = 10;
    int GetWindowCount() const { return m_windowCount; }
    // i within 0 ... kMaxWindowPairs - 1; a pair beyond those the image has is an empty one.
    const WindowPair& GetWindowPair(int i) const;

protected:
    friend class CRefCounted<CDcvImage>;
    virtual ~CDcvImage(); // only Release deletes
    void DeleteContents();

private:
    void ResetDisplayDefaults();
    // Pair i to set; pairs after the first are made at the first call for one of them.
    WindowPair& WritableWindowPair(int i);
    void ReleasePixelObjects();
    void BindPixels(CDicomImage* pixels, bool full);
    void ApplyUltrasoundCalibration(const CImageRecord* record);
    // The spacing along one axis: none, the file's, or the calibration's (the axis's own
    // factor unless one factor serves both).
    double AxisSpacing(double fromFile, double calibrated) const;
    // A heap block holding `before` bytes of room, the image's DICOM file and `after` bytes
    // of room; `fileSize` gets the file's length. Null when the file cannot be written.
    BYTE* WriteDicomFileInto(size_t before, size_t after, size_t* fileSize);

    std::atomic<int> m_hasPatientGeometry { -1 }; // set on the loading thread
    mutable std::mutex m_fileLock;
    std::shared_ptr<CDicomFile> m_pDicomFile;
    int m_lastFullPriority = 0;
    int m_lastThumbPriority = 0;
    int m_lastThumbLevel = 0;
    int m_thumbLevelGiven = 0;
    int m_fullLevelGiven = 0;
    // Moved to another group by the interface thread (a series cut) while decoding workers ask
    // the image's study.
    std::atomic<CDcvGroup*> m_pGroup { nullptr };

    std::shared_ptr<const CDcvImageTexts> m_texts; // never null
    std::string m_positionText;
    std::string m_frameSuffix;

    int m_transferKind = 0;
    double m_compressionRatio = -1;
    DWORD m_transferred = 0;
    DWORD m_fullBytes = 0;
    std::string m_compressionText = "Empty";
    int m_transferMark = 1;
    int m_loadPercent = 0;

    int m_seriesNumber = 0;
    int m_instanceNumber = 0;
    int m_loadNumber = 0;
    int m_frameNumber = 1;
    WORD m_frameCount = 1;

    char m_orientRow[4] = "?";
    char m_orientColumn[4] = "?";
    double m_position[3] = { 0, 0, 0 };
    double m_orientation[6] = { 0, 0, 0, 0, 0, 0 };
    std::string m_loadFailure;
    int m_columns = 0;
    int m_rows = 0;
    double m_spacingX = 0;
    double m_spacingY = 0;

    BOOL m_showLocalizerLines = FALSE;
    BOOL m_showHashMarks = FALSE;

    double m_calibX = 0;
    double m_calibY = 0;
    double m_calibSingle = 0;
    BOOL m_useSingleFactor = FALSE;
    int m_spacingSource = 0;

    std::vector<CImageTile*> m_tiles;
    CImageViewState* m_pViewState = nullptr;
    CHttpRequest* m_pFullRequest = nullptr;
    CHttpRequest* m_pThumbRequest = nullptr;
    CDicomImage* m_pThumbImage = nullptr;
    CDicomImage* m_pFullImage = nullptr;
    BOOL m_opened = FALSE;
    int m_reportRefs = 0;
    DWORD m_tileFlags = 0;

    // Display set-up.
    int m_fullPixelMode = 0;
    int m_thumbPixelMode = 0;
    double m_savedIntercept = 0;
    double m_savedSlope = 1;
    std::unique_ptr<WindowPair> m_savedFirstWindow; // while stored values show
    BOOL m_signed = FALSE;
    double m_rescaleIntercept = 0;
    double m_rescaleSlope = 1;
    BOOL m_inverted = FALSE;
    BOOL m_cemaxIcon = FALSE;
    BOOL m_storedValueMode = FALSE;
    int m_shift = 0;
    int m_bitsStored = 8;
    int m_bitsInUse = 8;
    LONG m_packedMin = 2147483647;
    LONG m_packedMax = -2147483647 - 1;
    int m_packingStep = 1;
    int m_valueMin = 0;
    int m_valueMax = 0;
    int m_bestWidths[kMaxBestWindows] = {};
    int m_bestCentres[kMaxBestWindows] = {};
    int m_bestCount = 0;
    int m_bestPerFrame = 10;
    int m_barMaxWidth = 512;
    int m_barLower = 0;
    int m_barUpper = 256;
    int m_windowCount = 0;
    // The first pair, which every image has once set up, and the further ones of an object
    // that names more: made when one does, and kept (a reader may hold one of them).
    WindowPair m_firstWindow;
    std::unique_ptr<WindowPair[]> m_moreWindows; // kMaxWindowPairs - 1
    std::unique_ptr<CInsertedImageInfo> m_pInsertedInfo;
};

// Scoped holder of one counted reference to an image.
class CDcvImageRef
{
public:
    CDcvImageRef() = default;
    // addRef false adopts a reference the caller already owns.
    explicit CDcvImageRef(CDcvImage* image, bool addRef = true)
        : m_image(image)
    {
        if (m_image && addRef)
            m_image->AddRef();
    }
    CDcvImageRef(const CDcvImageRef& other)
        : CDcvImageRef(other.m_image)
    {
    }
    CDcvImageRef(CDcvImageRef&& other) noexcept
        : m_image(other.m_image)
    {
        other.m_image = nullptr;
    }
    CDcvImageRef& operator=(CDcvImageRef other) noexcept
    {
        std::swap(m_image, other.m_image);
        return *this;
    }
    ~CDcvImageRef()
    {
        if (m_image)
            m_image->Release();
    }
    CDcvImage* Get() const { return m_image; }
    CDcvImage* operator->() const { return m_image; }
    explicit operator bool() const { return m_image != nullptr; }
    CDcvImage* Detach()
    {
        CDcvImage* image = m_image;
        m_image = nullptr;
        return image;
    }

private:
    CDcvImage* m_image = nullptr;
};
