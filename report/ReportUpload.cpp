// A report written for the server: the form and the multipart upload.
#include "report/Report.h"

#include "app/AppModes.h"
#include "app/AppReports.h"
#include "app/ReportText.h"
#include "base/TextEncoding.h"
#include "data/DcvStudy.h"
#include "report/ReportShared.h"
#include "server/MultipartForm.h"

#include <cstdlib>
#include <cstring>

using namespace report_shared;

namespace
{

// Adds one item: '&'-joined and encoded for the form body, one line each for the line form.
class CFormWriter
{
public:
    explicit CFormWriter(BOOL lineForm)
        : m_line(lineForm)
    {
    }
    // `first` leaves out the joining '&' and has no effect in line form. Adding "a=" with 1 as the
    // first item and "b=" with 2 gives "a=1&b=2", or two lines in line form.
    void Add(const std::string& key, const std::string& value, bool first = false)
    {
        if (m_line) {
            m_text += key;
            m_text += UrlEncode(value);
            m_text += '\n';
        } else {
            if (!first)
                m_text += '&';
            m_text += key;
            m_text += UrlEncode(value);
        }
    }
    // A literal that carries its own '&' (form body only).
    void AddRaw(const std::string& item) { m_text += item; }
    // Returned by reference so that a finished form can be moved out instead of copied.
    std::string& Text() { return m_text; }

private:
    BOOL m_line;
    std::string m_text;
};

// SplitIndexedKey undoes this on reading: 2 gives "int2_", and "int2_text=" reads back as index 2
// and "text=".
std::string Prefix(int k)
{
    return "int" + std::to_string(k) + "_";
}

} // namespace

// ---- Texts out ----

bool CReport::FiguresIncluded() const
{
    // Either mode alone is enough to leave the figures out.
    return !AppModes().m_dictationMode && !AppModes().m_transcriptionMode;
}

// Writes status, impression and interpretation 0, without study key, figures or sounds. The line
// form carries the rich texts as they are. The form body carries HTML, plain text and the checksum
// of the plain text, the set that CheckTextChecksums works on after reading. The form body also
// updates the plain texts and checksums held by the report.
std::string CReport::BuildSimpleUploadForm(BOOL lineForm)
{
    CFormWriter form(lineForm);
    // A final report leaves out its status and the state of its interpretation. ParseServerReport
    // accepts a saved text without a status as long as an interpretation came with it.
    const bool final = m_statusCode == 100;
    bool first = true;
    if (!final) {
        form.Add("status=", m_statusText, first);
        first = false;
    }
    if (!lineForm) {
        // ReportConvertText returns the HTML and fills the plain text through its second argument,
        // so the checksum has to be made after it.
        const std::string html
            = AppReports().ReportConvertText(m_impressionRich, &m_impressionPlain);
        m_impressionChecksum = MakeTextChecksum(m_impressionPlain, kChecksumLength);
        form.AddRaw("&impression_html=" + UrlEncode(html));
        form.AddRaw("&impression_checksum=" + UrlEncode(m_impressionChecksum));
        first = false;
    }
    form.Add("impression=", lineForm ? m_impressionRich : m_impressionPlain, first);
    if (CReportInterpretation* interpretation = InterpretationAt(0)) {
        if (!final)
            form.Add("int0_statid=", interpretation->m_state);
        form.Add("int0_normality=", interpretation->m_normality);
        if (!lineForm) {
            const std::string html = AppReports().ReportConvertText(
                interpretation->m_textRich, &interpretation->m_textPlain);
            interpretation->m_textChecksum
                = MakeTextChecksum(interpretation->m_textPlain, kChecksumLength);
            form.AddRaw("&int0_text_html=" + UrlEncode(html));
            form.AddRaw("&int0_text_checksum=" + UrlEncode(interpretation->m_textChecksum));
        }
        form.Add("int0_text=", lineForm ? interpretation->m_textRich : interpretation->m_textPlain);
        if (!lineForm) {
            interpretation->m_notePlain
                = AppReports().ReportRtfToPlainText(interpretation->m_noteRich);
            form.Add("int0_note=", interpretation->m_notePlain);
        } else {
            form.Add("int0_note=", interpretation->m_noteRich);
        }
    }
    // ParseStatusAnswer skips what precedes the first '&', so a leading "status=" item would be
    // lost without the one inserted below. For a final report the text already starts with
    // "&impression_html=".
    std::string text = std::move(form.Text());
    // The form body of this form starts with '&' (step 1 may be absent).
    if (!lineForm && !text.empty() && text[0] != '&')
        text.insert(text.begin(), '&');
    return text;
}

