// A report read from the server's texts: the report itself, status answers, dictation entries,
// and a local text merged in.
#include "report/Report.h"

#include "app/AppDialogs.h"
#include "app/AppReports.h"
#include "app/ReportText.h"
#include "base/TextEncoding.h"
#include "data/DcvStudy.h"
#include "report/ReportShared.h"

#include <climits>
#include <cstdlib>
#include <cstring>

using namespace report_shared;

namespace
{

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Reads the decimal digits at `at`; false when there are none or they do not fit an int.
bool ReadIndex(const std::string& text, std::size_t& at, int& value)
{
    const std::size_t from = at;
    long long number = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        number = number * 10 + (text[at] - '0');
        // The test follows each digit, so `number` cannot overflow: 2147483647 passes, while
        // 2147483648 is refused at its last digit, with `value` left as it was.
        if (number > INT_MAX)
            return false;
        ++at;
    }
    value = static_cast<int>(number);
    return at > from;
}

// "int"/"ext" + digits + one separator: the sub-key after it; false when the key is not one.
bool SplitIndexedKey(const std::string& key, const char* head, int& index, std::string& subKey)
{
    // For "int12_text=" and the head "int" the digits end at 5, the character there is dropped
    // whatever it is, and the sub-key is "text=". A key that stops right after its digits is
    // refused.
    if (!StartsWith(key, head))
        return false;
    std::size_t at = std::strlen(head);
    if (!ReadIndex(key, at, index) || at >= key.size())
        return false;
    subKey = key.substr(at + 1);
    return true;
}

// The lines of a report text: white space and '#' lines skipped, the first token of each other
// line (up to a blank, tab, CR or LF).
class CReportLines
{
public:
    // Keeps a view, not a copy, so the caller's text must outlive the reader and the views it
    // hands out. Null reads as an empty text.
    explicit CReportLines(const char* text)
        : m_text(text ? text : "")
    {
    }
    bool Next(std::string& token)
    {
        std::string_view view;
        if (!Next(view))
            return false;
        token.assign(view);
        return true;
    }
    // The token as a view into the text: a long value (a dictation) is not copied.
    bool Next(std::string_view& token)
    {
        // One line a round: skip the leading white space, cut the token, drop the rest of the
        // line. "int0_text=a b" yields "int0_text=a", so a value has to carry its blanks and line
        // breaks encoded. At the end of the text `token` keeps its earlier contents.
        for (;;) {
            while (m_at < m_text.size() && IsSpace(m_text[m_at]))
                ++m_at;
            if (m_at >= m_text.size())
                return false;
            const std::size_t from = m_at;
            // The text ends in a NUL and holds none before it, so the library's scan finds
            // the token's end; a dictation token runs to a megabyte.
            m_at += std::strcspn(m_text.data() + m_at, " \t\r\n");
            const bool header = m_text[from] == '#';
            if (!header)
                token = m_text.substr(from, m_at - from);
            while (m_at < m_text.size() && m_text[m_at] != '\r' && m_text[m_at] != '\n')
                ++m_at;
            if (!header)
                return true;
        }
    }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    std::string_view m_text;
    std::size_t m_at = 0;
};

// key=value with the value decoded; false for a token without '='.
bool SplitToken(std::string_view token, std::string& key, std::string& value)
{
    // The split is at the first '=', which stays with the key: "int0_text=a=b" gives "int0_text="
    // and "a=b". With the '=' in the key, "text=" cannot match "text_html=".
    const std::size_t eq = token.find('=');
    if (eq == std::string::npos)
        return false;
    key = token.substr(0, eq + 1);
    value = UrlDecode(token.substr(eq + 1));
    return true;
}

} // namespace

// ---- Texts in ----

void CReport::LegacyFirst()
{
    // The first legacy line adds the interpretation that the unnumbered keys fill; later ones find
    // the flag set and return. The flag also makes BuildUploadForm and BuildMultipartUpload write
    // unnumbered keys.
    if (m_legacy)
        return;
    AddLegacyInterpretation();
    m_legacy = TRUE;
}

