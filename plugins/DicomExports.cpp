// The exported services that read an open image's DICOM attributes, geometry, transfer state
// and decoded pixels, and build window/level tables for them.
#include "plugins/ExportSupport.h"

#include "data/DcvImage.h"
#include "data/DicomFile.h"
#include "data/DicomImage.h"
#include "data/WindowLut.h"
#include "server/CacheBlock.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcstack.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{

// An odd group number, as DICOM requires of private groups. QBImageGetQBMin and QBImageGetQBMax
// read the two elements below from it.
constexpr Uint16 kPrivateGroup = 0xF215;
const DcmTagKey kMinPixelValue(kPrivateGroup, 0xBA21);
const DcmTagKey kMaxPixelValue(kPrivateGroup, 0xBA22);
// Table bits past this would shift 1 beyond an int.
constexpr int32_t kMaxTableBits = 16;

// A handle is the DCMTK object's own address, not a counted reference. It stops being valid when
// the tree that holds the object is deleted, and nothing here can detect that.
DcmObject* AsObject(QBDicomObject handle)
{
    return reinterpret_cast<DcmObject*>(handle);
}

// Null when the image is not found or has no file or file format behind it. The data set stays the
// property of its file format: callers borrow it and must not delete it.
DcmDataset* DatasetOf(const char* imageId)
{
    CDcvImage* image = FindImageById(imageId);
    CDicomFile* file = image ? image->GetDicomFile() : nullptr;
    DcmFileFormat* format = file ? file->GetFileFormat() : nullptr;
    return format ? format->getDataset() : nullptr;
}

// The first object with the tag, searching from the item into its sub-sequences.
DcmObject* FindByTag(QBDicomObject item, Uint16 group, Uint16 element)
{
    DcmObject* from = AsObject(item);
    if (!from)
        return nullptr;
    // The search leaves the path to the match on the stack, so the top is the object found and the
    // entries below it are its containers.
    DcmStack stack;
    if (from->search(DcmTagKey(group, element), stack, ESM_fromHere, OFTrue) != EC_Normal)
        return nullptr;
    return stack.empty() ? nullptr : stack.top();
}

// The object at that index of the container, stepping from its start.
DcmObject* FindByIndex(QBDicomObject container, uint32_t index)
{
    DcmObject* owner = AsObject(container);
    if (!owner)
        return nullptr;
    // Passing null asks for the first object. Index 0 returns it without entering the loop, index
    // 2 steps twice, and an index past the end runs into null, which ends the loop and becomes the
    // result.
    DcmObject* object = owner->nextInContainer(nullptr);
    for (uint32_t i = 0; object && i < index; ++i)
        object = owner->nextInContainer(object);
    return object;
}

// A leaf element: not an item and not a sequence.
DcmElement* AsElement(DcmObject* object)
{
    // The leaf test has to come before the static_cast, which checks nothing itself: items are
    // DcmObjects but not DcmElements.
    return object && object->isLeaf() ? static_cast<DcmElement*>(object) : nullptr;
}

// Calls the given DcmElement getter through a member pointer, which still dispatches to the
// override of the element's actual class. Returns 1 when a value was written and 0 otherwise.
template <class T, class Getter>
int32_t ReadValue(DcmObject* object, uint32_t position, T* value, Getter getter)
{
    DcmElement* element = AsElement(object);
    if (!element || !value)
        return 0;
    // Reads into a local first, so a failed read leaves the caller's value untouched.
    T read {};
    if ((element->*getter)(read, position).bad())
        return 0;
    *value = read;
    return 1;
}

