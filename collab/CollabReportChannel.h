// The report channel (kind 18): the report cards of the members kept alike: which report and
// transcription cards show and where, the texts typed in the editor's sections, the status,
// normality and approval marks, the figures, the lock, the stored data, the change marks and
// the dictation positions. It is also the report card's card channel.
#pragma once

#include "collab/CollabCardPanelChannel.h"

#include <string>

class CReport;

class CCollabReportChannel : public CCollabCardPanelChannel
{
public:
    explicit CCollabReportChannel(CCollabSession* session);

    // The report's study key as a string token (empty without one).
    static std::string MakeReportRef(const CReport* report);
    // The codes of the set marks, each a string token, all as one string token.
    static std::string FormatChangeMarks(int bits);
    // Whether data of the report may go out: recording, no active report, or this member
    // holds the active report's lock.
    bool IsEditable() const;

    // The report (transcription) card as it stands: its frame shown, its Audio bar shown, the
    // report docked in a main frame.
    void SendShow();
    void SendTranscribeShow();
    void SendLockedState(CReport* report);
    void SendReportData(CReport* report);
    // The edits go with the editor's field name and first visible line.
    void SendReportNote(const std::string& text, const std::string& field, int firstLine);
    void SendImpression(const std::string& text, const std::string& field, int firstLine);
    void SendText(
        const std::string& text, int interpretation, const std::string& field, int firstLine);
    void SendInterpNote(
        const std::string& text, int interpretation, const std::string& field, int firstLine);
    void SendEditScrollPos(const std::string& field, int firstLine);
    void SendStatus(const std::string& status);
    void SendInterpNormal(int interpretation, const std::string& normality);
    void SendStatusInterp(int interpretation, const std::string& status);
    void SendInterpApproved(const std::string& approval);
    void SendFigures(int interpretation, const std::string& figures);
    void SendSentChangedStatus(CReport* report);
    void SendSavedChangedStatus(CReport* report);
    // One interpretation (index) or all (-1).
    void SendAudioPosition(CReport* report, int interpretation = -1);
    void SendUpdateData(const std::string& text);
    void SendInterpretNum(CReport* report);
    // Report data a worker read: handed to the user-interface thread first.
    void PostReportData(CReport* report, const std::string& text);
    void SendAllReports();

    void SendState() override;
    void OnReceive(const BYTE* payload, std::size_t length, int sender) override;
    // Whether the arguments of a report message read whole; false for another name.
    static bool CheckReportMessage(const std::string& name, const char* cursor);

private:
    using CCollabChannel::SendText;
    void SendShowFlags(BOOL visible, BOOL audioBar, BOOL docked);
    void SendEdit(const std::string& message, const std::string& field, int firstLine);
    void SendIfConnectedEditable(const std::string& message);
};