// Stores one value of interpretation `index`, which is made when the report has none; an unknown
// sub-key is ignored. "text=" fills the plain form and "text_html=" the rich one, in whichever
// order they come. CheckTextChecksums later decides whether the rich form stands.
void CReport::ApplyInterpretationKey(int index, const std::string& subKey, const std::string& value)
{
    CReportInterpretation* interpretation = GetInterpretation(index, TRUE);
    if (!interpretation)
        return;
    const auto is = [&](const char* name) { return StartsWith(subKey, name); };
    if (is("sopiuid="))
        interpretation->m_sopInstanceUid = value;
    else if (is("statid="))
        interpretation->m_state = value;
    else if (is("typeid="))
        interpretation->m_kind = value;
    else if (is("author="))
        SetAuthor(value, index);
    else if (is("collab_author="))
        SetCollabAuthor(value, index);
    else if (is("recdate="))
        interpretation->m_recordDate = value;
    else if (is("rectime="))
        interpretation->m_recordTime = value;
    else if (is("approver="))
        SetApprover(value, index);
    else if (is("normality="))
        SetNormality(value, index);
    else if (is("collab_approver="))
        SetCollabApprover(value, index);
    else if (is("appdate="))
        interpretation->m_approvalDate = value;
    else if (is("apptime="))
        interpretation->m_approvalTime = value;
    else if (is("text="))
        interpretation->m_textPlain = value;
    else if (is("text_html="))
        interpretation->m_textRich = AppReports().ReportHtmlToText(value);
    else if (is("text_checksum="))
        interpretation->m_textChecksum = value;
    else if (is("note="))
        interpretation->m_noteRich = value;
    else if (is("figure="))
        interpretation->m_figureText = value;
    else if (is("dictuid="))
        interpretation->m_dictationUid = value;
    else if (is("sound="))
        interpretation->m_soundText = value;
}

// The plain and the collab_ keys share one field, so the later line wins: "author=" is formatted
// by PersonDisplayName first, "collab_author=" is stored as it stands. The approver pair works the
// same way.
void CReport::ApplyExternalKey(int index, const std::string& subKey, const std::string& value)
{
    CExternalReport* external = GetExternalReport(index, TRUE);
    if (!external)
        return;
    const auto is = [&](const char* name) { return StartsWith(subKey, name); };
    if (is("author="))
        external->m_authorName = PersonDisplayName(value);
    else if (is("collab_author="))
        external->m_authorName = value;
    else if (is("recdate="))
        external->m_recordDate = value;
    else if (is("rectime="))
        external->m_recordTime = value;
    else if (is("approver="))
        external->m_approverName = PersonDisplayName(value);
    else if (is("normality="))
        external->m_normality = value;
    else if (is("collab_approver="))
        external->m_approverName = value;
    else if (is("appdate="))
        external->m_approvalDate = value;
    else if (is("apptime="))
        external->m_approvalTime = value;
    else if (is("text="))
        external->m_text = value;
}

