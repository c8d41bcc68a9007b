/*
 * Cuts a streamed answer, which may arrive in pieces of any size, into image records for the
 * target. CImageStreamReader picks a reader by the first byte of a section and passes the bytes
 * on: to the count reader, to the record reader, or to the decoder set up in front of that same
 * record reader. The readers are state machines that gather each part in a CStreamField, so a part
 * split between two writes goes on where it stopped. Finish comes after the last Write and tells
 * whether the stream ended cleanly; a refusal is final.
 */
#include "server/ImageStreamReader.h"

#include <algorithm>
#include <cstring>

namespace
{

// The field's memory grows by at most this much ahead of the bytes present.
constexpr DWORD kFieldReserveStep = 1u << 20;

} // namespace

void CStreamField::Expect(DWORD length)
{
    // Starts the field anew. A claimed length of 1 GiB reserves just 1 MiB, and a length of 0
    // gives a field that is full at once.
    m_expected = length;
    m_filled = 0;
    m_data.clear();
    m_data.reserve(std::min(length, kFieldReserveStep));
}

DWORD CStreamField::Fill(const BYTE* data, DWORD length)
{
    // m_filled never passes m_expected, so the difference cannot wrap. Bytes beyond it are left
    // for the next field.
    const DWORD take = std::min(length, m_expected - m_filled);
    m_data.insert(m_data.end(), data, data + take);
    m_filled += take;
    return take;
}

bool CStreamField::FillFrom(const BYTE* data, DWORD length, DWORD& at)
{
    at += Fill(data + at, length - at);
    return IsFull();
}

DWORD CStreamField::AsDword() const
{
    if (m_data.size() < 4)
        return 0;
    // The bytes 10 27 00 00 give 0x2710, which is 10000.
    return DWORD(m_data[0]) | DWORD(m_data[1]) << 8 | DWORD(m_data[2]) << 16
        | DWORD(m_data[3]) << 24;
}

bool CStreamField::ExpectStated(DWORD limit)
{
    // Read first, because Expect clears the bytes the number is made of.
    const DWORD stated = AsDword();
    if (stated > limit)
        return false;
    Expect(stated);
    return true;
}

// A record: a lead byte, the name's length and the name, the data's length and the data.
// A field that is complete passes on to the next at once, so empty names and data need no
// bytes of their own.
BOOL CStreamRecordReader::Write(const BYTE* data, DWORD length)
{
    if (m_failed)
        return FALSE;
    m_target->ReceiveBytes(data, length);
    DWORD i = 0;
    // An unfinished field has used up the piece, so its break ends the loop too; m_state and
    // m_field wait for the next Write.
    while (i < length) {
        switch (m_state) {
        case kLead:
            ++i; // the lead byte carries nothing the reader needs
            m_field.Expect(4);
            m_state = kNameLength;
            break;
        case kNameLength:
            if (!m_field.FillFrom(data, length, i))
                break;
            if (!m_field.ExpectStated(kMaxStreamNameLength)) {
                m_failed = true;
                return FALSE;
            }
            m_state = kName;
            [[fallthrough]];
        case kName:
            if (!m_field.FillFrom(data, length, i))
                break;
            m_name.assign(reinterpret_cast<const char*>(m_field.Data()), m_field.Filled());
            m_field.Expect(4);
            m_state = kDataLength;
            break;
        case kDataLength:
            if (!m_field.FillFrom(data, length, i))
                break;
            if (!m_field.ExpectStated(kMaxStreamRecordLength)) {
                m_failed = true;
                return FALSE;
            }
            // The fall through matters when the stated length is 0 and the piece ends here: the
            // loop would stop before the record was delivered, and End would find the reader still
            // inside it.
            m_state = kData;
            [[fallthrough]];
        case kData:
            if (!m_field.FillFrom(data, length, i))
                break;
            m_state = kLead;
            // The target gets a pointer into m_field, whose bytes are cleared right after, so it
            // may use them only during the call.
            m_target->DeliverImage(std::move(m_name), m_field.Data(), m_field.Filled());
            m_name.clear();
            m_field.Expect(0);
            break;
        }
    }
    return TRUE;
}