// Writes study key and status, then the impression and a group of numbered keys per
// interpretation. `statusOnly` stops after the status; `statesOnly` drops the impression and
// reduces the groups to uid, state and kind. For a legacy report both flags are reset, which the
// caller sees too. Null flags count as FALSE.
std::string CReport::BuildUploadForm(
    BOOL lineForm, int soundMode, BOOL* statusOnly, BOOL* statesOnly)
{
    if (m_legacy) {
        if (statusOnly)
            *statusOnly = FALSE;
        if (statesOnly)
            *statesOnly = FALSE;
    }
    const bool onlyStatus = statusOnly && *statusOnly;
    const bool onlyStates = statesOnly && *statesOnly;
    CFormWriter form(lineForm);
    form.Add("study=", m_pOwner ? m_pOwner->GetStudyKey() : std::string(), true);
    form.Add(m_legacy ? "state=" : onlyStatus ? "qe_STAT=" : "status=", m_statusText);
    if (onlyStatus)
        return std::move(form.Text());
    if (!onlyStates) {
        if (!lineForm)
            m_impressionPlain = AppReports().ReportRtfToPlainText(m_impressionRich);
        form.Add(
            m_legacy ? "impr=" : "impression=", lineForm ? m_impressionRich : m_impressionPlain);
    }
    const bool figures = FiguresIncluded();
    const bool soundsUnsent = (m_unsentMask & kChangedDictation) != 0;
    if (m_legacy) {
        std::string all;
        if (lineForm) {
            all = GetAllText();
        } else {
            for (auto& interpretation : m_interpretations)
                all += AppReports().ReportRtfToPlainText(interpretation->m_textRich);
        }
        form.Add("text=", all);
        if (figures)
            form.Add("fig=", GetAllFiguresText());
        // Sound mode 0 leaves the sound out, 2 asks for it regardless, and another value asks for
        // it while a dictation is unsent.
        if (soundMode != 0 && (soundsUnsent || soundMode == 2)) {
            const std::string sound = GetFirstSoundText();
            if (!sound.empty())
                form.Add("sound=", sound);
        }
        return std::move(form.Text());
    }
    if (!m_resultUid.empty())
        form.Add("res_sopiuid=", m_resultUid);
    // `k` counts the interpretations written, not those held: with a blank addendum between two
    // others the keys run int0, int1. Figures and sounds are therefore looked up by m_index, which
    // need not equal `k`.
    int k = 0;
    for (auto& owned : m_interpretations) {
        CReportInterpretation& interpretation = *owned;
        if (interpretation.IsBlankAddendum())
            continue;
        const std::string p = Prefix(k++);
        if (!interpretation.m_sopInstanceUid.empty())
            form.Add(p + "sopiuid=", interpretation.m_sopInstanceUid);
        // An approved interpretation's state is left out of the form body unless an amendment is
        // in progress; the line form writes it in any case, so that reading it back restores it.
        if (!interpretation.IsApproved() || interpretation.m_amendmentInProgress || lineForm)
            form.Add(p + "statid=", interpretation.m_state);
        form.Add(p + "typeid=", interpretation.m_kind);
        if (onlyStates)
            continue;
        if (!interpretation.m_authorName.empty()) {
            form.Add(p + "author=", interpretation.m_authorName);
            form.Add(p + "recdate=", interpretation.m_recordDate);
            form.Add(p + "rectime=", interpretation.m_recordTime);
        }
        form.Add(p + "normality=", interpretation.m_normality);
        if (lineForm) {
            form.Add(p + "text=", interpretation.m_textRich);
            form.Add(p + "note=", interpretation.m_noteRich);
        } else {
            interpretation.m_textPlain
                = AppReports().ReportRtfToPlainText(interpretation.m_textRich);
            form.Add(p + "text=", interpretation.m_textPlain);
            interpretation.m_notePlain
                = AppReports().ReportRtfToPlainText(interpretation.m_noteRich);
            form.Add(p + "note=", interpretation.m_notePlain);
        }
        if (figures) {
            interpretation.m_figureText = GetFigureText(interpretation.m_index);
            form.Add(p + "figure=", interpretation.m_figureText);
        }
        // In line form the dictation uid is written in any mode but 0, the sound itself in mode 2
        // alone, so such a text can name a dictation without holding it.
        if (soundMode != 0 && (soundsUnsent || soundMode == 2 || lineForm)) {
            if (!interpretation.m_dictationUid.empty())
                form.Add(p + "dictuid=", interpretation.m_dictationUid);
            if (!lineForm || soundMode == 2) {
                interpretation.m_soundText = GetSoundText(interpretation.m_index);
                if (!interpretation.m_soundText.empty())
                    form.Add(p + "sound=", interpretation.m_soundText);
            }
        }
    }
    return std::move(form.Text());
}