// Applies one decoded line. Unnumbered keys are compared whole, then "int" and "ext" keys are
// split into index and sub-key; a key that fits none of these is ignored. `value` may be moved
// from, so the caller must not read it afterwards. `refused` is set to stop the caller's loop.
void CReport::ApplyReportLine(const std::string& key, std::string& value, BOOL saved, bool& refused)
{
    const auto is = [&](const char* name) { return key == name; };
    int index = 0;
    std::string subKey;
    if (is("study=")) {
        // The study is compared for a saved text alone. With no owner the own key is empty, so a
        // text that names a study brings up the question. An answer other than Yes refuses the
        // text.
        if (!saved)
            return;
        const std::string own = m_pOwner ? m_pOwner->GetStudyKey() : std::string();
        if (value != own
            && AppDialogs().MessageBoxOwned(nullptr,
                   "This report belongs to another study.\nLoad it anyway?", "Load report",
                   MB_YESNO | MB_ICONQUESTION)
                != IDYES)
            refused = true;
    } else if (is("state=")) {
        LegacyFirst();
        SetStatusFromText(value);
    } else if (is("status=")) {
        SetStatusFromText(value);
    } else if (is("rdate=")) {
        LegacyFirst();
        if (CReportInterpretation* first = GetInterpretation(0, TRUE))
            first->m_recordDate = value;
    } else if (is("rtime=")) {
        LegacyFirst();
        if (CReportInterpretation* first = GetInterpretation(0, TRUE))
            first->m_recordTime = value;
    } else if (is("author=")) {
        // An author line does not mark the report as legacy; it goes to interpretation 0 in either
        // form.
        SetAuthor(value, 0);
    } else if (is("collab_author=")) {
        SetCollabAuthor(value, 0);
    } else if (is("impr=")) {
        // Like the legacy text: no checksum travels with it, so the plain form must match or
        // the checksum test of a saved text would replace the impression by nothing.
        LegacyFirst();
        m_impressionRich = m_impressionPlain = value;
        m_impressionChecksum.clear();
    } else if (is("impression=")) {
        m_impressionPlain = value;
    } else if (is("impression_html=")) {
        m_impressionRich = AppReports().ReportHtmlToText(value);
    } else if (is("impression_checksum=")) {
        m_impressionChecksum = value;
    } else if (is("studyNote=")) {
        m_studyNoteRich = value;
    } else if (is("text=")) {
        LegacyFirst();
        if (CReportInterpretation* first = GetInterpretation(0, TRUE)) {
            first->m_textRich = first->m_textPlain = value;
            first->m_textChecksum.clear();
        }
    } else if (is("note=")) {
        LegacyFirst();
        if (CReportInterpretation* first = GetInterpretation(0, TRUE)) {
            first->m_noteRich = first->m_notePlain = value;
            first->m_noteChecksum.clear();
        }
    } else if (is("fig=")) {
        LegacyFirst();
        if (CReportInterpretation* first = GetInterpretation(0, TRUE))
            first->m_figureText = value;
    } else if (is("sound=")) {
        LegacyFirst();
        if (CReportInterpretation* first = GetInterpretation(0, TRUE))
            first->m_soundText = std::move(value);
    } else if (is("res_sopiuid=")) {
        m_resultUid = value;
    } else if (SplitIndexedKey(key, "int", index, subKey)) {
        // The dictation is the one long value: moved, not copied.
        if (StartsWith(subKey, "sound="))
            ChangeInterpretation(*this, index, [&](auto& i) { i.m_soundText = std::move(value); });
        else
            ApplyInterpretationKey(index, subKey, value);
    } else if (SplitIndexedKey(key, "ext", index, subKey)) {
        ApplyExternalKey(index, subKey, value);
    }
}

