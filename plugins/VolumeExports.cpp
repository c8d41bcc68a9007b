// The exported volume services: a stack of images checked for one geometry, ordered along its
// normal, with the samples of every slice on one 16-bit scale.
#include "plugins/ExportSupport.h"
#include "plugins/VolumeSlices.h"

#include "data/DcvImage.h"
#include "data/DicomImage.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Both loops wrap at 16 bits, so 65535 with offset 2 is written as 1, and the maximum is taken
// after wrapping. The plain loop finishes what the vector loop leaves: with 19 samples it starts
// at i = 16, without SSE2 at 0.
uint16_t CopySamplesWithOffset(
    const uint16_t* source, uint16_t* destination, size_t count, uint16_t offset)
{
    size_t i = 0;
    uint16_t highest = 0;
#if defined(__SSE2__)
    // Unsigned maximum through the signed one: flip the top bit on the way in and out.
    const __m128i add = _mm_set1_epi16(static_cast<short>(offset));
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    // Flipping maps 0 to -32768 and 65535 to 32767, so signed order equals unsigned order.
    // Starting at the flipped zero gives 0 when no vector is read.
    __m128i top = flip;
    for (; i + 8 <= count; i += 8) {
        const __m128i value
            = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i)), add);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), value);
        top = _mm_max_epi16(top, _mm_xor_si128(value, flip));
    }
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_xor_si128(top, flip));
    for (uint16_t lane : lanes)
        highest = lane > highest ? lane : highest;
#endif
    for (; i < count; ++i) {
        const uint16_t value = static_cast<uint16_t>(source[i] + offset);
        destination[i] = value;
        highest = value > highest ? value : highest;
    }
    return highest;
}

// The sum is made at 16 bits: 200 with offset 100 gives 300.
uint16_t CopyBytesWithOffset(
    const uint8_t* source, uint16_t* destination, size_t count, uint16_t offset)
{
    uint16_t highest = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint16_t value = static_cast<uint16_t>(source[i] + offset);
        destination[i] = value;
        highest = value > highest ? value : highest;
    }
    return highest;
}