// Builds the whole body in a string: shared fields, the texts of the interpretations, then the
// sounds and the closing. The result is a malloc block that the caller has to release with
// std::free. When memory runs out it is null and `length` stays 0.
BYTE* CReport::BuildMultipartUpload(const char* boundary, DWORD* length)
{
    if (length)
        *length = 0;
    const std::string s = MakeFormSeparator(boundary);
    std::string body;
    const auto field
        = [&](const std::string& name, const std::string& value, const char* fileName = nullptr) {
              body = AppendFormTextField(body, s, name.c_str(), value, fileName);
          };
    field("unlock", "false");
    field("study", m_pOwner ? m_pOwner->GetStudyKey() : std::string());
    field(m_legacy ? "state" : "status", m_statusText);
    // Runs for a legacy report too, whose "impr" field needs the plain text filled here.
    const std::string impressionHtml
        = AppReports().ReportConvertText(m_impressionRich, &m_impressionPlain);
    m_impressionChecksum = MakeTextChecksum(m_impressionPlain, kChecksumLength);
    if (!m_legacy) {
        field("impression_html", impressionHtml, "impression.htm");
        field("impression_checksum", m_impressionChecksum);
    }
    field(m_legacy ? "impr" : "impression", m_impressionPlain, "impression.txt");
    const bool figures = FiguresIncluded();
    std::vector<std::pair<int, std::string>> sounds; // (k, wave bytes) of unsent dictations
    if (m_legacy) {
        field("text", GetAllText(), "observation.txt");
        if (figures)
            field("fig", GetAllFiguresText());
        std::string wave;
        if ((m_unsentMask & kChangedDictation) && ReadFirstSoundFile(wave))
            body += MakeFormPartHeader(s, "sound", "audio/wav", "report.wav") + wave;
        body += MakeFormClosing(s);
    } else {
        if (!m_resultUid.empty())
            field("res_sopiuid", m_resultUid);
        int k = 0;
        // Remembers the number each interpretation was sent under, since the sound parts follow in
        // a second pass after the texts and must carry the same numbers.
        std::vector<std::pair<int, CReportInterpretation*>> numbered;
        for (auto& owned : m_interpretations) {
            CReportInterpretation& interpretation = *owned;
            if (interpretation.IsBlankAddendum())
                continue;
            numbered.emplace_back(k, &interpretation);
            const std::string p = "int" + std::to_string(k);
            if (!interpretation.m_sopInstanceUid.empty())
                field(p + "_sopiuid", interpretation.m_sopInstanceUid);
            if (!interpretation.IsApproved() || interpretation.m_amendmentInProgress)
                field(p + "_statid", interpretation.m_state);
            field(p + "_typeid", interpretation.m_kind);
            // Author, date and time go out together, and just when the author is marked unsent and
            // has a name.
            if ((m_unsentMask & kChangedAuthor) && !interpretation.m_authorName.empty()) {
                field(p + "_author", interpretation.m_authorName);
                field(p + "_recdate", interpretation.m_recordDate);
                field(p + "_rectime", interpretation.m_recordTime);
                field(p + "_override_recorded", "true");
            }
            field(p + "_normality", interpretation.m_normality);
            const std::string html = AppReports().ReportConvertText(
                interpretation.m_textRich, &interpretation.m_textPlain);
            interpretation.m_textChecksum
                = MakeTextChecksum(interpretation.m_textPlain, kChecksumLength);
            // With k = 1 the file names are "interpretation_1.htm" and "interpretation_1.txt"; the
            // report proper uses "observation.htm" and "observation.txt".
            const std::string base = interpretation.m_kind == "REPORT"
                ? std::string("observation.")
                : "interpretation_" + std::to_string(k) + ".";
            field(p + "_text_html", html, (base + "htm").c_str());
            field(p + "_text_checksum", interpretation.m_textChecksum);
            field(p + "_text", interpretation.m_textPlain, (base + "txt").c_str());
            interpretation.m_notePlain
                = AppReports().ReportRtfToPlainText(interpretation.m_noteRich);
            field(p + "_note", interpretation.m_notePlain, (p + "_note.txt").c_str());
            if (figures)
                field(p + "_figure", GetFigureText(interpretation.m_index));
            ++k;
        }
        for (const auto& [number, interpretation] : numbered) {
            std::string wave;
            // A sound needs both its interpretation's own unsent mark and a readable file; a
            // failed read skips that sound and the upload goes on.
            if (!(interpretation->m_unsentMask & kChangedDictation)
                || !ReadSoundFile(interpretation->m_index, wave))
                continue;
            // The bytes are moved, so the part below takes them from `sounds` and no longer from
            // `wave`.
            sounds.emplace_back(number, std::move(wave));
            if (!interpretation->m_dictationUid.empty())
                body += MakeFormPartHeader(s, ("int" + std::to_string(number) + "_dictuid").c_str(),
                            "text/plain", nullptr)
                    + interpretation->m_dictationUid;
            body += MakeFormPartHeader(s, ("int" + std::to_string(number) + "_sound").c_str(),
                        "audio/wav", ("report_" + std::to_string(number) + ".wav").c_str())
                + sounds.back().second;
        }
        body += MakeFormClosing(s);
    }
    // At least one byte is asked for, because malloc(0) may return null, which would look like a
    // failure. The body can hold binary sound, so `length` and not a NUL marks its end.
    auto* heap = static_cast<BYTE*>(std::malloc(body.size() ? body.size() : 1));
    if (!heap)
        return nullptr;
    std::memcpy(heap, body.data(), body.size());
    if (length)
        *length = static_cast<DWORD>(body.size());
    return heap;
}