// Replaces the report's content by the text; `saved` marks a locally kept one. The old content is
// cleared before the first line is read, so a refusal (FALSE) does not bring it back;
// MergeLocalText parses into a temporary, which keeps its own report out of this. The follow-up
// steps run here for a server text, while the caller of a saved one does those it needs.
BOOL CReport::ParseServerReport(const char* text, BOOL saved)
{
    m_statusText.clear();
    m_impressionRich.clear();
    m_studyNoteRich.clear();
    RemoveAllExternalReports();
    RemoveAllInterpretations();
    bool refused = false;
    if (text) {
        CReportLines lines(text);
        std::string_view token;
        std::string key;
        std::string value;
        // `pending` means that `token` holds a line not yet handled. It is cleared at the top of
        // each round, so a path that wants to go on has to fetch the next line, or the loop ends.
        bool pending = lines.Next(token);
        while (pending && !refused) {
            pending = false;
            if (!SplitToken(token, key, value)) {
                pending = lines.Next(token);
                continue;
            }
            int n = 0;
            // 5 is the length of "sound", where the number starts. A dictation can come as two
            // lines, "sound2_sopiuid=U" and "sound2=data". The uid is looked up at once among the
            // interpretations read so far, so their "dictuid=" lines must come earlier in the
            // text.
            std::size_t at = 5;
            if (StartsWith(key, "sound") && ReadIndex(key, at, n)
                && key.compare(at, std::string::npos, "_sopiuid=") == 0) {
                const int found = FindInterpretationByDictationUid(value);
                if (found >= 0 && lines.Next(token)) {
                    // The pair's second line belongs to this dictation or to none.
                    std::string nextKey;
                    std::string nextValue;
                    int m = 0;
                    std::size_t mAt = 5;
                    if (SplitToken(token, nextKey, nextValue) && StartsWith(nextKey, "sound")
                        && ReadIndex(nextKey, mAt, m) && m == n
                        && nextKey.compare(mAt, std::string::npos, "=") == 0)
                        ChangeInterpretation(
                            *this, found, [&](auto& i) { i.m_soundText = std::move(nextValue); });
                    pending = lines.Next(token);
                    continue;
                }
                // For an unknown uid the second line goes back to the loop, where a key such as
                // "sound2=" fits no name and is ignored. For a known uid this point is reached
                // when the text has ended.
                if (found < 0)
                    pending = lines.Next(token);
                continue;
            }
            ApplyReportLine(key, value, saved, refused);
            if (!refused)
                pending = lines.Next(token);
        }
        if (!saved && !refused) {
            NormalizeInterpretations();
            CheckTextChecksums();
            RaiseStatusFromInterpretations();
            RefreshPanels();
            UpdateInterpretationStateIndexes();
            SelectEditableInterpretation(FALSE);
        }
    }
    if (refused)
        return FALSE;
    if (m_statusText.empty() && saved && !m_interpretations.empty()) {
        // A saved template of a final report carries no status: its texts stay.
        SetStatusCode(0);
    } else if (m_statusText.empty()) {
        // No status was read, as with a null or empty text: the interpretations that came in are
        // dropped, and the report starts over with one newly added and selected.
        RemoveAllExternalReports();
        RemoveAllInterpretations();
        AddLegacyInterpretation();
        SetStatusCode(0);
        SetCurrentInterpretation(0, TRUE);
    }
    return TRUE;
}

// Lays an '&'-joined text, such as BuildSimpleUploadForm makes, over the report. Unlike
// ParseServerReport it keeps the interpretations, and of the numbered keys it takes those of
// interpretation 0. What precedes the first '&' is skipped, so the first item needs one too. The
// result is TRUE even when no item was found.
BOOL CReport::ParseStatusAnswer(const std::string& text)
{
    m_statusText.clear();
    m_impressionRich.clear();
    m_studyNoteRich.clear();
    std::size_t from = text.find('&');
    while (from != std::string::npos) {
        const std::size_t start = from + 1;
        // `from` moves on before the item is looked at, so the `continue` below cannot repeat an
        // item. At the last item it is npos and the substring runs to the end.
        from = text.find('&', start);
        std::string key;
        std::string value;
        if (!SplitToken(
                text.substr(start, from == std::string::npos ? from : from - start), key, value))
            continue;
        int index = 0;
        std::string subKey;
        if (key == "status=") {
            SetStatusFromTextAtLeast(value);
        } else if (key == "impression=") {
            m_impressionPlain = value;
        } else if (key == "impression_html=") {
            m_impressionRich = AppReports().ReportHtmlToText(value);
        } else if (key == "impression_checksum=") {
            m_impressionChecksum = value;
        } else if (SplitIndexedKey(key, "int", index, subKey) && index == 0) {
            if (subKey == "statid=") {
                // A template never approves.
                if (value != "APPROVED")
                    RaiseInterpretationState(value, 0);
            } else if (subKey == "normality=" || subKey == "text=" || subKey == "text_html="
                || subKey == "text_checksum=" || subKey == "note=") {
                ApplyInterpretationKey(0, subKey, value);
            }
        }
    }
    CheckTextChecksums();
    NormalizeInterpretations();
    RaiseStatusFromInterpretations();
    RefreshPanels();
    UpdateInterpretationStateIndexes();
    // Text, impression, note and state are marked changed together, even when the text brought no
    // item for some of them.
    const int bits = kChangedText | kChangedImpression | kChangedNote | kChangedState;
    SetChanged(bits, bits);
    return TRUE;
}