// Copies the whole string value, with the backslashes between multiple values left in. getString
// only lends the element's internal buffer, so the result is a malloc copy that belongs to the
// caller. Null for a missing object, a container, an element without string access or one without
// a value.
char* StringArrayOf(DcmObject* object)
{
    DcmElement* element = AsElement(object);
    char* text = nullptr;
    if (!element || element->getString(text).bad() || !text)
        return nullptr;
    // The value length may count padding the string no longer holds: never read past it.
    const Uint32 length = element->getLength(EXS_LittleEndianImplicit, EET_UndefinedLength);
    // Takes the shorter of the stated length and the distance to the terminator: a 9-character UID
    // padded to length 10 gives 9, and 10 bytes are allocated to hold it with its terminator.
    const size_t present = strnlen(text, length);
    char* copy = static_cast<char*>(std::malloc(present + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text, present);
    copy[present] = '\0';
    return copy;
}

// Copies the bytes of an element that offers byte access into malloc memory the caller owns. The
// length pointer may be null.
uint8_t* ByteArrayOf(DcmObject* object, uint32_t* length)
{
    // Cleared before anything can fail, so a null result comes with length 0.
    if (length)
        *length = 0;
    DcmElement* element = AsElement(object);
    Uint8* bytes = nullptr;
    if (!element || element->getUint8Array(bytes).bad() || !bytes)
        return nullptr;
    const Uint32 size = element->getLength();
    // An empty value gives null instead of a zero-size allocation, whose result would differ
    // between C libraries.
    if (size == 0)
        return nullptr;
    auto* copy = static_cast<uint8_t*>(std::malloc(size));
    if (!copy)
        return nullptr;
    std::memcpy(copy, bytes, size);
    if (length)
        *length = size;
    return copy;
}

// String values as stored; numbers one after the other, each followed by a backslash.
char* ValueTextOf(DcmObject* object)
{
    // Null means no such element or a container. An empty or unloaded value gives a fixed phrase
    // instead, which a caller can't tell from a string value with the same words.
    DcmElement* element = AsElement(object);
    if (!element)
        return nullptr;
    if (element->getLength() == 0)
        return HeapText("Empty Value");
    // DCMTK may leave a large value in the file until it is first read. The reads below would load
    // it, so this test must stay ahead of them.
    if (!element->valueLoaded())
        return HeapText("Value Not Loaded");
    std::string text;
    if (element->isaString()) {
        OFString value;
        // OFFalse turns normalisation off, so padding and leading spaces appear as stored.
        element->getOFStringArray(value, OFFalse);
        text.assign(value.c_str(), value.length());
    } else {
        const unsigned long count = element->getVM();
        for (unsigned long i = 0; i < count; ++i) {
            OFString value;
            if (element->getOFString(value, i, OFFalse).bad())
                break;
            text.append(value.c_str(), value.length()).append("\\");
        }
    }
    return HeapText(text);
}

// A container: a sequence, or an item inside a sequence.
DcmObject* AsContainer(DcmObject* object)
{
    // Leaves are refused first. A sequence passes by its own type and an item by its parent's, so
    // a data set, which lies in no sequence, gives null.
    if (!object || object->isLeaf())
        return nullptr;
    if (object->ident() == EVR_SQ || object->ident() == EVR_pixelSQ)
        return object;
    DcmObject* parent = object->getParent();
    return parent && (parent->ident() == EVR_SQ || parent->ident() == EVR_pixelSQ) ? object
                                                                                   : nullptr;
}

// Looks at the data set's own level, without descending into sequences as FindByTag does. A UID
// that belongs to a referenced image inside a sequence is therefore not taken for this image's
// own.
char* UidOf(const char* imageId, const DcmTagKey& tag)
{
    DcmDataset* dataset = DatasetOf(imageId);
    OFString value;
    if (!dataset || dataset->findAndGetOFString(tag, value).bad())
        return nullptr;
    return HeapText(value.c_str());
}

// All n values of the tag, or none of them.
int32_t ReadDoubles(const char* imageId, const DcmTagKey& tag, int n, double** out)
{
    // Works in two passes so that outputs change together: if a position holds just two of its
    // three values, the result is 0 and x and y keep what they had. Null entries in out are
    // skipped, though their values must still be readable.
    DcmDataset* dataset = DatasetOf(imageId);
    if (!dataset)
        return 0;
    // Room for the six orientation values, the largest request made here; n must not exceed it.
    double values[6] = {};
    for (int i = 0; i < n; ++i)
        if (dataset->findAndGetFloat64(tag, values[i], unsigned(i)).bad())
            return 0;
    for (int i = 0; i < n; ++i)
        if (out[i])
            *out[i] = values[i];
    return 1;
}

// A null value pointer turns the call into a test of whether the tag can be read. On failure the
// caller's value is left alone.
int32_t ReadSint32(const char* imageId, const DcmTagKey& tag, int32_t* value)
{
    DcmDataset* dataset = DatasetOf(imageId);
    Sint32 read = 0;
    if (!dataset || dataset->findAndGetSint32(tag, read).bad())
        return 0;
    if (value)
        *value = read;
    return 1;
}

// Turns a percentage into a fraction from 0 to 1: 37.5 gives 0.375, -1 gives 0 and 130 gives 1.
double ClampedRate(double percent)
{
    if (percent <= 0)
        return 0;
    if (percent >= 100)
        return 1;
    return percent / 100.0;
}

// The cache blocks plug-ins hold locked, per image id, so that a release gives back exactly
// what a lock took (a release without a lock, or after the image changed its pixels, must not
// take counts the image's own holders own).
std::map<std::string, std::vector<CCacheBlock*>>& LockedBlocks()
{
    // Holds one entry per outstanding lock, so a block locked twice is listed twice.
    // QBReleaseImageData erases an id once its list is empty.
    static std::map<std::string, std::vector<CCacheBlock*>> locked;
    return locked;
}

uint8_t* BuildTable(
    int32_t width, int32_t centre, int32_t invert, const char* imageId, int32_t bits, bool modality)
{
    CDcvImage* image = FindImageById(imageId);
    // Refused before the table is built, as the bit count is passed straight on to the builder.
    // Null also tells the caller that the image was not found.
    if (!image || bits > kMaxTableBits)
        return nullptr;
    // The flag picks which pair of the image maps samples before the window is applied: the
    // rescale pair or the stored pair. Intercept and slope must come from the same pair.
    const double intercept = modality ? image->GetRescaleIntercept() : image->GetStoredIntercept();
    const double slope = modality ? image->GetRescaleSlope() : image->GetStoredSlope();
    return static_cast<uint8_t*>(BuildWindowLut(
        intercept, slope, width, centre, invert ? TRUE : FALSE, bits, image->GetShift(), 8, 8));
}

} // namespace