// The count section: 'T', a 16-bit count, then items of a name and an empty data part, ended
// by a zero name length.
long CStreamCountReader::Feed(const BYTE* data, DWORD length)
{
    DWORD i = 0;
    while (i < length && m_state != kEnded) {
        switch (m_state) {
        case kHeader:
            // Only the first call sets the length. If a piece ends after two header bytes, the
            // next call finds 3 expected and keeps them.
            if (m_field.Expected() != 3)
                m_field.Expect(3);
            if (!m_field.FillFrom(data, length, i))
                break;
            {
                // 'T' 05 00 announces 5 images; a count of FF FF reads as -1 and is refused.
                const short count
                    = static_cast<short>(m_field.Data()[1] | (m_field.Data()[2] << 8));
                if (m_field.Data()[0] != 'T' || count < 0)
                    return -1;
                m_target->AnnounceImages(count);
            }
            m_field.Expect(4);
            m_state = kNameLength;
            break;
        case kNameLength:
            if (!m_field.FillFrom(data, length, i))
                break;
            if (m_field.AsDword() == 0) {
                m_state = kEnded; // the end item's data length is not read
                break;
            }
            if (!m_field.ExpectStated(kMaxStreamNameLength))
                return -1;
            m_state = kName;
            [[fallthrough]];
        case kName:
            if (!m_field.FillFrom(data, length, i))
                break;
            m_field.Expect(4);
            m_state = kDataLength;
            break;
        case kDataLength:
            if (!m_field.FillFrom(data, length, i))
                break;
            if (m_field.AsDword() != 0)
                return -1; // the count section carries no data
            m_target->FinishImage();
            m_field.Expect(4);
            m_state = kNameLength;
            break;
        case kData:
        case kEnded:
            break;
        }
    }
    return static_cast<long>(i);
}

CImageStreamReader::CImageStreamReader(IImageStreamTarget* target)
    : m_count(target)
    , m_records(target)
    , m_decoder(&m_records)
{
}

BOOL CImageStreamReader::SelectSection(BYTE selector)
{
    // 'T' is not accepted here, so a count section can stand only at the start of the stream, and
    // only once.
    if (selector == 'L') {
        m_mode = 2;
        m_decoder.Begin();
        return TRUE;
    }
    if (selector == 'F' || selector == 'R') {
        m_mode = 3;
        m_records.Begin();
        return TRUE;
    }
    m_refused = true;
    return FALSE;
}

BOOL CImageStreamReader::Write(const BYTE* data, DWORD length)
{
    if (m_refused)
        return FALSE;
    DWORD i = 0;
    while (i < length) {
        if (m_mode == 0) {
            if (data[i] == 'T')
                m_mode = 1;
            else if (!SelectSection(data[i]))
                return FALSE;
            continue; // the selector is also the first byte of its section
        }
        if (m_mode == 1) {
            if (m_count.IsEnded()) {
                if (!SelectSection(data[i]))
                    return FALSE;
                continue;
            }
            // Feed takes at least one byte while the section is open, so the loop moves on. It
            // stops right behind the section, where the next selector stands.
            const long taken = m_count.Feed(data + i, length - i);
            if (taken < 0) {
                m_refused = true;
                return FALSE;
            }
            i += static_cast<DWORD>(taken);
            continue;
        }
        const BOOL ok = m_mode == 2 ? m_decoder.Write(data + i, length - i)
                                    : m_records.Write(data + i, length - i);
        // The record reader is asked in both modes, because in mode 2 the records are cut behind
        // the decoder.
        if (!ok || m_records.IsFailed() || m_decoder.IsFailed()) {
            m_refused = true;
            return FALSE;
        }
        break;
    }
    return TRUE;
}

BOOL CImageStreamReader::Finish()
{
    if (m_refused)
        return FALSE;
    // Stays FALSE for an empty stream and for one with a count section alone, which end in mode 0
    // and 1.
    BOOL ok = FALSE;
    if (m_mode == 2)
        ok = m_decoder.End();
    else if (m_mode == 3)
        ok = m_records.End();
    if (!ok)
        m_refused = true;
    return ok;
}
