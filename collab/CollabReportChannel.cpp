/*
 * Shares the report card: its visibility, lock state, edits, change marks, figures and audio
 * positions, each as a named message of text tokens. Messages about a given report carry the key
 * of its study, while edits refer to the report shown in the panel. Lock state, report data,
 * change marks and interpretation lists pass a test of the shown report's lock before they go out,
 * but plain edits do not. An edit is batched with the scroll position of its field. Incoming
 * messages are checked against the same field layouts that the senders write and are counted, so a
 * sender and CheckReportMessage() must change together.
 */
#include "collab/CollabReportChannel.h"

#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppReports.h"
#include "base/StateText.h"
#include "collab/CollabManager.h"
#include "collab/CollabSession.h"
#include "collab/CollabViewerChannel.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/CardFrame.h"
#include "frames/ReportFrame.h"
#include "report/Report.h"
#include "report/ReportPanel.h"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>
#include <memory>

CCollabReportChannel::CCollabReportChannel(CCollabSession* session)
    : CCollabCardPanelChannel(
        session, CollabKind::kReport, []() -> CCardPanel* { return AppCards().m_pReportPanel; })
{
}

// A missing report or owner still yields a token, with an empty key, so the number of fields in
// the message stays the same.
std::string CCollabReportChannel::MakeReportRef(const CReport* report)
{
    std::string text;
    const CDcvStudy* study = report ? report->GetOwner() : nullptr;
    AppendStringToken(text, study ? study->GetStudyKey() : std::string());
    return text;
}

// Turns a bit set into codes, bit 0 being "txt" and bit 5 "sts". For bits 5, that is 1 + 4, the
// codes are "txt" and "note". The code list is itself wrapped as one string token, so a set of 0
// still sends a field. The table must agree with the one in CheckReportMessage().
std::string CCollabReportChannel::FormatChangeMarks(int bits)
{
    static const char* const kCodes[] = { "txt", "imp", "note", "img", "snd", "sts" };
    std::string codes;
    for (int i = 0; i < 6; ++i)
        if (bits & (1 << i))
            AppendStringToken(codes, kCodes[i]);
    std::string text;
    AppendStringToken(text, codes);
    return text;
}

// True while recording and when no report is shown; otherwise the lock state must be exactly
// "locked". The report in the panel decides, even if the message is about another one.
bool CCollabReportChannel::IsEditable() const
{
    if (GetSession()->IsRecording())
        return true;
    CReport* active = AppCards().m_pReportPanel ? AppCards().m_pReportPanel->GetReport() : nullptr;
    return !active || active->GetLockState() == "locked";
}

void CCollabReportChannel::SendIfConnectedEditable(const std::string& message)
{
    if (IsEditable())
        SendTextIfConnected(message);
}

void CCollabReportChannel::SendShowFlags(BOOL visible, BOOL audioBar, BOOL docked)
{
    std::string text = MakeStringToken("reportpanelshow");
    AppendBoolToken(text, visible);
    AppendBoolToken(text, audioBar);
    AppendBoolToken(text, docked);
    // The base class is named because this class's own SendText(), with its four parameters, hides
    // the base version.
    CCollabChannel::SendText(text);
}

namespace
{

// Gives null for a missing card as well as for a card whose frame is of another type, so callers
// need a single test.
CReportFrame* ReportFrameOf(CCardPanel* card)
{
    return card ? dynamic_cast<CReportFrame*>(card->GetFrame()) : nullptr;
}

} // namespace

// Without a report frame the message still goes out, with the first two flags false. The docked
// flag does not depend on the frame.
void CCollabReportChannel::SendShow()
{
    CReportFrame* frame = ReportFrameOf(AppCards().m_pReportPanel);
    SendShowFlags(frame && frame->isVisible(), frame && frame->m_audioBarShown,
        AppReports().IsReportDocked());
}

void CCollabReportChannel::SendTranscribeShow()
{
    // The same message: the transcription card is never docked.
    CReportFrame* frame = ReportFrameOf(AppCards().m_pTranscribePanel);
    SendShowFlags(frame && frame->isVisible(), frame && frame->m_audioBarShown, FALSE);
}