extern "C" {

// The exports here are noexcept, so an exception leaving one would end the process through
// std::terminate. Keep work that can throw, such as allocations and std::string keys, inside the
// guarded lambda. The handle returned is borrowed from the image's file and must not be freed.
QBDicomObject QBGetDicomDataSet(const char* imageId) noexcept
{
    return Guarded<QBDicomObject>(
        nullptr, [&] { return reinterpret_cast<QBDicomObject>(DatasetOf(imageId)); });
}

// The meta header (group 0002) is an item of its own beside the data set. A search that starts
// from the handle of QBGetDicomDataSet does not reach it, so its tags have to be read through this
// one.
QBDicomObject QBGetDicomMetaInfo(const char* imageId) noexcept
{
    return Guarded<QBDicomObject>(nullptr, [&]() -> QBDicomObject {
        CDcvImage* image = FindImageById(imageId);
        CDicomFile* file = image ? image->GetDicomFile() : nullptr;
        DcmFileFormat* format = file ? file->GetFileFormat() : nullptr;
        return format ? reinterpret_cast<QBDicomObject>(format->getMetaInfo()) : nullptr;
    });
}

// Defines two exports per type: Name finds the element by tag, searching sub-sequences too, and
// NameIndex takes the object at an index of the container. The position selects one value of a
// multi-valued element, counted from 0. T and DcmT must have the same size and representation,
// because the caller's pointer is reinterpreted and not converted.
#define QB_TYPED_GETTERS(Name, T, DcmT, getter)                                                    \
    int32_t Name(QBDicomObject item, uint16_t group, uint16_t element, uint32_t position,          \
        T* value) noexcept                                                                         \
    {                                                                                              \
        return Guarded<int32_t>(0, [&] {                                                           \
            return ReadValue<DcmT>(FindByTag(item, group, element), position,                      \
                reinterpret_cast<DcmT*>(value), &DcmElement::getter);                              \
        });                                                                                        \
    }                                                                                              \
    int32_t Name##Index(                                                                           \
        QBDicomObject container, uint32_t index, uint32_t position, T* value) noexcept             \
    {                                                                                              \
        return Guarded<int32_t>(0, [&] {                                                           \
            return ReadValue<DcmT>(FindByIndex(container, index), position,                        \
                reinterpret_cast<DcmT*>(value), &DcmElement::getter);                              \
        });                                                                                        \
    }

