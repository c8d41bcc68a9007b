/*
 * Writes one-component lossless JPEG streams bit by bit and moves fragments into and out of DICOM
 * objects held in memory. WriteLosslessJpeg takes a Huffman table from MakeSpec, stores it in the
 * stream, and codes each sample's prediction error with it through CBitWriter. WrapFragments puts
 * such streams into an object and ReadFragments takes them out again. On failure ReadFragments
 * gives an empty list and ToolkitDecode leaves ok false.
 */
#include "LosslessJpegStreams.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"

#include <array>

namespace
{

// Appends bits to out, the highest first, holding up to seven in pending between calls. Flush must
// run before other bytes go to out, or the held bits would land behind them.
struct CBitWriter {
    std::vector<uint8_t>& out;
    uint32_t pending = 0;
    int count = 0;

    void Put(uint32_t bits, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            pending = pending << 1 | ((bits >> i) & 1);
            if (++count == 8) {
                out.push_back(uint8_t(pending));
                // In coded data 0xFF would read as the start of a marker, so a zero byte follows
                // it.
                if (pending == 0xFF)
                    out.push_back(0x00);
                pending = 0;
                count = 0;
            }
        }
    }
    // Pads the last byte with ones.
    void Flush()
    {
        while (count != 0)
            Put(1, 1);
    }
};

// counts and values are the table as its segment carries it, counts[l - 1] being the number of
// codes of length l. code and length hold the same table indexed by symbol, 0 to 16.
struct CHuffmanSpec {
    std::array<uint8_t, 16> counts {};
    std::vector<uint8_t> values;
    std::array<uint32_t, 17> code {};
    std::array<int, 17> length {};
};

CHuffmanSpec MakeSpec(bool longCodes)
{
    CHuffmanSpec spec;
    if (longCodes) {
        // Symbols 12 to 14 get 2 bits; the other fourteen get one length each from 3 to 16, so a
        // zero difference takes 14 bits.
        spec.counts[1] = 3;
        for (int l = 3; l <= 16; ++l)
            spec.counts[size_t(l - 1)] = 1;
        spec.values = { 12, 13, 14, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 16 };
    } else {
        // Symbols 0 to 5 get 3 bits, each length from 4 to 8 serves two more, and symbol 16 gets
        // 9: 6 + 10 + 1 = 17.
        spec.counts[2] = 6;
        for (int l = 4; l <= 8; ++l)
            spec.counts[size_t(l - 1)] = 2;
        spec.counts[8] = 1;
        for (uint8_t v = 0; v <= 16; ++v)
            spec.values.push_back(v);
    }
    uint32_t code = 0;
    size_t k = 0;
    // Codes count up within a length and shift left for the next. In the short table length 3 ends
    // at 101, so the code stands at 6 and symbol 6 gets 1100.
    for (int l = 1; l <= 16; ++l) {
        for (int i = 0; i < spec.counts[size_t(l - 1)]; ++i, ++k, ++code) {
            spec.code[spec.values[k]] = code;
            spec.length[spec.values[k]] = l;
        }
        code <<= 1;
    }
    return spec;
}

void PutSegment(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& body)
{
    out.push_back(0xFF);
    out.push_back(marker);
    // The length counts its own two bytes but not the marker: a 3-byte body gives 5.
    const size_t length = body.size() + 2;
    out.push_back(uint8_t(length >> 8));
    out.push_back(uint8_t(length));
    out.insert(out.end(), body.begin(), body.end());
}

// a is the sample to the left, b the one above, c the one above and to the left.
int32_t Prediction(int predictor, int32_t a, int32_t b, int32_t c)
{
    switch (predictor) {
    case 1:
        return a;
    case 2:
        return b;
    case 3:
        return c;
    case 4:
        return a + b - c;
    case 5:
        // The shift rounds down where a division would round towards zero: b - c = -3 gives -2,
        // not -1.
        return a + ((b - c) >> 1);
    case 6:
        return b + ((a - c) >> 1);
    default:
        return (a + b) >> 1;
    }
}

} // namespace

