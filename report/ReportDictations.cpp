// A report's dictations: the sound of each interpretation, its file, length and position.
#include "report/Report.h"

#include "app/AppLife.h"
#include "app/AppReports.h"
#include "base/TextEncoding.h"
#include "data/DcvStudy.h"
#include "platform/Folders.h"
#include "report/ReportShared.h"
#include "report/audio/AudioController.h"
#include "report/audio/WaveFile.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace report_shared;

namespace
{

// The busy count with the wait cursor, for the length of a scope.
class CBusyScope
{
public:
    // The count goes up here and down in the destructor, so nested scopes add up and an early
    // return still lowers it.
    CBusyScope() { ++AppLife().m_busyCount; }
    ~CBusyScope() { --AppLife().m_busyCount; }
    // A copy would lower the count a second time for a single raise, so copying is ruled out.
    CBusyScope(const CBusyScope&) = delete;
    CBusyScope& operator=(const CBusyScope&) = delete;
};

// The size is measured by seeking to the end, and fewer bytes than measured count as failure.
// bytes may then hold a partial read, so ReadSoundFile passes a local string. An empty file
// succeeds with no bytes.
bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    // tellg answers -1 on failure, which would become a huge size in the cast below.
    if (length < 0)
        return false;
    file.seekg(0);
    bytes.resize(static_cast<std::size_t>(length));
    file.read(bytes.data(), length);
    return file.gcount() == length;
}

// A new dictation takes the audio controller's recording format; without a controller (no
// sound devices made yet) the compressed format it would choose.
CWaveFormat RecordingFormat()
{
    if (const CAudioController* audio = AppReports().m_pAudioController)
        return audio->GetRecordingFormat();
    return CAudioController::ChooseRecordingFormat(FindGsmFormat(WAVE_FORMAT_GSM610).get());
}

} // namespace

// ---- Dictations ----

std::string CReport::GetSoundFileName(int index) const
{
    // An empty name means there is no file to use. ReadSoundFile and StoreSoundFile both test for
    // it.
    if (m_temporary)
        return {};
    const std::string key = m_pOwner ? m_pOwner->GetStudyKey() : m_ownerKey;
    // The key becomes part of a file name, so one that fails the stem check yields no name at all.
    if (!IsSafeFileStem(key))
        return {};
    const std::string folder = Folders::TempFolder();
    if (folder.empty())
        return {};
    // Key "A1" with index 2 gives "A1_2.wav" in the temp folder.
    return Folders::JoinPath(folder, key + "_" + std::to_string(index) + ".wav");
}