// The type must fit the element's value representation, or the result is 0: Rows is stored as US,
// so QBGetDicomUint16 reads it while QBGetDicomSint16 does not.
QB_TYPED_GETTERS(QBGetDicomSint16, int16_t, Sint16, getSint16)
QB_TYPED_GETTERS(QBGetDicomUint16, uint16_t, Uint16, getUint16)
QB_TYPED_GETTERS(QBGetDicomSint32, int32_t, Sint32, getSint32)
QB_TYPED_GETTERS(QBGetDicomUint32, uint32_t, Uint32, getUint32)
QB_TYPED_GETTERS(QBGetDicomFloat32, float, Float32, getFloat32)
QB_TYPED_GETTERS(QBGetDicomFloat64, double, Float64, getFloat64)
#undef QB_TYPED_GETTERS

char* QBGetDicomStringArray(QBDicomObject item, uint16_t group, uint16_t element) noexcept
{
    // For elements with string access; a numeric element gives null here, while QBDicomToString
    // writes its numbers out.
    return Guarded<char*>(nullptr, [&] { return StringArrayOf(FindByTag(item, group, element)); });
}

char* QBGetDicomStringArrayIndex(QBDicomObject container, uint32_t index) noexcept
{
    return Guarded<char*>(nullptr, [&] { return StringArrayOf(FindByIndex(container, index)); });
}

uint8_t* QBGetDicomUint8Array(
    QBDicomObject item, uint16_t group, uint16_t element, uint32_t* length) noexcept
{
    return Guarded<uint8_t*>(
        nullptr, [&] { return ByteArrayOf(FindByTag(item, group, element), length); });
}

uint8_t* QBGetDicomUint8ArrayIndex(
    QBDicomObject container, uint32_t index, uint32_t* length) noexcept
{
    return Guarded<uint8_t*>(
        nullptr, [&] { return ByteArrayOf(FindByIndex(container, index), length); });
}

// A second name for QBGetDicomUint8Array, with the same ownership of the result and the same
// handling of length.
uint8_t* QBGetUint8Array(
    QBDicomObject item, uint16_t group, uint16_t element, uint32_t* length) noexcept
{
    return QBGetDicomUint8Array(item, group, element, length);
}

uint8_t* QBGetUint8ArrayIndex(QBDicomObject container, uint32_t index, uint32_t* length) noexcept
{
    return QBGetDicomUint8ArrayIndex(container, index, length);
}

char* QBDicomToString(QBDicomObject item, uint16_t group, uint16_t element) noexcept
{
    return Guarded<char*>(nullptr, [&] { return ValueTextOf(FindByTag(item, group, element)); });
}

char* QBDicomToStringIndex(QBDicomObject container, uint32_t index) noexcept
{
    return Guarded<char*>(nullptr, [&] { return ValueTextOf(FindByIndex(container, index)); });
}