void CCollabReportChannel::SendLockedState(CReport* report)
{
    if (!report)
        return;
    // The state as the server gave it ("failed " keeps the name after it), then the owner.
    std::string text = MakeStringToken("reportpanellockedstate") + MakeReportRef(report);
    AppendStringToken(text, report->GetLockState());
    AppendStringToken(text, report->GetLockId());
    AppendULongToken(text, report->GetLockAge());
    SendIfConnectedEditable(text);
}

// The editable test stands at the top so that the upload form is not built for nothing; the text
// can then be sent without asking again.
void CCollabReportChannel::SendReportData(CReport* report)
{
    if (!report || !IsEditable())
        return;
    std::string text = MakeStringToken("reportpanelreportdata") + MakeReportRef(report);
    AppendStringToken(text,
        report->BuildUploadForm(GetSession()->IsRecording() ? TRUE : FALSE, 0, nullptr, nullptr));
    SendTextIfConnected(text);
}

// The edit comes first and the scroll position of the same field second, in one batch, so the
// position refers to the text after the edit. Nothing is sent without a report panel.
void CCollabReportChannel::SendEdit(
    const std::string& message, const std::string& field, int firstLine)
{
    if (!AppCards().m_pReportPanel)
        return;
    CCollabSession* session = GetSession();
    session->BeginBatch();
    CCollabChannel::SendText(message);
    SendEditScrollPos(field, firstLine);
    session->EndBatch(nullptr, false);
}

void CCollabReportChannel::SendReportNote(
    const std::string& text, const std::string& field, int firstLine)
{
    std::string message = MakeStringToken("reportpanelreportnote");
    AppendStringToken(message, text);
    SendEdit(message, field, firstLine);
}

void CCollabReportChannel::SendImpression(
    const std::string& text, const std::string& field, int firstLine)
{
    std::string message = MakeStringToken("reportpanelimpression");
    AppendStringToken(message, text);
    SendEdit(message, field, firstLine);
}

// Interpretation 0 is sent without a lookup. Any other number must exist in the report shown, or
// the edit is dropped.
void CCollabReportChannel::SendText(
    const std::string& text, int interpretation, const std::string& field, int firstLine)
{
    CReport* report = AppCards().m_pReportPanel ? AppCards().m_pReportPanel->GetReport() : nullptr;
    if (interpretation != 0 && (!report || !report->FindInterpretation(interpretation)))
        return;
    std::string message = MakeStringToken("reportpaneltext");
    AppendStringToken(message, text);
    AppendIntToken(message, interpretation);
    SendEdit(message, field, firstLine);
}

// Here the interpretation is looked up in every case, so 0 has no exception as it has in
// SendText().
void CCollabReportChannel::SendInterpNote(
    const std::string& text, int interpretation, const std::string& field, int firstLine)
{
    CReport* report = AppCards().m_pReportPanel ? AppCards().m_pReportPanel->GetReport() : nullptr;
    if (!report || !report->FindInterpretation(interpretation))
        return;
    std::string message = MakeStringToken("reportpanelinterpnote");
    AppendStringToken(message, text);
    AppendIntToken(message, interpretation);
    SendEdit(message, field, firstLine);
}

void CCollabReportChannel::SendEditScrollPos(const std::string& field, int firstLine)
{
    std::string text = MakeStringToken("reportpaneleditscrollpos");
    AppendStringToken(text, field);
    AppendIntToken(text, firstLine);
    CCollabChannel::SendText(text);
}

void CCollabReportChannel::SendStatus(const std::string& status)
{
    std::string text = MakeStringToken("reportpanelstatus");
    AppendStringToken(text, status);
    CCollabChannel::SendText(text);
}

void CCollabReportChannel::SendInterpNormal(int interpretation, const std::string& normality)
{
    std::string text = MakeStringToken("reportpanelinterpnormal");
    AppendIntToken(text, interpretation);
    AppendStringToken(text, normality);
    CCollabChannel::SendText(text);
}

void CCollabReportChannel::SendStatusInterp(int interpretation, const std::string& status)
{
    std::string text = MakeStringToken("reportpanelstatusinterp");
    AppendIntToken(text, interpretation);
    AppendStringToken(text, status);
    CCollabChannel::SendText(text);
}

void CCollabReportChannel::SendInterpApproved(const std::string& approval)
{
    std::string text = MakeStringToken("reportpanelinterpapproved");
    AppendStringToken(text, approval);
    CCollabChannel::SendText(text);
}