namespace
{

constexpr double kNormalTolerance = 0.01;
constexpr double kDirectionTolerance = 1e-6;
// Applies to each gap, measured against the mean step: with a step of 5, a gap of 5.1 passes and
// 5.2 does not.
constexpr double kPositionTolerance = 0.15;
constexpr uint32_t kMessageIconExclamation = 0x30;

// How a slice is held when the volume has no common buffer. kInPlace owes a QBReleaseImageData,
// kOwnBuffer owes a free, kEmptySlice only borrows the host's emptySlice. kNotFilled must stay 0
// because the state array comes from calloc.
enum ESliceState : int32_t { kNotFilled = 0, kInPlace = 1, kOwnBuffer = 2, kEmptySlice = -1 };

// The viewer's part in front of the plug-in's record; both are one allocation.
struct SVolumeHost {
    int32_t marker = 1;
    int32_t* states = nullptr;
    uint16_t* emptySlice = nullptr;
};

struct SVolumeBlock {
    SVolumeHost host;
    QBVolume volume;
};

// Volumes handed out and not yet released. Membership is tested by pointer value alone, so an
// unknown pointer is recognised without being read.
std::set<QBVolume*>& LiveVolumes()
{
    static std::set<QBVolume*> volumes;
    return volumes;
}

// The lookup must come before the step back to the block: a pointer outside the set has no host in
// front of it.
SVolumeHost* HostOf(QBVolume* volume)
{
    if (!volume || !LiveVolumes().count(volume))
        return nullptr;
    auto* block = reinterpret_cast<SVolumeBlock*>(
        reinterpret_cast<char*>(volume) - offsetof(SVolumeBlock, volume));
    return block->host.marker == 1 ? &block->host : nullptr;
}

struct SVector {
    double x = 0, y = 0, z = 0;
};

SVector operator-(const SVector& a, const SVector& b)
{
    return { a.x - b.x, a.y - b.y, a.z - b.z };
}
SVector operator+(const SVector& a, const SVector& b)
{
    return { a.x + b.x, a.y + b.y, a.z + b.z };
}
SVector operator*(const SVector& a, double f)
{
    return { a.x * f, a.y * f, a.z * f };
}
double Dot(const SVector& a, const SVector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double Length(const SVector& a)
{
    return std::sqrt(Dot(a, a));
}
SVector Normalised(const SVector& a)
{
    const double length = Length(a);
    return length != 0 ? a * (1.0 / length) : a;
}
// Right-handed: row (1,0,0) and column (0,1,0) give (0,0,1). Swapped arguments would reverse the
// slice order in QBCreateVolume.
SVector Cross(const SVector& r, const SVector& c)
{
    return { r.y * c.z - r.z * c.y, r.z * c.x - r.x * c.z, r.x * c.y - r.y * c.x };
}
void Store(const SVector& v, double out[3])
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

bool ReadPosition(const char* id, SVector& position)
{
    return QBImageGetPosition(id, &position.x, &position.y, &position.z) != 0;
}

bool ReadDirections(const char* id, SVector& row, SVector& column)
{
    if (!QBImageGetOrientation(id, &row.x, &row.y, &row.z, &column.x, &column.y, &column.z))
        return false;
    row = Normalised(row);
    column = Normalised(column);
    return true;
}

// Type 0 is taken as 1, so a stack mixing the two passes as one type.
int32_t TypeCounted(const char* id)
{
    const int32_t type = QBImageGetType(id);
    return type == 0 ? 1 : type;
}

// The samples of the image's full pixels when they match the volume's slice; null otherwise.
// The data stay locked (QBReleaseImageData) when returned.
const void* LockSlice(const char* id, int32_t columns, int32_t rows, int* bytesPerSample)
{
    CDcvImage* image = FindImageById(id);
    CDicomImage* pixels = image ? image->GetPixelImage() : nullptr;
    // The size is checked first because the copy routines read columns * rows samples with no
    // bounds check of their own.
    if (!pixels || pixels->GetWidth() != columns || pixels->GetHeight() != rows)
        return nullptr;
    const int bytes = pixels->GetBytesPerPixel();
    if (bytes != 1 && bytes != 2)
        return nullptr;
    const void* data = QBLockImageData(id);
    if (data)
        *bytesPerSample = bytes;
    return data;
}

// A slice leaves its former keeping: a lock held in place goes back, an own buffer is freed.
void LeaveState(QBVolume* volume, SVolumeHost* host, int32_t i)
{
    if (host->states[i] == kInPlace)
        QBReleaseImageData(volume->imageIds[i]);
    else if (host->states[i] == kOwnBuffer)
        std::free(volume->slices[i]);
    // After the reset a second call does nothing. An empty slice just drops its pointer, as other
    // slices may share that buffer.
    host->states[i] = kNotFilled;
    volume->slices[i] = nullptr;
}

// Also takes a volume whose creation stopped halfway, so its arrays may be null. Locks are
// released by image id, so this must happen before imageIds is freed.
void FreeVolume(QBVolume* volume, SVolumeHost* host)
{
    const int32_t count = volume->sliceCount;
    // With a common buffer the slice pointers lie inside samples and must not be freed one by one.
    if (!volume->samples && host->states && volume->slices && volume->imageIds) {
        for (int32_t i = 0; i < count; ++i)
            if (host->states[i] == kInPlace || host->states[i] == kOwnBuffer)
                LeaveState(volume, host, i);
    }
    std::free(volume->samples);
    std::free(host->emptySlice);
    std::free(volume->frameOfReference);
    std::free(volume->slices);
    if (volume->imageIds)
        for (int32_t i = 0; i < volume->idCount; ++i)
            std::free(volume->imageIds[i]);
    std::free(volume->imageIds);
    std::free(host->states);
    std::free(reinterpret_cast<char*>(volume) - offsetof(SVolumeBlock, volume));
}

} // namespace

extern "C" {

// The two end images fix the order and the expected step, the others are checked against them, and
// only then is memory taken and filled. A failed check gives null. The caller hands the result
// back through QBReleaseVolume.
QBVolume* QBCreateVolume(int32_t count, const char* const* imageIds, int32_t flags) noexcept
{
    return Guarded<QBVolume*>(nullptr, [&]() -> QBVolume* {
        // Also keeps the division by count - 1 below away from zero.
        if (count < 4) {
            QBMessageBox("Too few images for volume generation", nullptr, kMessageIconExclamation);
            return nullptr;
        }
        if (!imageIds)
            return nullptr;
        for (int32_t i = 0; i < count; ++i)
            if (!imageIds[i])
                return nullptr;
        const char* first = imageIds[0];
        const char* last = imageIds[count - 1];
        SVector p0, p1, row, column;
        if (!ReadPosition(first, p0) || !ReadDirections(first, row, column)
            || !ReadPosition(last, p1))
            return nullptr;
        SVector direction = p1 - p0;
        if (Length(direction) != 0)
            direction = direction * (1.0 / Length(direction));
        SVector normal = Cross(row, column);
        // Slice 0 must be the end from which the stack runs along the normal. With normal (0,0,1),
        // a first image at z = 90 and a last at z = 0 give a dot product of -1, so the last image
        // becomes slice 0.
        const bool reversed = Dot(normal, direction) < 0;
        if (reversed) {
            if (!ReadPosition(last, p0) || !ReadDirections(last, row, column)
                || !ReadPosition(first, p1))
                return nullptr;
            direction = direction * -1.0;
            normal = Cross(row, column);
        }
        // If both ends share one position, direction is zero and a full unit away from the normal,
        // so the stack is refused here unless the tilted flag is set.
        if (!(flags & QB_VOLUME_TILTED) && Length(normal - direction) > kNormalTolerance)
            return nullptr;
        auto idAt = [&](int32_t i) { return imageIds[reversed ? count - 1 - i : i]; };

        const char* head = idAt(0);
        double spacing[2] = {};
        const int32_t columns = QBImageGetColumns(head);
        const int32_t rows = QBImageGetRows(head);
        const int32_t type = TypeCounted(head);
        int32_t headMin = 0;
        double intercept = 0;
        double slope = 1;
        // A colour stack would be read as 16-bit samples: refused.
        if (!QBImageGetPixelSpacing(head, &spacing[0], &spacing[1]) || columns <= 0 || rows <= 0
            || type == 2 || !QBImageGetQBMin(head, &headMin))
            return nullptr;
        if (!QBImageGetRescaleIntercept(head, &intercept))
            intercept = 0;
        if (!QBImageGetRescaleSlope(head, &slope))
            slope = 1;
        int32_t minimum = headMin;
        // The mean step, which exposes a missing image: positions 0, 5, 15, 20 give 6.67, so the
        // slice at 5 is 1.67 off its predicted place and the stack is refused.
        const SVector step = (p1 - p0) * (1.0 / (count - 1));
        SVector previous = p0;
        for (int32_t i = 1; i < count; ++i) {
            const char* id = idAt(i);
            SVector position, r, c;
            int32_t sliceMin = 0;
            double sliceIntercept = 0;
            double sliceSlope = 1;
            if (QBImageGetColumns(id) != columns || QBImageGetRows(id) != rows
                || TypeCounted(id) != type || !ReadDirections(id, r, c)
                || Length(r - row) > kDirectionTolerance || Length(c - column) > kDirectionTolerance
                || !ReadPosition(id, position)
                || Length(position - (previous + step)) > kPositionTolerance
                || !QBImageGetQBMin(id, &sliceMin))
                return nullptr;
            previous = position;
            // The lowest slice minimum becomes the volume's zero point, so offsets taken from
            // these minima are not negative.
            minimum = std::min(minimum, sliceMin);
            if (!QBImageGetRescaleIntercept(id, &sliceIntercept))
                sliceIntercept = 0;
            if (!QBImageGetRescaleSlope(id, &sliceSlope))
                sliceSlope = 1;
            // Compared exactly, as the volume stores just one slope and one intercept for its
            // samples.
            if (sliceIntercept != intercept || sliceSlope != slope)
                return nullptr;
        }

        // The whole stack must be addressable before anything is taken.
        const uint64_t sliceSamples = uint64_t(columns) * uint64_t(rows);
        // Dividing the limit avoids an overflowing product. With a 32-bit size_t and 500 images,
        // 4294967 samples a slice are allowed: 2048 x 2048 passes, 2100 x 2100 does not.
        if (sliceSamples > std::numeric_limits<size_t>::max() / sizeof(uint16_t) / uint64_t(count))
            return nullptr;
        auto* block = static_cast<SVolumeBlock*>(std::calloc(1, sizeof(SVolumeBlock)));
        if (!block)
            return nullptr;
        // calloc leaves the volume's pointers null, which FreeVolume relies on when a later
        // allocation fails; the host must still be constructed, or marker would be 0 and HostOf
        // would refuse it.
        new (&block->host) SVolumeHost();
        QBVolume* volume = &block->volume;
        SVolumeHost* host = &block->host;
        volume->sliceCount = volume->idCount = count;
        volume->slices = static_cast<uint16_t**>(std::calloc(size_t(count), sizeof(uint16_t*)));
        volume->imageIds = static_cast<char**>(std::calloc(size_t(count), sizeof(char*)));
        host->states = static_cast<int32_t*>(std::calloc(size_t(count), sizeof(int32_t)));
        if (!(flags & QB_VOLUME_NO_BUFFER))
            volume->samples = static_cast<uint16_t*>(
                std::calloc(size_t(sliceSamples) * size_t(count), sizeof(uint16_t)));
        bool made = volume->slices && volume->imageIds && host->states
            && ((flags & QB_VOLUME_NO_BUFFER) || volume->samples);
        for (int32_t i = 0; made && i < count; ++i) {
            volume->imageIds[i] = HeapText(idAt(i));
            made = volume->imageIds[i] != nullptr;
            // For 512 x 512 images, slice 3 starts at sample 786432. Without the buffer the
            // pointers stay null until QBUpdateVolume.
            if (volume->samples)
                volume->slices[i] = volume->samples + size_t(i) * size_t(sliceSamples);
        }
        if (!made) {
            FreeVolume(volume, host);
            return nullptr;
        }
        volume->columns = columns;
        volume->rows = rows;
        volume->pixelSpacing[0] = spacing[0];
        volume->pixelSpacing[1] = spacing[1];
        volume->sliceSpacing = Length(step);
        Store(p0, volume->position);
        Store(row, volume->rowDirection);
        Store(column, volume->columnDirection);
        Store(direction, volume->sliceDirection);
        volume->frameOfReference = nullptr;
        if (QBDicomObject dataset = QBGetDicomDataSet(head))
            volume->frameOfReference = QBGetDicomStringArray(dataset, 0x0020, 0x0052);
        volume->minimum = minimum;
        volume->rescaleSlope = slope;
        volume->rescaleIntercept = intercept;
        // Must come before QBUpdateVolume, which finds the volume through this set and would
        // otherwise return 0 and fill nothing.
        LiveVolumes().insert(volume);
        QBUpdateVolume(volume);
        return volume;
    });
}

// Reads the images again and may be called repeatedly. The minimum from creation stays the zero
// point, while the maximum is rebuilt. Returns 1 even if some images gave no data.
int32_t QBUpdateVolume(QBVolume* volume) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        SVolumeHost* host = HostOf(volume);
        if (!host)
            return 0;
        const size_t sliceSamples = size_t(volume->columns) * size_t(volume->rows);
        uint16_t highest = 0;
        for (int32_t i = 0; i < volume->sliceCount; ++i) {
            const char* id = volume->imageIds[i];
            int32_t sliceMin = 0;
            if (!QBImageGetQBMin(id, &sliceMin))
                sliceMin = 0;
            int bytes = 0;
            const void* data = LockSlice(id, volume->columns, volume->rows, &bytes);
            if (!data) {
                // With a common buffer the slice keeps its last samples, or the zeros from calloc.
                // Otherwise it moves to the shared empty slice, once, however often the update
                // runs.
                if (!volume->samples && host->states[i] != kEmptySlice) {
                    if (!host->emptySlice)
                        host->emptySlice
                            = static_cast<uint16_t*>(std::calloc(sliceSamples, sizeof(uint16_t)));
                    LeaveState(volume, host, i);
                    volume->slices[i] = host->emptySlice;
                    host->states[i] = kEmptySlice;
                }
                continue;
            }
            // With a volume minimum of -1024 and a slice minimum of -1000 the offset is 24: sample
            // 5 stands for -995 and is stored as 29, and 29 - 1024 is -995 again.
            const auto offset = static_cast<uint16_t>(sliceMin - volume->minimum);
            if (!volume->samples && bytes == 2 && offset == 0) {
                // Used in place: the lock taken now stays held for the slice.
                LeaveState(volume, host, i);
                // The new lock was taken before LeaveState gave back the former one, so an image
                // already in place stays locked throughout.
                volume->slices[i] = static_cast<uint16_t*>(const_cast<void*>(data));
                host->states[i] = kInPlace;
                int32_t imageMax = 0;
                if (QBImageGetQBMax(id, &imageMax))
                    highest = std::max<uint16_t>(highest, static_cast<uint16_t>(imageMax));
                continue;
            }
            uint16_t* target = volume->samples ? volume->slices[i] : nullptr;
            if (!volume->samples) {
                if (host->states[i] != kOwnBuffer) {
                    LeaveState(volume, host, i);
                    volume->slices[i]
                        = static_cast<uint16_t*>(std::malloc(sliceSamples * sizeof(uint16_t)));
                    host->states[i] = volume->slices[i] ? kOwnBuffer : kNotFilled;
                }
                target = volume->slices[i];
            }
            if (target) {
                const uint16_t sliceHighest = bytes == 1
                    ? CopyBytesWithOffset(
                        static_cast<const uint8_t*>(data), target, sliceSamples, offset)
                    : CopySamplesWithOffset(
                        static_cast<const uint16_t*>(data), target, sliceSamples, offset);
                highest = std::max(highest, sliceHighest);
            }
            QBReleaseImageData(id);
        }
        volume->maximum = highest;
        return 1;
    });
}

void QBReleaseVolume(QBVolume* volume) noexcept
{
    GuardedVoid([&] {
        SVolumeHost* host = HostOf(volume);
        if (!host)
            return;
        // Leaving the set first means a repeated release of this pointer finds no host and
        // returns.
        LiveVolumes().erase(volume);
        FreeVolume(volume, host);
    });
}

} // extern "C"