// Handles chain downwards: this returns a sequence, QBGetDicomSequenceIndex with index 0 returns
// its first item, and the tag getters then accept that item. A leaf element gives null.
QBDicomObject QBGetDicomSequence(QBDicomObject item, uint16_t group, uint16_t element) noexcept
{
    return Guarded<QBDicomObject>(nullptr, [&] {
        return reinterpret_cast<QBDicomObject>(AsContainer(FindByTag(item, group, element)));
    });
}

// On a sequence the index selects an item; on an item or data set it selects an element, which is
// returned when it is itself a sequence.
QBDicomObject QBGetDicomSequenceIndex(QBDicomObject container, uint32_t index) noexcept
{
    return Guarded<QBDicomObject>(nullptr, [&] {
        return reinterpret_cast<QBDicomObject>(AsContainer(FindByIndex(container, index)));
    });
}

QBDicomObject QBGetSequence(QBDicomObject item, uint16_t group, uint16_t element) noexcept
{
    return QBGetDicomSequence(item, group, element);
}

QBDicomObject QBGetSequenceIndex(QBDicomObject container, uint32_t index) noexcept
{
    return QBGetDicomSequenceIndex(container, index);
}

// Counts direct children and not what is nested in them. With a count of n, indexes 0 to n - 1 are
// valid for the index exports. A null handle counts as 0.
int32_t QBGetDicomElementCount(QBDicomObject container) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        DcmObject* owner = AsObject(container);
        int32_t count = 0;
        for (DcmObject* object = owner ? owner->nextInContainer(nullptr) : nullptr; object;
             object = owner->nextInContainer(object))
            ++count;
        return count;
    });
}

// Together with QBGetDicomElementCount this lets a plug-in list a container whose tags it does not
// know. For an item of a sequence the tag is the item tag FFFE,E000.
int32_t QBGetDicomTagKey(
    QBDicomObject container, uint32_t index, uint16_t* group, uint16_t* element) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        // Both outputs are required; with one missing, neither is written. Once both are there
        // they are cleared, so an index past the end leaves 0000,0000 beside the result 0.
        if (!group || !element)
            return 0;
        *group = *element = 0;
        DcmObject* object = FindByIndex(container, index);
        if (!object)
            return 0;
        *group = object->getGTag();
        *element = object->getETag();
        return 1;
    });
}

char* QBGetSeriesUID(const char* imageId) noexcept
{
    return Guarded<char*>(nullptr, [&] { return UidOf(imageId, DCM_SeriesInstanceUID); });
}

char* QBImageGetStudyUID(const char* imageId) noexcept
{
    return Guarded<char*>(nullptr, [&] { return UidOf(imageId, DCM_StudyInstanceUID); });
}

char* QBImageSOPInstanceUID(const char* imageId) noexcept
{
    return Guarded<char*>(nullptr, [&] { return UidOf(imageId, DCM_SOPInstanceUID); });
}

int32_t QBImageGetColumns(const char* imageId) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        CDcvImage* image = FindImageById(imageId);
        return image ? image->GetColumns() : 0;
    });
}

int32_t QBImageGetRows(const char* imageId) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        CDcvImage* image = FindImageById(imageId);
        return image ? image->GetRows() : 0;
    });
}

// Sample layout as a code: 2 for three bytes per pixel, 1 for two bytes and 0 for the rest.
int32_t QBImageGetType(const char* imageId) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        CDcvImage* image = FindImageById(imageId);
        // The thumbnail answers while there is no full pixel image. With neither, one byte is
        // assumed, so an image that is not found also gives 0.
        CDicomImage* pixels = image ? image->GetPixelImage() : nullptr;
        if (!pixels && image)
            pixels = image->GetThumbnailImage();
        const int bytes = pixels ? pixels->GetBytesPerPixel() : 1;
        return bytes == 3 ? 2 : bytes == 2 ? 1 : 0;
    });
}

int32_t QBImageGetPosition(const char* imageId, double* x, double* y, double* z) noexcept
{
    return Guarded<int32_t>(0, [&] {
        // The order follows the values of the tag; a null pointer skips that coordinate.
        double* out[3] = { x, y, z };
        return ReadDoubles(imageId, DCM_ImagePositionPatient, 3, out);
    });
}