// The batch also carries the active image or thumbnail, sent by the viewer channel after the
// figures.
void CCollabReportChannel::SendFigures(int interpretation, const std::string& figures)
{
    CCollabSession* session = GetSession();
    session->BeginBatch();
    std::string text = MakeStringToken("reportpanelfigures");
    AppendIntToken(text, interpretation);
    AppendStringToken(text, figures);
    CCollabChannel::SendText(text);
    session->GetManager()->GetViewerChannel()->SendActiveImageOrThumbnail();
    session->EndBatch(nullptr, false);
}

void CCollabReportChannel::SendSentChangedStatus(CReport* report)
{
    if (report)
        SendIfConnectedEditable(MakeStringToken("reportpanelsentchangedstatus")
            + MakeReportRef(report) + FormatChangeMarks(report->GetUnsentChanged()));
}

void CCollabReportChannel::SendSavedChangedStatus(CReport* report)
{
    if (report)
        SendIfConnectedEditable(MakeStringToken("reportpanelsavedchangedstatus")
            + MakeReportRef(report) + FormatChangeMarks(report->GetUnsavedChanged()));
}

// A negative interpretation takes every one of the report, any other only the one with that index.
// Each adds its index and its position, so index 2 at position 1500 adds the tokens 2 and 1500.
// With no match the message holds the report key alone, which the receiving check accepts.
void CCollabReportChannel::SendAudioPosition(CReport* report, int interpretation)
{
    if (!report)
        return;
    std::string text = MakeStringToken("reportpanelaudioposition") + MakeReportRef(report);
    for (int i = 0; i < report->GetInterpretationCount(); ++i) {
        const CReportInterpretation* each = report->InterpretationAt(i);
        if (!each || (interpretation >= 0 && each->m_index != interpretation))
            continue;
        AppendIntToken(text, each->m_index);
        AppendIntToken(text, each->m_soundPosition);
    }
    CCollabChannel::SendText(text);
}

// The text must already hold the report key and the data as two string tokens, as PostReportData()
// builds it.
void CCollabReportChannel::SendUpdateData(const std::string& text)
{
    SendIfConnectedEditable(MakeStringToken("reportpanelupdatedata") + text);
}

// Sends the index of each interpretation in the report's own order. Empty slots are skipped and
// leave no gap in the list.
void CCollabReportChannel::SendInterpretNum(CReport* report)
{
    if (!report)
        return;
    std::string text = MakeStringToken("reportpanelinterpretnum") + MakeReportRef(report);
    for (int i = 0; i < report->GetInterpretationCount(); ++i)
        if (const CReportInterpretation* each = report->InterpretationAt(i))
            AppendIntToken(text, each->m_index);
    SendIfConnectedEditable(text);
}

void CCollabReportChannel::PostReportData(CReport* report, const std::string& text)
{
    // The report is read here, on the calling thread; the queued call carries only the finished
    // text, so the report need not outlive this method.
    std::string data = MakeReportRef(report);
    AppendStringToken(data, text);
    // The worker's text goes to the user-interface thread, which sends it while this channel's
    // session still runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, data = std::move(data)] {
            // The channel may be gone when the queued call runs. Its address is therefore only
            // compared with the manager's present report channel, and no member is used unless
            // they match.
            CCollabManager* manager = GetCollabManager();
            if (manager && manager->GetReportChannel() == this)
                SendUpdateData(data);
        },
        Qt::QueuedConnection);
}

// Sends the state of every study that has a report as one batch. Within a report the data goes
// ahead of the change marks and the audio positions. The lock state is included only while
// recording.
void CCollabReportChannel::SendAllReports()
{
    if (!AppDocument().m_pStudyDoc)
        return;
    const bool recording = GetSession()->IsRecording();
    CCollabSession* session = GetSession();
    session->BeginBatch();
    for (CDcvStudy* study : AppDocument().m_pStudyDoc->GetStudies()) {
        CReport* report = study->GetReport();
        if (!report)
            continue;
        if (recording)
            SendLockedState(report);
        SendReportData(report);
        SendSentChangedStatus(report);
        SendSavedChangedStatus(report);
        SendAudioPosition(report);
    }
    session->EndBatch(nullptr, false);
}

