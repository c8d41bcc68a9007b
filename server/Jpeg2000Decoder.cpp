#include "server/Jpeg2000Decoder.h"

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <openjpeg.h>

namespace
{

constexpr BYTE kJp2Signature[12] = { 0, 0, 0, 0x0c, 'j', 'P', ' ', ' ', 0x0d, 0x0a, 0x87, 0x0a };
constexpr BYTE kCodestreamStart[4] = { 0xff, 0x4f, 0xff, 0x51 };
// More components than a frame of ours can carry is not a frame.
constexpr OPJ_UINT32 kMaxComponents = 4;

struct MemoryInput {
    const BYTE* data;
    OPJ_SIZE_T length;
    OPJ_SIZE_T position;
};

OPJ_SIZE_T ReadInput(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* input = static_cast<MemoryInput*>(user);
    const OPJ_SIZE_T left = input->length - input->position;
    if (left == 0)
        return static_cast<OPJ_SIZE_T>(-1);
    const OPJ_SIZE_T n = count < left ? count : left;
    std::memcpy(buffer, input->data + input->position, n);
    input->position += n;
    return n;
}

OPJ_OFF_T SkipInput(OPJ_OFF_T count, void* user)
{
    auto* input = static_cast<MemoryInput*>(user);
    if (count < 0) {
        const OPJ_SIZE_T back = static_cast<OPJ_SIZE_T>(-count);
        if (back > input->position)
            return -1;
        input->position -= back;
        return count;
    }
    const OPJ_SIZE_T left = input->length - input->position;
    const OPJ_SIZE_T n
        = static_cast<OPJ_SIZE_T>(count) < left ? static_cast<OPJ_SIZE_T>(count) : left;
    input->position += n;
    return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL SeekInput(OPJ_OFF_T position, void* user)
{
    auto* input = static_cast<MemoryInput*>(user);
    if (position < 0 || static_cast<OPJ_SIZE_T>(position) > input->length)
        return OPJ_FALSE;
    input->position = static_cast<OPJ_SIZE_T>(position);
    return OPJ_TRUE;
}

unsigned BigEndian(const BYTE* p, int bytes)
{
    unsigned value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

// Where the codestream starts: at once, or in a JP2 file inside its codestream box.
std::optional<size_t> CodestreamStart(const BYTE* data, size_t length, bool jp2)
{
    if (!jp2)
        return 0;
    size_t at = 0;
    while (at + 8 <= length) {
        size_t box = BigEndian(data + at, 4);
        size_t header = 8;
        if (box == 1) {
            if (at + 16 > length || BigEndian(data + at + 8, 4) != 0)
                return std::nullopt;
            box = BigEndian(data + at + 12, 4);
            header = 16;
        }
        if (std::memcmp(data + at + 4, "jp2c", 4) == 0)
            return at + header;
        if (box < header)
            return std::nullopt;
        at += box;
    }
    return std::nullopt;
}

// Where the main header's coding style (COD) keeps the number of quality layers, when the
// stream is in layer-progressive order (LRCP): there the first layers of a stream are a stream
// of their own.
std::optional<size_t> LayerCountAt(const BYTE* data, size_t length, bool jp2)
{
    const std::optional<size_t> start = CodestreamStart(data, length, jp2);
    if (!start)
        return std::nullopt;
    size_t at = *start + 2; // past SOC
    while (at + 4 <= length) {
        const unsigned marker = BigEndian(data + at, 2);
        if (marker < 0xff00 || marker == 0xff90) // not a marker, or the first tile part
            return std::nullopt;
        const size_t segment = BigEndian(data + at + 2, 2);
        if (marker == 0xff52) { // COD: Lcod, Scod, progression order, layers (2 bytes), ...
            if (segment < 10 || at + 8 > length || data[at + 5] != 0)
                return std::nullopt;
            return at + 6;
        }
        at += 2 + segment;
    }
    return std::nullopt;
}

void KeepError(const char* message, void* user)
{
    auto* text = static_cast<std::string*>(user);
    if (text->empty() && message) {
        *text = message;
        while (!text->empty() && (text->back() == '\n' || text->back() == '\r'))
            text->pop_back();
    }
}

void Quiet(const char*, void*) { }

struct CodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

} // namespace

bool CJpeg2000Decoder::Decode(
    const BYTE* data, DWORD length, BYTE* out, DWORD outSize, int layers, bool whole)
{
    m_error.clear();
    m_outputSize = 0;
    m_width = m_height = m_components = m_precision = 0;
    m_signed = false;

    OPJ_CODEC_FORMAT format;
    if (length >= sizeof kJp2Signature
        && std::memcmp(data, kJp2Signature, sizeof kJp2Signature) == 0)
        format = OPJ_CODEC_JP2;
    else if (length >= sizeof kCodestreamStart
        && std::memcmp(data, kCodestreamStart, sizeof kCodestreamStart) == 0)
        format = OPJ_CODEC_J2K;
    else {
        m_error = "not a JPEG 2000 stream";
        return false;
    }

    std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_decompress(format));
    if (!codec) {
        m_error = "no decoder";
        return false;
    }
    std::string libraryError;
    opj_set_error_handler(codec.get(), KeepError, &libraryError);
    opj_set_warning_handler(codec.get(), Quiet, nullptr);
    opj_set_info_handler(codec.get(), Quiet, nullptr);

    // The first layers of a layer-progressive stream are read as a stream of that many
    // layers, rather than by asking the library to skip the packets of the later ones: on a
    // stream cut short, its skipping runs past the bytes that came into memory it never
    // wrote, and the frame then depends on whatever that memory held (or fails to decode).
    std::vector<BYTE> fewerLayers;
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (layers > 0) {
        const std::optional<size_t> count = LayerCountAt(data, length, format == OPJ_CODEC_JP2);
        if (count && BigEndian(data + *count, 2) > unsigned(layers)) {
            fewerLayers.assign(data, data + length);
            fewerLayers[*count] = BYTE(layers >> 8);
            fewerLayers[*count + 1] = BYTE(layers);
            data = fewerLayers.data();
        } else if (!count) {
            parameters.cp_layer = static_cast<OPJ_UINT32>(layers);
        }
    }
    // A leading part is decoded as far as it goes; a whole stream that ends early (a server
    // cut it and sent it as whole) is refused rather than shown as what arrived of it.
    const bool strict = whole && layers == 0;
    if (!opj_setup_decoder(codec.get(), &parameters)
        || !opj_decoder_set_strict_mode(codec.get(), strict ? OPJ_TRUE : OPJ_FALSE)) {
        m_error = "decoder set-up failed";
        return false;
    }

    MemoryInput input { data, length, 0 };
    std::unique_ptr<opj_stream_t, StreamDeleter> stream(opj_stream_create(1u << 16, OPJ_TRUE));
    if (!stream) {
        m_error = "no stream";
        return false;
    }
    opj_stream_set_user_data(stream.get(), &input, nullptr);
    opj_stream_set_user_data_length(stream.get(), length);
    opj_stream_set_read_function(stream.get(), ReadInput);
    opj_stream_set_skip_function(stream.get(), SkipInput);
    opj_stream_set_seek_function(stream.get(), SeekInput);

    opj_image_t* rawImage = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &rawImage)) {
        opj_image_destroy(rawImage);
        m_error = "damaged main header" + (libraryError.empty() ? "" : ": " + libraryError);
        return false;
    }
    std::unique_ptr<opj_image_t, ImageDeleter> image(rawImage);

    // The frame's size decides before anything is decoded: a header that claims more than the
    // frame holds is refused rather than allocated.
    const OPJ_UINT32 width = image->x1 - image->x0;
    const OPJ_UINT32 height = image->y1 - image->y0;
    const OPJ_UINT32 components = image->numcomps;
    if (width == 0 || height == 0 || image->x1 < image->x0 || image->y1 < image->y0
        || components == 0 || components > kMaxComponents) {
        m_error = "damaged main header";
        return false;
    }
    const OPJ_UINT32 precision = image->comps[0].prec;
    for (OPJ_UINT32 c = 0; c < components; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        if (comp.dx != 1 || comp.dy != 1 || comp.prec != precision || precision == 0
            || precision > 16) {
            m_error = "unsupported component layout";
            return false;
        }
    }
    const unsigned long long bytes
        = static_cast<unsigned long long>(width) * height * components * (precision > 8 ? 2 : 1);
    if (bytes > outSize) {
        m_error = "image larger than its frame";
        return false;
    }

    if (!opj_decode(codec.get(), stream.get(), image.get())) {
        m_error = "decoding failed" + (libraryError.empty() ? "" : ": " + libraryError);
        return false;
    }
    opj_end_decompress(codec.get(), stream.get());

    for (OPJ_UINT32 c = 0; c < components; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        if (!comp.data || comp.w != width || comp.h != height) {
            m_error = "decoding failed";
            return false;
        }
    }

    const size_t pixels = static_cast<size_t>(width) * height;
    const bool wide = precision > 8;
    const bool isSigned = image->comps[0].sgnd != 0;
    // Leading layers alone may overshoot the sample range a little.
    const OPJ_INT32 low = isSigned ? -(1 << (precision - 1)) : 0;
    const OPJ_INT32 high = isSigned ? (1 << (precision - 1)) - 1 : (1 << precision) - 1;
    auto clamp = [low, high](OPJ_INT32 v) { return v < low ? low : (v > high ? high : v); };
    for (OPJ_UINT32 c = 0; c < components; ++c) {
        const OPJ_INT32* samples = image->comps[c].data;
        if (wide) {
            for (size_t i = 0; i < pixels; ++i) {
                const WORD value = static_cast<WORD>(clamp(samples[i]));
                BYTE* target = out + (i * components + c) * 2;
                target[0] = static_cast<BYTE>(value);
                target[1] = static_cast<BYTE>(value >> 8);
            }
        } else {
            for (size_t i = 0; i < pixels; ++i)
                out[i * components + c] = static_cast<BYTE>(clamp(samples[i]));
        }
    }
    m_width = static_cast<int>(width);
    m_height = static_cast<int>(height);
    m_components = static_cast<int>(components);
    m_precision = static_cast<int>(precision);
    m_signed = isSigned;
    m_outputSize = static_cast<DWORD>(bytes);
    return true;
}