int32_t QBImageGetOrientation(const char* imageId, double* rowX, double* rowY, double* rowZ,
    double* columnX, double* columnY, double* columnZ) noexcept
{
    return Guarded<int32_t>(0, [&] {
        // The tag holds the row direction in its first three values and the column direction in
        // the last three.
        double* out[6] = { rowX, rowY, rowZ, columnX, columnY, columnZ };
        return ReadDoubles(imageId, DCM_ImageOrientationPatient, 6, out);
    });
}

int32_t QBImageGetPixelSpacing(const char* imageId, double* row, double* column) noexcept
{
    return Guarded<int32_t>(0, [&] {
        double* out[2] = { row, column };
        return ReadDoubles(imageId, DCM_PixelSpacing, 2, out);
    });
}

// Asks the image object and not the Pixel Spacing tag, so it returns 1 for an open image even
// where QBImageGetPixelSpacing returns 0. Either pointer may be null.
int32_t QBImageGetQBPixelSpacing(const char* imageId, double* x, double* y) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        CDcvImage* image = FindImageById(imageId);
        if (!image)
            return 0;
        if (x)
            *x = image->GetPixelSpacingX();
        if (y)
            *y = image->GetPixelSpacingY();
        return 1;
    });
}

// A missing tag gives 0 and leaves the output alone; no default intercept is supplied, and
// QBImageGetRescaleSlope treats the slope the same way.
int32_t QBImageGetRescaleIntercept(const char* imageId, double* intercept) noexcept
{
    return Guarded<int32_t>(0, [&] {
        double* out[1] = { intercept };
        return ReadDoubles(imageId, DCM_RescaleIntercept, 1, out);
    });
}

int32_t QBImageGetRescaleSlope(const char* imageId, double* slope) noexcept
{
    return Guarded<int32_t>(0, [&] {
        double* out[1] = { slope };
        return ReadDoubles(imageId, DCM_RescaleSlope, 1, out);
    });
}

// The result tells whether the private element was read, so a minimum of 0 can be told from a
// missing one.
int32_t QBImageGetQBMin(const char* imageId, int32_t* value) noexcept
{
    return Guarded<int32_t>(0, [&] { return ReadSint32(imageId, kMinPixelValue, value); });
}

int32_t QBImageGetQBMax(const char* imageId, int32_t* value) noexcept
{
    return Guarded<int32_t>(0, [&] { return ReadSint32(imageId, kMaxPixelValue, value); });
}

int32_t QBImageGetInputBits(const char* imageId) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        CDcvImage* image = FindImageById(imageId);
        return image ? image->GetInputBits() : 0;
    });
}

// An image that is not found gives 0, the same answer as one with a nonzero transfer mark.
int32_t QBIsLossless(const char* imageId) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        CDcvImage* image = FindImageById(imageId);
        return image && image->GetTransferMark() == 0 ? 1 : 0;
    });
}

// The inverse of the image's ratio: a ratio of 10 gives 0.1. The test for a positive ratio
// prevents a division by zero, so 0 stands for an unknown ratio or image.
double QBGetCompressionRate(const char* imageId) noexcept
{
    return Guarded<double>(0, [&]() -> double {
        CDcvImage* image = FindImageById(imageId);
        const double ratio = image ? image->GetCompressionRatio() : 0;
        return ratio > 0 ? 1.0 / ratio : 0;
    });
}

// Uses the stored load percentage, while QBGetCompletionRate uses the current one. Both return a
// fraction from 0 to 1, and 0 for an image that is not found.
double QBGetDownloadRate(const char* imageId) noexcept
{
    return Guarded<double>(0, [&]() -> double {
        CDcvImage* image = FindImageById(imageId);
        return image ? ClampedRate(image->GetStoredLoadPercent()) : 0;
    });
}

