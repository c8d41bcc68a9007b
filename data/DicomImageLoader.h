// Reads one DICOM object into an image record and pushes its frames, sample by sample
// normalised to 8 or 16 bits, into the image load task that owns the loader.
#pragma once

#include "platform/WinTypes.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctagkey.h"
#include "dcmtk/ofstd/ofcond.h"

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class CDicomFile;
class CImageLoadTask;
class DcmItem;
class DcmElement;
class DcmDataset;

// One region of a Sequence of Ultrasound Regions item. flags has one bit per field that
// the item held, in field order from bit 0 (0x001 min x ... 0x800 physical delta y).
struct CUltrasoundRegion {
    uint32_t flags = 0;
    uint32_t minX0 = 0;
    uint32_t minY0 = 0;
    uint32_t maxX1 = 0;
    uint32_t maxY1 = 0;
    int32_t referencePixelX0 = 0;
    int32_t referencePixelY0 = 0;
    uint16_t physicalUnitsX = 0;
    uint16_t physicalUnitsY = 0;
    double referencePhysicalValueX = 0;
    double referencePhysicalValueY = 0;
    double physicalDeltaX = 0;
    double physicalDeltaY = 0;
};

// Colour kinds of CImageRecord::colourKind.
enum : int32_t {
    kColourRgb = 0,
    kColourMonochrome = 1,
    kColourPalette = 2,
    kColourYbrFull = 6,
};

// Format codes of CImageRecord::formatCode.
enum : int32_t {
    kFormatColourInterleaved = 1,
    kFormatColourPlanar = 2,
    kFormatGrey8 = 3, // High Bit 7 or less
    kFormatGrey12 = 4, // High Bit 8 to 11
    kFormatGrey16 = 5, // High Bit 12 or more
    kFormatReferenced = 6,
};

// A record's BestWindow and BestLevel read into numbers, with the lengths of the texts read.
struct CBestWindowLists {
    std::vector<int> widths;
    std::vector<int> centres;
    size_t windowLength = 0;
    size_t levelLength = 0;
};

// The numbers of a backslash-separated list (atoi of each value, an empty one 0); none for an
// empty text.
std::vector<int> ReadListNumbers(const std::string& text);
struct CImageRecord;
// The record's best-window lists read into numbers (see CImageRecord::bestLists).
std::shared_ptr<const CBestWindowLists> ReadBestWindowLists(const CImageRecord& record);

// The attribute values that the load task, the image document and the descriptor parser read.
struct CImageRecord {
    static constexpr int kMaxWindows = 8;
    static constexpr int kWindowsKept = 7;

    uint16_t rows = 0;
    uint16_t columns = 0;
    uint16_t samplesPerPixel = 1;
    uint16_t bitsAllocated = 0;
    uint16_t bitsStored = 0;
    uint16_t highBit = 0;
    uint16_t pixelRepresentation = 0;
    uint16_t planarConfiguration = 0;
    uint16_t largestImagePixelValue = 0; // 0: absent

    std::vector<uint16_t> actualBitsUsed; // (F215,DADA); empty when absent
    std::vector<int32_t> minValues; // QBMinPixelValue, one per frame
    std::vector<int32_t> maxValues; // QBMaxPixelValue
    // The server's QBMinPixelValue and QBMaxPixelValue as the object holds them: the range
    // of the frames it serves by reference, packed so that a stored 0 stands for the minimum.
    std::vector<int32_t> serverMinValues;
    std::vector<int32_t> serverMaxValues;
    std::string bestWindow; // BestWindow, backslash separated
    std::string bestLevel; // BestLevel
    // The two lists read once, for a record that sets up the display of an object's many
    // frames: each frame's values lie further into them. Used while the texts keep the lengths
    // read; null when not read.
    std::shared_ptr<const CBestWindowLists> bestLists;

    int32_t colourKind = kColourMonochrome;
    std::string photometricInterpretation;
    int32_t invert = 0;

    int32_t windowCenterCount = 0;
    int32_t windowWidthCount = 0;
    int32_t explanationCount = 0;
    std::array<double, kMaxWindows> windowCenters {};
    std::array<double, kMaxWindows> windowWidths {};
    std::array<std::string, kMaxWindows> windowExplanations;