void CCollabReportChannel::SendState()
{
    CCardFrame* card = GetCard();
    if (!card)
        return;
    SendShow();
    SendPos();
    SendSize();
}

namespace
{

// Steps the caller's cursor over the given number of integers and drops their values; only the
// form matters. On failure the cursor stays wherever the parser left it.
bool ReadInts(const char*& cursor, int count)
{
    for (int i = 0; i < count; ++i) {
        int value = 0;
        if (!ParseIntToken(cursor, value))
            return false;
    }
    return true;
}

bool ReadStrings(const char*& cursor, int count)
{
    std::string value;
    for (int i = 0; i < count; ++i)
        if (!ParseStringToken(cursor, value))
            return false;
    return true;
}

// Integer tokens to the end of the text.
bool ReadIntsToEnd(const char*& cursor, int multiple)
{
    // Counts the tokens so that incomplete groups show up: three integers with a multiple of 2
    // leave a remainder of 1 and fail. An empty rest counts as 0 and passes.
    int read = 0;
    while (*cursor) {
        int value = 0;
        if (!ParseIntToken(cursor, value))
            return false;
        ++read;
    }
    return read % multiple == 0;
}

} // namespace

// Tells whether the fields after the name have the form its sender writes. The cursor is a copy,
// so the caller's text can be checked again from its start. A name not listed here gives false,
// which lets OnReceive() try the card messages.
bool CCollabReportChannel::CheckReportMessage(const std::string& name, const char* cursor)
{
    if (name == "reportpanelshow") {
        BOOL flag = FALSE;
        return ParseBoolToken(cursor, flag) && ParseBoolToken(cursor, flag)
            && ParseBoolToken(cursor, flag);
    }
    if (name == "reportpanellockedstate") {
        ULONG flag = 0;
        // The three strings are the report key, the lock state and the lock id; the number is the
        // age of the lock.
        return ReadStrings(cursor, 3) && ParseUIntToken(cursor, flag);
    }
    if (name == "reportpanelreportdata" || name == "reportpanelupdatedata")
        return ReadStrings(cursor, 2);
    if (name == "reportpanelreportnote" || name == "reportpanelimpression"
        || name == "reportpanelstatus" || name == "reportpanelinterpapproved")
        return ReadStrings(cursor, 1);
    if (name == "reportpaneltext" || name == "reportpanelinterpnote"
        || name == "reportpaneleditscrollpos")
        return ReadStrings(cursor, 1) && ReadInts(cursor, 1);
    if (name == "reportpanelinterpnormal" || name == "reportpanelstatusinterp"
        || name == "reportpanelfigures")
        return ReadInts(cursor, 1) && ReadStrings(cursor, 1);
    if (name == "reportpanelsentchangedstatus" || name == "reportpanelsavedchangedstatus") {
        std::string codes;
        // The first string is the report key. The second is the wrapped code list of
        // FormatChangeMarks(), which the loop below unpacks as tokens of its own; an empty list is
        // valid.
        if (!ReadStrings(cursor, 1) || !ParseStringToken(cursor, codes))
            return false;
        static const char* const kCodes[] = { "txt", "imp", "note", "img", "snd", "sts" };
        const char* inner = codes.c_str();
        std::string code;
        while (*inner)
            if (!ParseStringToken(inner, code)
                || std::find(std::begin(kCodes), std::end(kCodes), code) == std::end(kCodes))
                return false;
        return true;
    }
    // Positions come in pairs of index and position, hence the multiple of 2; the interpretation
    // list below has single indexes.
    if (name == "reportpanelaudioposition")
        return ReadStrings(cursor, 1) && ReadIntsToEnd(cursor, 2);
    if (name == "reportpanelinterpretnum")
        return ReadStrings(cursor, 1) && ReadIntsToEnd(cursor, 1);
    return false;
}

void CCollabReportChannel::OnReceive(const BYTE* payload, std::size_t length, int)
{
    std::string rest;
    const bool read = ReadMessage(payload, length, m_lastName, rest);
    // A message that cannot be read counts as failed without either check. The card check is
    // reached only when the report check says no, since this channel also carries the plain card
    // messages such as position and size.
    Count(read
        && (CheckReportMessage(m_lastName, rest.c_str())
            || CheckCardMessage(m_lastName, rest.c_str())));
}