std::vector<uint8_t> WriteLosslessJpeg(
    const CLosslessJpegStream& s, const std::vector<uint16_t>& samples)
{
    const CHuffmanSpec spec = MakeSpec(s.longCodes);
    std::vector<uint8_t> out = { 0xFF, 0xD8 };
    std::vector<uint8_t> tables = { 0x00 };
    tables.insert(tables.end(), spec.counts.begin(), spec.counts.end());
    tables.insert(tables.end(), spec.values.begin(), spec.values.end());
    const std::vector<uint8_t> frame = { uint8_t(s.precision), uint8_t(s.height >> 8),
        uint8_t(s.height), uint8_t(s.width >> 8), uint8_t(s.width), 1, 1, 0x11, 0 };
    const std::vector<uint8_t> interval
        = { uint8_t(s.restartInterval >> 8), uint8_t(s.restartInterval) };
    if (s.tablesAfterFrame) {
        PutSegment(out, 0xE0, { 'Q', 'B', 0 });
        PutSegment(out, 0xC3, frame);
        PutSegment(out, 0xFE, { 't', 'e', 's', 't' });
        out.push_back(0xFF); // a fill byte before the next marker
        PutSegment(out, 0xC4, tables);
        if (s.restartInterval)
            PutSegment(out, 0xDD, interval);
    } else {
        PutSegment(out, 0xC4, tables);
        if (s.restartInterval)
            PutSegment(out, 0xDD, interval);
        PutSegment(out, 0xC3, frame);
    }
    PutSegment(out, 0xDA, { 1, 1, 0x00, uint8_t(s.predictor), 0, uint8_t(s.pointTransform) });

    CBitWriter bits { out };
    // Width 8 and interval 16 give 2 rows, so an image of 8 rows has markers before rows 2, 4 and
    // 6.
    const int rowsPerInterval = s.restartInterval ? int(s.restartInterval) / s.width : 0;
    const size_t w = size_t(s.width);
    std::vector<int32_t> above(w), row(w);
    int restarts = 0;
    bool firstRow = true;
    for (int y = 0; y < s.height; ++y) {
        if (rowsPerInterval && y > 0 && y % rowsPerInterval == 0) {
            // A marker starts on a whole byte, so the held bits go out first.
            bits.Flush();
            out.push_back(0xFF);
            // The marker numbers run from 0 to 7 and start again. They bypass Put, which would
            // stuff a zero after 0xFF.
            out.push_back(uint8_t(0xD0 + (restarts++ & 7)));
            firstRow = true;
        }
        for (size_t x = 0; x < w; ++x) {
            const int32_t v = samples[size_t(y) * w + x] >> s.pointTransform;
            int32_t predicted;
            // The first sample after a start or restart is predicted as half the range, 2048 for
            // 12 bits with no point transform. The rest of that row uses the left neighbour,
            // whatever the predictor.
            if (firstRow)
                predicted = x == 0 ? 1 << (s.precision - s.pointTransform - 1) : row[x - 1];
            else
                predicted = x == 0 ? above[0]
                                   : Prediction(s.predictor, row[x - 1], above[x], above[x - 1]);
            // Differences are taken modulo 65536 and folded into -32768 to 32767: 65535 becomes
            // -1.
            int32_t d = int32_t(uint16_t(uint32_t(v - predicted)));
            if (d >= 32768)
                d -= 65536;
            int ssss = 0;
            // ssss is the bit length of the magnitude, 3 for 5. The difference -32768 has symbol
            // 16 to itself and no bits after it.
            if (d == -32768)
                ssss = 16;
            else
                for (int32_t m = d < 0 ? -d : d; m; m >>= 1)
                    ++ssss;
            bits.Put(spec.code[size_t(ssss)], spec.length[size_t(ssss)]);
            // Negative differences are sent as d + 2^ssss - 1, which makes their first bit 0: in
            // two bits -3 is 00, -2 is 01 and 3 is 11.
            if (ssss > 0 && ssss < 16)
                bits.Put(uint32_t(d > 0 ? d : d + (1 << ssss) - 1), ssss);
            row[x] = v;
        }
        above.swap(row);
        firstRow = false;
    }
    bits.Flush();
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

std::vector<uint8_t> WrapFragments(const CTestImage& image,
    const std::vector<std::vector<uint8_t>>& fragments, E_TransferSyntax xfer)
{
    CTestImage header = image;
    header.pixels.clear();
    auto file = MakeTestFile(header);
    auto* sequence = new DcmPixelSequence(DcmTag(DCM_PixelData, EVR_OB));
    // The first item is the offset table, left empty here and skipped by ReadFragments.
    sequence->insert(new DcmPixelItem(DcmTag(DCM_Item, EVR_OB)));
    // Each fragment is copied because an odd length is padded to an even one; ReadFragments
    // returns the pad byte too.
    for (std::vector<uint8_t> fragment : fragments) {
        if (fragment.size() % 2)
            fragment.push_back(0);
        auto* item = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
        item->putUint8Array(fragment.data(), static_cast<unsigned long>(fragment.size()));
        sequence->insert(item);
    }
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    // The sequence now belongs to pixelData, and pixelData to the dataset once inserted, so
    // nothing is deleted here.
    pixelData->putOriginalRepresentation(xfer, nullptr, sequence);
    file->getDataset()->insert(pixelData, OFTrue);
    return EncodeTestFile(*file, xfer);
}

namespace
{

bool ReadFile(const std::vector<uint8_t>& bytes, DcmFileFormat& file)
{
    std::vector<uint8_t> copy(bytes);
    DcmInputBufferStream stream;
    stream.setBuffer(copy.data(), offile_off_t(copy.size()));
    // Marks the buffer as the whole input; without it the read would wait for more bytes.
    stream.setEos();
    file.transferInit();
    const OFCondition cond = file.read(stream);
    file.transferEnd();
    return cond.good() && file.loadAllDataIntoMemory().good();
}

} // namespace

std::vector<std::vector<uint8_t>> ReadFragments(const std::vector<uint8_t>& bytes)
{
    std::vector<std::vector<uint8_t>> fragments;
    DcmFileFormat file;
    if (!ReadFile(bytes, file))
        return fragments;
    DcmDataset* ds = file.getDataset();
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, element).bad()
        || static_cast<DcmPixelData*>(element)
               ->getEncapsulatedRepresentation(ds->getOriginalXfer(), nullptr, sequence)
               .bad())
        return fragments;
    for (unsigned long i = 1; i < sequence->card(); ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* data = nullptr;
        sequence->getItem(item, i);
        item->getUint8Array(data);
        fragments.emplace_back(data, data + item->getLength());
    }
    return fragments;
}

CToolkitDecode ToolkitDecode(const std::vector<uint8_t>& bytes)
{
    RegisterTestCodecs();
    CToolkitDecode result;
    DcmFileFormat file;
    if (!ReadFile(bytes, file))
        return result;
    DcmDataset* ds = file.getDataset();
    if (ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad())
        return result;
    Uint16 bitsAllocated = 0;
    ds->findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    DcmElement* element = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, element).bad())
        return result;
    if (bitsAllocated > 8) {
        Uint16* words = nullptr;
        if (element->getUint16Array(words).bad() || !words)
            return result;
        result.samples.assign(words, words + element->getLength() / 2);
    } else {
        Uint8* data = nullptr;
        if (element->getUint8Array(data).bad() || !data)
            return result;
        result.samples.assign(data, data + element->getLength());
    }
    result.uncompressed = EncodeTestFile(file, EXS_LittleEndianExplicit);
    result.ok = !result.uncompressed.empty();
    return result;
}
