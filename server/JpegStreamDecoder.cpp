#include "server/JpegStreamDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace
{

// An image whose samples exceed the output area by more than this factor is refused before
// the library allocates for it (its buffered-image mode keeps every coefficient).
constexpr unsigned long long kOversizeFactor = 4;
constexpr unsigned long long kOversizeSlack = 1u << 20;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    int code;
    int lostData; // the first warning that says part of the coded data was not read
};

void ErrorExit(j_common_ptr info)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    errors->code = errors->base.msg_code;
    std::longjmp(errors->jump, 1);
}

// Warnings and trace messages are not shown; warnings that coded data was lost are kept.
void SilentMessage(j_common_ptr) { }
void KeepLostData(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    switch (errors->base.msg_code) {
    case JWRN_HIT_MARKER: // the coded data ends before the picture does
    case JWRN_JPEG_EOF:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC: // data skipped up to the next restart marker
        if (!errors->lostData)
            errors->lostData = errors->base.msg_code;
        break;
    default:
        break;
    }
}

void InitSource(j_decompress_ptr) { }
void TermSource(j_decompress_ptr) { }

struct Source {
    jpeg_source_mgr base;
    DWORD skipOwed;
};

// Everything present was given at once: asking for more suspends the decoder.
boolean FillInputBuffer(j_decompress_ptr)
{
    return FALSE;
}

void SkipInputData(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    auto* source = reinterpret_cast<Source*>(info->src);
    const size_t n = static_cast<size_t>(count);
    if (n <= source->base.bytes_in_buffer) {
        source->base.next_input_byte += n;
        source->base.bytes_in_buffer -= n;
    } else {
        source->skipOwed += static_cast<DWORD>(n - source->base.bytes_in_buffer);
        source->base.next_input_byte += source->base.bytes_in_buffer;
        source->base.bytes_in_buffer = 0;
    }
}

} // namespace

struct CJpegStreamDecoder::Impl {
    jpeg_decompress_struct info;
    ErrorManager errors;
    Source source;
    JSAMPARRAY row = nullptr;
    DWORD rowSize = 0;
    bool created = false;
};

CJpegStreamDecoder::CJpegStreamDecoder()
    : m_impl(std::make_unique<Impl>())
{
}

CJpegStreamDecoder::~CJpegStreamDecoder()
{
    if (m_impl->created)
        jpeg_destroy_decompress(&m_impl->info);
}

void CJpegStreamDecoder::AppendRow(const BYTE* row, DWORD size)
{
    const DWORD room = static_cast<DWORD>(m_outEnd - m_outWrite);
    const DWORD n = size < room ? size : room;
    if (n) {
        std::memcpy(m_outWrite, row, n);
        m_outWrite += n;
    }
    m_written = static_cast<DWORD>(m_outWrite - m_outStart);
}

bool CJpegStreamDecoder::Decode(
    const BYTE* data, DWORD present, BYTE* out, DWORD outSize, bool whole)
{
    Impl& d = *m_impl;
    if (d.created) {
        jpeg_destroy_decompress(&d.info);
        d.created = false;
    }
    m_state = kReadHeader;
    m_passState = 0;
    m_lastScan = -1;
    m_error = 0;
    m_reported = 0;
    m_written = 0;
    m_outStart = m_outWrite = out;
    m_outEnd = out + outSize;

    std::memset(&d.info, 0, sizeof d.info);
    d.info.err = jpeg_std_error(&d.errors.base);
    d.errors.base.error_exit = ErrorExit;
    d.errors.base.output_message = SilentMessage;
    d.errors.base.emit_message = KeepLostData;
    d.errors.code = 0;
    d.errors.lostData = 0;
    if (setjmp(d.errors.jump)) {
        m_error = d.errors.code ? d.errors.code : kOtherFailure;
        m_state = kDone;
        return false;
    }
    jpeg_create_decompress(&d.info);
    d.created = true;
    std::memset(&d.source, 0, sizeof d.source);
    d.source.base.init_source = InitSource;
    d.source.base.fill_input_buffer = FillInputBuffer;
    d.source.base.skip_input_data = SkipInputData;
    d.source.base.resync_to_restart = jpeg_resync_to_restart;
    d.source.base.term_source = TermSource;
    d.source.base.next_input_byte = data;
    d.source.base.bytes_in_buffer = present;
    d.info.src = &d.source.base;

    const bool ok = Step();
    m_reported = present;
    if (ok && whole && (m_state != kDone || d.errors.lostData)) {
        // What arrived is all there is: a picture decoded only in part is a failed one.
        m_error = d.errors.lostData ? d.errors.lostData : JWRN_JPEG_EOF;
        m_state = kDone;
        return false;
    }
    return ok;
}

bool CJpegStreamDecoder::Step()
{
    Impl& d = *m_impl;
    j_decompress_ptr info = &d.info;
    for (;;) {
        switch (m_state) {
        case kReadHeader: {
            if (jpeg_read_header(info, TRUE) == JPEG_SUSPENDED)
                return true;
            const unsigned long long samples = static_cast<unsigned long long>(info->image_width)
                * info->image_height * info->num_components;
            const unsigned long long area = static_cast<unsigned long long>(m_outEnd - m_outStart);
            if (samples > area * kOversizeFactor + kOversizeSlack) {
                m_error = kOtherFailure;
                m_state = kDone;
                return false;
            }
            m_state = kStartDecompress;
            break;
        }
        case kStartDecompress:
            info->buffered_image = TRUE;
            if (!jpeg_start_decompress(info))
                return true;
            m_width = static_cast<int>(info->output_width);
            m_height = static_cast<int>(info->output_height);
            m_components = info->output_components;
            if (m_onGeometry)
                m_onGeometry(m_width, m_height);
            d.rowSize = info->output_width * static_cast<DWORD>(info->output_components);
            d.row = (*info->mem->alloc_sarray)(
                reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, d.rowSize, 1);
            if (!d.row) {
                m_error = kNoMemory;
                m_state = kDone;
                return false;
            }
            m_state = kOutputPasses;
            m_passState = 0;
            break;
        case kOutputPasses:
            if (m_passState == 0 && jpeg_input_complete(info)) {
                m_state = kFinish;
                break;
            }
            if (m_passState == 0) {
                // Take in every scan present first, so one pass shows the most that arrived.
                int status;
                do {
                    status = jpeg_consume_input(info);
                } while (status != JPEG_SUSPENDED && status != JPEG_REACHED_EOI);
                // A scan still arriving would only show its top rows: show the scans before
                // it, which already carry what the new one brought so far.
                int scan = info->input_scan_number;
                if (status == JPEG_SUSPENDED && scan > 1
                    && info->input_iMCU_row < info->total_iMCU_rows)
                    --scan;
                // The scan shown last is still the newest: wait for more data.
                if (m_lastScan >= scan && status == JPEG_SUSPENDED)
                    return true;
                if (!jpeg_start_output(info, scan))
                    return true;
                m_passState = 1;
                m_outWrite = m_outStart;
            }
            if (m_passState == 1) {
                while (info->output_scanline < info->output_height) {
                    if (jpeg_read_scanlines(info, d.row, 1) != 1)
                        return true;
                    AppendRow(d.row[0], d.rowSize);
                }
                m_passState = 2;
            }
            if (m_passState == 2) {
                if (!jpeg_finish_output(info))
                    return true;
                m_lastScan = info->output_scan_number;
                m_passState = 0;
            }
            break;
        case kFinish:
            if (!jpeg_finish_decompress(info))
                return true;
            m_state = kDone;
            break;
        case kDone:
        default:
            return true;
        }
    }
}