// "int0_sopiuid=1.2" counts. "int0=sopiuid=1.2" splits into the key "int0=" with an empty sub-key
// and does not. The same uid on two lines counts twice.
int CReport::CountAnswerUids(const std::string& answer)
{
    // Keys are split from their values as the answer's reader splits them, so that both agree
    // on an odd separator such as "int0=sopiuid=".
    CReportLines lines(answer.c_str());
    std::string token;
    std::string key;
    std::string value;
    int count = 0;
    while (lines.Next(token)) {
        int index = 0;
        std::string subKey;
        if (SplitToken(token, key, value) && SplitIndexedKey(key, "int", index, subKey)
            && subKey == "sopiuid=")
            ++count;
    }
    return count;
}

// Takes over the keys in kTaken and skips the rest, so the texts, notes, sounds, states and kinds
// that the report holds stay as they are. TRUE means that at least one "sopiuid=" line was found.
BOOL CReport::ParseDictationEntry(const std::string& answer, int)
{
    CReportLines lines(answer.c_str());
    std::string token;
    std::string key;
    std::string value;
    BOOL any = FALSE;
    static const char* const kTaken[] = { "sopiuid=", "author=", "recdate=", "rectime=",
        "approver=", "normality=", "appdate=", "apptime=", "dictuid=" };
    while (lines.Next(token)) {
        int index = 0;
        std::string subKey;
        if (!SplitToken(token, key, value) || !SplitIndexedKey(key, "int", index, subKey))
            continue;
        for (const char* taken : kTaken)
            if (subKey == taken) {
                ApplyInterpretationKey(index, subKey, value);
                if (subKey == "sopiuid=")
                    any = TRUE;
            }
    }
    return any;
}

// The checksum tells whether the plain text is the one the rich text belongs to. If not, the plain
// text replaces the rich one, so a text changed without its HTML does not keep a stale rich form.
// The line form brings its rich text under "text=" without a checksum, and this copy is what moves
// it into the rich field. The length must be the one the checksum was written with.
void CReport::CheckTextChecksums()
{
    if (MakeTextChecksum(m_impressionPlain, kChecksumLength) != m_impressionChecksum)
        m_impressionRich = m_impressionPlain;
    for (auto& interpretation : m_interpretations)
        if (MakeTextChecksum(interpretation->m_textPlain, kChecksumLength)
            != interpretation->m_textChecksum)
            interpretation->m_textRich = interpretation->m_textPlain;
}