double QBGetCompletionRate(const char* imageId) noexcept
{
    return Guarded<double>(0, [&]() -> double {
        CDcvImage* image = FindImageById(imageId);
        return image ? ClampedRate(image->GetLoadPercent()) : 0;
    });
}

// Hands out the pixel memory itself, not a copy. The block stays referenced and locked until
// QBReleaseImageData is called, so each successful call needs one release; a null result needs
// none.
void* QBLockImageData(const char* imageId) noexcept
{
    return Guarded<void*>(nullptr, [&]() -> void* {
        CDcvImage* image = FindImageById(imageId);
        if (!image)
            return nullptr;
        image->UpdatePriority(TRUE);
        CDicomImage* pixels = image->GetPixelImage();
        CCacheBlock* block = pixels ? pixels->GetPixelBuffer() : nullptr;
        // A buffer that no sample has reached yet holds no data.
        if (!block || pixels->m_progress1.load() <= 0)
            return nullptr;
        // The reference comes before the lock and is given back after it, both on the failure path
        // below and in QBReleaseImageData. That keeps the block alive for as long as it is locked.
        block->AddRef();
        block->Lock();
        BYTE* data = block->GetData();
        // A block smaller than the image's samples is never handed out.
        const std::uint64_t header = block->HasHeader() ? kCacheHeaderSize : 0;
        // A header takes up part of the mapped size without holding samples. The comparison keeps
        // the unsigned subtraction from wrapping to a huge number when the mapping is no larger
        // than the header.
        const std::uint64_t mapped = block->GetMappedSize();
        const std::uint64_t available = mapped > header ? mapped - header : 0;
        // A buffer size of 524288 with 500000 bytes available is refused, and the lock just taken
        // is undone. A negative size counts as 0, since the cast to unsigned would otherwise make
        // it enormous.
        if (!data || available < std::uint64_t(std::max(pixels->GetBufferSize(), 0))) {
            block->Unlock();
            block->Release();
            return nullptr;
        }
        // Remembers the block and not the image, because the image may hold a different buffer by
        // the time of the release.
        LockedBlocks()[imageId].push_back(block);
        return data;
    });
}

void QBReleaseImageData(const char* imageId) noexcept
{
    GuardedVoid([&] {
        // The lookup builds a std::string from the id, which must not be done with a null pointer.
        if (!imageId)
            return;
        // The image itself is not looked up, so a lock can be given back after the image has
        // closed. Surplus calls find no entry and do nothing.
        auto found = LockedBlocks().find(imageId);
        if (found == LockedBlocks().end() || found->second.empty())
            return;
        // Takes the most recent lock first. The pointer is copied out before the list shrinks,
        // because erasing the map entry destroys the list.
        CCacheBlock* block = found->second.back();
        found->second.pop_back();
        if (found->second.empty())
            LockedBlocks().erase(found);
        // Unlock has to come first: Release may drop the last reference, after which the block
        // must not be touched.
        block->Unlock();
        block->Release();
    });
}

// Builds the table from the stored intercept and slope; QBCreateConvertModTab8 takes the same
// arguments but uses the rescale pair. Null when the image is not found or bits exceeds 16.
uint8_t* QBCreateConvertQBTab8(
    int32_t width, int32_t centre, int32_t invert, const char* imageId, int32_t bits) noexcept
{
    return Guarded<uint8_t*>(
        nullptr, [&] { return BuildTable(width, centre, invert, imageId, bits, false); });
}

uint8_t* QBCreateConvertab8(
    int32_t width, int32_t centre, int32_t invert, const char* imageId, int32_t bits) noexcept
{
    return QBCreateConvertQBTab8(width, centre, invert, imageId, bits);
}

uint8_t* QBCreateConvertModTab8(
    int32_t width, int32_t centre, int32_t invert, const char* imageId, int32_t bits) noexcept
{
    return Guarded<uint8_t*>(
        nullptr, [&] { return BuildTable(width, centre, invert, imageId, bits, true); });
}

} // extern "C"