    double rescaleIntercept = 0.0;
    double rescaleSlope = 1.0;

    uint16_t frameCount = 1;
    std::vector<uint16_t> sliceVector; // empty when absent
    uint8_t framesFromNuclearMedicine = 0;

    char rowDirection[4] = {};
    char columnDirection[4] = {};
    std::array<double, 3> imagePosition {};
    std::array<double, 6> imageOrientation {};
    double horizontalSpacing = 0.0; // second value of (0028,0030)
    double verticalSpacing = 0.0; // first value

    std::string frameOfReferenceUid;
    std::string seriesInstanceUid;
    std::string seriesDescription;
    std::string seriesNumberText;
    std::string instanceNumberText;
    std::string imageType;
    int32_t seriesNumber = 0;
    int32_t instanceNumber = 0;
    std::string modality;
    std::string sopInstanceUid;
    std::string studyInstanceUid;
    std::string patientName;
    std::string studyDate;
    std::string studyTime;
    std::string seriesDate;
    std::string seriesTime;
    std::string contentDate;
    std::string contentTime;

    uint8_t cemaxIcon = 0;

    std::string patientId;
    std::string patientBirthDate;
    std::string patientSex;
    std::string referringPhysicianName;
    std::string accessionNumber;
    std::string studyDescription;
    std::string bodyPartExamined;
    std::string studyId;
    std::string interpretationAuthor;
    std::string orderNumber; // filled by the study descriptor, not by the loader

    // Newest first; ends with one record whose flags are all clear.
    std::list<CUltrasoundRegion> ultrasoundRegions;

    int32_t pixelDataReferenceCount = 0;
    int32_t formatCode = 0;
    std::string taskText;
};

class CDicomImageLoader
{
public:
    // Results of Load.
    enum : int {
        kLoadOk = 0,
        kNoFile = -1,
        kReadFailed = -2,
        kLoadValuesFailed = -3,
        kConvertFailed = -4,
        kMergeFailed = -5,
        // Refused before decoding: the image's claimed size does not fit the pixel data present
        // or is too large, or its compressed data is malformed.
        kRefusedData = -6,
        // The data of an object read while it arrived stopped coming before the load read
        // them: the frames read before are kept.
        kDataMissing = -7,
    };

    // Whether an object can be read while it still arrives, from the first count of its
    // total bytes: only one whose pixel data are native, of a stated length and its last
    // element, so that all the toolkit parses comes first and the frames can be read as they
    // come in. kNeedMore when the bytes given end before the pixel data.
    enum class EArrivingLayout { kReadable, kUnreadable, kNeedMore };
    static EArrivingLayout ArrivingLayout(const BYTE* data, size_t count, uint64_t total);

    // Objects larger than this are refused before any pixel buffer is made.
    static constexpr uint64_t kMaxPixelBytes = 1ull << 30;
    // Sequences nested deeper than this are refused before the toolkit parses them.
    static constexpr int kMaxNestingDepth = 64;
    // Frames x max(samples per frame, histogram entries) above this is refused.
    static constexpr uint64_t kMaxFrameWork = 1ull << 31;

    CDicomImageLoader(const BYTE* buffer, DWORD size, CImageLoadTask* task);
    CDicomImageLoader(CDicomFile* file, CImageLoadTask* task);
    ~CDicomImageLoader();
    CDicomImageLoader(const CDicomImageLoader&) = delete;
    CDicomImageLoader& operator=(const CDicomImageLoader&) = delete;

    int Load();
    // metaGroup: the item is the file's meta header, of which only group 0002 counts (a
    // damaged header can hold anything, pixel data included, ahead of every check).
    OFCondition ParseDataset(DcmItem* item, bool metaGroup = false);
    static OFCondition MergeCompanionAttributes(DcmItem* dataset, DcmItem* companion);

    // Calls from the task while it finishes a frame.
    void SetActualBitsUsed(uint16_t value);
    void SetPixelRepresentation(uint16_t value);
    void SetBitsStored(uint16_t value);
    void SetHighBit(uint16_t value);
    void AppendMinValue(int32_t value);
    void AppendMaxValue(int32_t value);
    void AppendBestWindow(int32_t value);
    void AppendBestLevel(int32_t value);
    void PassPrivateValues();