// Lays a locally saved text over this report. Nothing here is changed until the study and result
// checks on the temporary have passed, so FALSE leaves the report as it was. After that each saved
// interpretation is matched to one here or appended, and its fields are copied.
BOOL CReport::MergeLocalText(const std::string& text)
{
    std::unique_ptr<CReport, void (*)(CReport*)> temporary(
        CreateTemporary(*this), [](CReport* report) { report->Release(); });
    if (!temporary->ParseServerReport(text.c_str(), TRUE))
        return FALSE;
    // ParseServerReport leaves this step out for a saved text; without it the rich texts copied
    // below could be empty.
    temporary->CheckTextChecksums();
    // A template's single interpretation names no kind: it is the report proper.
    if (CReportInterpretation* first = temporary->GetInterpretation(0))
        if (first->m_kind.empty())
            first->m_kind = "REPORT";
    // A text without a result uid takes this report's uid and so passes the test below. `unstored`
    // has to be noted first, because the uid no longer tells the two cases apart afterwards.
    const bool unstored = temporary->m_resultUid.empty();
    if (unstored)
        temporary->m_resultUid = m_resultUid;
    if (temporary->m_resultUid != m_resultUid) {
        AppDialogs().MessageBoxOwned(nullptr, "The locally saved report is obsolete", "", MB_OK);
        return FALSE;
    }
    // Figures are rebuilt from the figure texts below: the texts must hold them all first.
    for (auto& interpretation : m_interpretations)
        interpretation->m_figureText = GetFigureText(interpretation->m_index);
    for (auto& owned : temporary->m_interpretations) {
        CReportInterpretation& d = *owned;
        CReportInterpretation* h = nullptr;
        // `d` is the saved interpretation, `h` the one here that receives it. The report proper
        // goes to index 0, one with a uid to its match, one with neither to a new amendment.
        if (d.m_kind == "REPORT") {
            h = GetInterpretation(0, TRUE);
            // A text that names no result does not overwrite an approved report but becomes an
            // amendment. The impression is held by the report, not the interpretation, so it is
            // folded into the text: "A" and "B" become "Observation:", "A", a blank line,
            // "Impression:" and "B".
            if (h && unstored && h->IsApproved()) {
                auto added = std::make_unique<CReportInterpretation>(GetInterpretationCount());
                added->m_kind = "AMENDMENT";
                m_interpretations.push_back(std::move(added));
                h = m_interpretations.back().get();
                d.m_kind = "AMENDMENT";
                d.m_textRich = "Observation:\r\n" + d.m_textRich + "\r\n\r\nImpression:\r\n"
                    + temporary->m_impressionRich;
            }
        } else if (!d.m_sopInstanceUid.empty()) {
            h = FindOrAddInterpretationByUid(d.m_sopInstanceUid);
            if (h->m_state == "APPROVED")
                continue;
        } else {
            auto added = std::make_unique<CReportInterpretation>(GetInterpretationCount());
            added->m_kind = "AMENDMENT";
            m_interpretations.push_back(std::move(added));
            h = m_interpretations.back().get();
        }
        if (!h)
            continue;
        // Impression and study note are taken along with the report proper alone; in the amendment
        // case above they stay as they are here. The status can rise but not fall: with 50 here
        // and 20 saved it remains 50.
        if (h->m_kind == "REPORT") {
            if (temporary->m_statusCode > m_statusCode)
                SetStatusCode(temporary->m_statusCode);
            m_impressionRich = temporary->m_impressionRich;
            m_studyNoteRich = temporary->m_studyNoteRich;
        }
        // Kind and uid are left out of the copy: they say which interpretation `h` is, and that
        // was settled above.
        h->m_state = d.m_state;
        h->m_recordDate = d.m_recordDate;
        h->m_recordTime = d.m_recordTime;
        h->m_authorName = d.m_authorName;
        h->m_author = d.m_author;
        h->m_approvalDate = d.m_approvalDate;
        h->m_approvalTime = d.m_approvalTime;
        h->m_approverName = d.m_approverName;
        h->m_normality = d.m_normality;
        h->m_textRich = d.m_textRich;
        // The saved note comes along, else it would be lost with the temporary.
        h->m_noteRich = d.m_noteRich;
        h->m_figureText = d.m_figureText;
        h->m_soundText = d.m_soundText;
        h->m_dictationUid = d.m_dictationUid;
        h->m_soundPosition = d.m_soundPosition;
        h->m_soundLength = d.m_soundLength;
        h->m_stateIndex = std::max(h->m_stateIndex, d.m_stateIndex);
        h->m_amendmentInProgress = d.m_amendmentInProgress;
        h->m_unsentMask = h->m_unsavedMask = kChangedAll;
    }
    // The rebuild works from the figure texts: the saved ones for the interpretations merged
    // above, and those written before the loop for the rest.
    RemoveAllFigures();
    CreateFiguresFromText();
    m_unsentMask = kChangedAll;
    m_unsavedMask = kChangedAll;
    NotifyMaskChange();
    return TRUE;
}