// Walks the RIFF chunks and returns the size of the data chunk, cut to the bytes present. The
// result is -1 when the header is wrong or no data chunk is found, while 0 is a valid wave without
// sound. If there are several data chunks, the last one counts.
long long CReport::GetWaveDataSize(const BYTE* bytes, std::size_t length)
{
    if (!bytes || length < 12 || std::memcmp(bytes, "RIFF", 4) != 0
        || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return -1;
    // Reads a little-endian number: the bytes 24 08 00 00 (hex) give 36 + 2048 = 2084. Each byte
    // is widened before its shift, so a high top byte cannot turn the value negative.
    const auto le32 = [&](std::size_t at) {
        return static_cast<unsigned long long>(bytes[at])
            | static_cast<unsigned long long>(bytes[at + 1]) << 8
            | static_cast<unsigned long long>(bytes[at + 2]) << 16
            | static_cast<unsigned long long>(bytes[at + 3]) << 24;
    };
    const unsigned long long riff = le32(4);
    // The RIFF size includes the four bytes of "WAVE", which lie before the first chunk. The count
    // is signed so that a size below 4 goes negative and the walk never starts.
    long long remaining = static_cast<long long>(riff) - 4;
    unsigned long long at = 12;
    long long result = -1;
    // The sizes come from the file: the walk stays inside the bytes present.
    while (remaining >= 8 && at + 8 <= length) {
        const unsigned long long size = le32(static_cast<std::size_t>(at) + 4);
        if (std::memcmp(bytes + at, "data", 4) == 0)
            result = static_cast<long long>(std::min<unsigned long long>(size, length - at - 8));
        // Each step moves at least the 8 header bytes, so a chunk of size 0 cannot stall the loop.
        at += 8 + size;
        remaining -= static_cast<long long>(8 + size);
    }
    return result;
}

// Detaches the audio controller when it is playing from this report's owner and index is the
// current interpretation. A true result means the controller was detached here and has to be
// handed back with GiveBackAudio.
bool CReport::ReleaseAudio(int index) const
{
    CAudioController* audio = AppReports().m_pAudioController;
    if (m_temporary || !audio || !m_pOwner || audio->GetSource() != m_pOwner || index != m_current)
        return false;
    audio->ClearSource(FALSE);
    return true;
}

void CReport::GiveBackAudio() const
{
    if (AppReports().m_pAudioController)
        AppReports().m_pAudioController->SetSource(m_pOwner, TRUE);
}

// bytes is emptied first and filled after the wave check, so a failed call leaves it empty. The
// controller is released before the file is read and given back on success and failure alike.
BOOL CReport::ReadSoundFile(int index, std::string& bytes)
{
    bytes.clear();
    const bool released = ReleaseAudio(index);
    BOOL ok = FALSE;
    if (FindInterpretation(index)) {
        const std::string path = GetSoundFileName(index);
        std::string read;
        if (!path.empty() && ReadWholeFile(path, read)
            && GetWaveDataSize(reinterpret_cast<const BYTE*>(read.data()), read.size()) >= 0) {
            bytes = std::move(read);
            ok = TRUE;
        }
    }
    if (released)
        GiveBackAudio();
    return ok;
}

std::string CReport::GetSoundText(int index)
{
    CBusyScope busy;
    std::string bytes;
    if (!ReadSoundFile(index, bytes))
        return {};
    return EncodeBinaryText(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
}

// Null bytes, not a zero length, ask for a new empty recording. Otherwise the bytes are written as
// they are, and length and position are taken from the file when it opens as a wave.
BOOL CReport::StoreSoundFile(const BYTE* bytes, std::size_t length, int index)
{
    const bool released = ReleaseAudio(index);
    CReportInterpretation* interpretation = GetInterpretation(index);
    const std::string path = GetSoundFileName(index);
    if (!interpretation || path.empty())
        return FALSE;
    BOOL ok = FALSE;
    if (bytes) {
        {
            // The inner block closes the stream, so buffered bytes reach the file before CWaveFile
            // opens the same path.
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
            ok = file.good() ? TRUE : FALSE;
        }
        CWaveFile wave;
        if (ok && GetWaveDataSize(bytes, length) >= 0 && wave.Open(path)) {
            // The DWORD length is capped at INT_MAX to keep it from turning negative as an int.
            // The position goes to the end of the sound, so CanDeleteRestOfDictation finds nothing
            // to cut right after loading.
            const int ms = static_cast<int>(std::min<DWORD>(wave.GetLengthMs(), INT_MAX));
            interpretation->m_soundLength = interpretation->m_soundPosition = ms;
            wave.Close();
        }
    } else {
        interpretation->m_soundLength = interpretation->m_soundPosition = 0;
        CWaveFile wave;
        ok = wave.Create(path, RecordingFormat());
        wave.Close();
    }
    if (ok && released)
        GiveBackAudio();
    return ok;
}

BOOL CReport::SetSoundFromText(const std::string& text, int index)
{
    CBusyScope busy;
    // Empty text takes the null path of StoreSoundFile, which creates an empty recording.
    if (text.empty())
        return StoreSoundFile(nullptr, 0, index);
    const std::string bytes = DecodeBinaryText(text);
    return StoreSoundFile(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), index);
}

// One failure doesn't stop the rest: the loop tries each interpretation and reports FALSE at the
// end. Files are addressed by m_index, not by place in the list.
BOOL CReport::RestoreAllSounds()
{
    BOOL all = TRUE;
    for (std::size_t n = 0; n < m_interpretations.size(); ++n) {
        CReportInterpretation* interpretation = m_interpretations[n].get();
        if (!SetSoundFromText(interpretation->m_soundText, interpretation->m_index))
            all = FALSE;
    }
    return all;
}

void CReport::SetSoundLength(int ms, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) { i.m_soundLength = ms; });
}

void CReport::SetSoundPosition(int ms, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) { i.m_soundPosition = ms; });
}

int CReport::GetSoundLength(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_soundLength);
}

int CReport::GetSoundPosition(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_soundPosition);
}

std::string CReport::GetDictationLengthText(int index) const
{
    const int length = GetSoundLength(index);
    if (length <= 0)
        return {};
    // A length of 1500 ms reads "1.50 sec"; zero or less gave empty text above.
    char text[64];
    std::snprintf(text, sizeof text, "%.2f sec", length * 0.001);
    return text;
}

BOOL CReport::CanDeleteRestOfDictation() const
{
    if (!IsInterpretationEditable(m_current))
        return FALSE;
    // The last 100 ms don't count as a rest: with a length of 5000, position 4899 allows the cut
    // and 4900 does not.
    return GetSoundPosition(m_current) < GetSoundLength(m_current) - 100 ? TRUE : FALSE;
}