    CImageRecord& GetRecord() { return m_record; }
    const CImageRecord& GetRecord() const { return m_record; }
    CDicomFile* GetFile() const { return m_file; }
    bool OwnsFile() const { return m_ownsFile; }
    void SetOwnsFile(bool owns) { m_ownsFile = owns; }
    // Why the last Load failed, for logs and tests; empty after success.
    const std::string& GetFailureText() const { return m_failure; }
    // After a failed Load: the study and series attributes of the data set, when it was read
    // far enough to name its study; else null.
    std::unique_ptr<CImageRecord> ReadFailedIdentity();

private:
    void Reset();
    bool IsBackground() const;
    bool FrameAllowed() const;
    void RegisterTag(uint16_t group, uint16_t element) const;
    bool CheckPixelGeometry(DcmDataset* dataset);
    enum class EOwnDecode { kDecoded, kLeftToToolkit, kRefused };
    EOwnDecode DecodeLosslessJpegFrames(DcmDataset* dataset);
    void ReadPixelData(DcmElement* element);
    // Pixel data left in the object's buffer: fed a frame at a time through one frame's room.
    // False when its frames do not start on whole bytes (the value is then read whole).
    bool FeedFramesFromBuffer(DcmElement* element, size_t length);
    // After the walk (or a load that stopped): the values left in the buffer come into the
    // file, which the images keep after the buffer is gone.
    void TakeValuesIntoFile();
    bool m_valuesInBuffer = false;
    // The task said the bytes a frame needs will not come (its object was read while arriving).
    bool m_dataMissing = false;
    void FeedPixelData(const BYTE* data, size_t length);
    void FeedWordPixelData(const WORD* data, size_t count);
    void UnpackBits(const BYTE* data, size_t length, bool toWords);
    void BeginFrame();
    void EndFrame();
    void PushBytes(const BYTE* bytes, size_t count);
    void PushWords(WORD* words, size_t count);
    // The dataset walk, by what an element holds; each answers whether the tag was its own.
    bool ReadRecordText(DcmElement* e, const DcmTagKey& tag);
    bool ReadImageIdentity(DcmElement* e, const DcmTagKey& tag);
    bool ReadPlacement(DcmElement* e, const DcmTagKey& tag);
    bool ReadFrameCount(DcmElement* e, const DcmTagKey& tag);
    bool ReadPresentation(DcmElement* e, const DcmTagKey& tag);
    bool ReadPaletteElement(DcmElement* e, const DcmTagKey& tag, bool& remove);
    bool ReadServerValues(DcmElement* e, const DcmTagKey& tag, bool& dictation);
    void ReadPalette(DcmElement* element, int channel);
    void ReadUltrasoundRegions(DcmElement* element);
    void CountPixelDataReferences();
    void AppendText(std::string& text, size_t& length, int32_t value);

    const BYTE* m_buffer = nullptr;
    DWORD m_bufferSize = 0;
    CImageLoadTask* m_task = nullptr;
    CDicomFile* m_file = nullptr;
    bool m_ownsFile = true;

    CImageRecord m_record;
    size_t m_bestWindowLength = 0;
    size_t m_bestLevelLength = 0;

    // Unpacking state.
    uint32_t m_accumulator = 0;
    int m_accumulatorBits = 0;
    size_t m_samplesPerFrame = 0;
    size_t m_framesBegun = 0;
    size_t m_framesAllowed = 1;
    std::array<std::vector<uint16_t>, 3> m_palette;
    std::array<uint32_t, 3> m_paletteEntries {};
    std::array<uint16_t, 3> m_paletteBits {};
    std::array<uint16_t, 3> m_paletteFirst {};
    std::vector<BYTE> m_normalised;
    std::vector<BYTE> m_scratch8;
    std::vector<WORD> m_scratch16;
    // Frames of JPEG lossless pixel data decoded here (in place of the toolkit's conversion),
    // fed when the walk reaches that element.
    DcmElement* m_decodedElement = nullptr;
    std::unique_ptr<WORD[]> m_decodedWords;
    std::unique_ptr<BYTE[]> m_decodedBytes;
    size_t m_decodedCount = 0;
    std::string m_modelName;
    std::string m_softwareVersions;
    std::string m_failure;
};
