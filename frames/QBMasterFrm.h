// The frame of the first monitor: the main frame plus the loading progress in its status bar and
// the receiving end of the notices through which the loading workers reach the GUI thread.
#pragma once

#include <vector>

#include "frames/QBMainFrm.h"

#include <memory>

class CGridPageSet;
class CQBSplitterWnd;
class CThumbContainer;
class QProgressBar;
class CCompressionInfo;
class CDcvImage;
struct CFailedObjectNotice;
struct CPixelNotice;

// The later steps of a loaded study, each in a turn of its own: the views refreshed, then
// the layout.
constexpr UINT kStudyLayoutMessage = 0xA041;
constexpr UINT kStudyRefreshMessage = 0xA042;

class CQBMasterFrm : public CQBMainFrm
{
public:
    CQBMasterFrm();
    ~CQBMasterFrm() override; // empties its cells before the page and its windows go

    // Also makes this frame the receiver of the image notices.
    BOOL Create(BOOL hide) override;

    // Column 0 of the splitter (the thumbnail pane) takes the width (negative: 0), snapped to
    // whole thumbnail columns by the thumbnail panel, when there is one, with adjust set.
    void SetSplitterPosition(int width, BOOL adjust);
    CQBSplitterWnd* GetSplitter() const { return m_pSplitter; }
    CThumbContainer* GetThumbContainer() const { return m_pThumbContainer; }
    // Also keeps the thumbnail pane's width and the thumbnail strip's layout.
    BOOL SavePlacement() override;
    // Over the thumbnail strip, the panel of the strip there; else the client's.
    CQBPanel* HitTest(POINT screen) const override;

    void BeginLoadProgress();
    void StepLoadProgress(int count);
    void EndLoadProgress();
    void CancelLoadProgress();

    BOOL IsProgressShown() const override { return m_pProgress != nullptr; }
    int GetPendingCount() const { return m_pending; }
    int GetProgressRange() const { return m_range; }
    int GetProgressPosition() const { return m_position; }
    // "Loaded %d %%" of the position in the range, rounded to the nearest percent.
    static std::string FormatProgressText(int position, int range);
    // How often the study-loaded step ran to its end, the layout applied (the last item
    // finished after the end was asked).
    int GetStudyLoadedCount() const { return m_studyLoaded; }

    // Around the open of a study file: the progress is shown before the document reads the
    // file and ends after it (cancelled when the open failed); the document's reader steps it
    // in between.
    void BeginStudyOpen();
    void EndStudyOpen(BOOL opened);

protected:
    LRESULT OnPrivateMessage(CPrivateMessage& message) override;
    // The splitter with the thumbnail pane left of the client view.
    BOOL OnCreateClient(CQBClient* client) override;

private:
    void ShowProgressText();
    void AdvanceProgress(int step);
    void FinishItem();
    void ApplyRecord(CCompressionInfo* record, int step, BOOL finished);
    void BindPixels(CPixelNotice* notice, BOOL thumbnail);
    // Files an object that could not be loaded and shows it where its series is shown.
    void FileFailedObject(const CFailedObjectNotice& notice);
    void ShowFailedImages(const std::vector<CDcvImage*>& images);
    void CloseProgress();
    void EndProgressNow();
    void StudyLoaded();
    void RefreshLoadedStudy(WORD generation);
    void ApplyStudyLayout(WORD generation);

    int m_pending = 0;
    int m_range = 0;
    int m_position = 0;
    int m_lastShown = 0;
    BOOL m_endRequested = FALSE;
    int m_studyLoaded = 0;
    BOOL m_opening = FALSE; // between BeginStudyOpen and EndStudyOpen
    QProgressBar* m_pProgress = nullptr;
    CQBSplitterWnd* m_pSplitter = nullptr; // a child of the frame
    CThumbContainer* m_pThumbContainer = nullptr; // a pane of the splitter
    // The displayed page set when this frame made it (none existed yet).
    std::unique_ptr<CGridPageSet> m_pOwnedPageSet;
};

// The frame of a further monitor.
class CQBSlaveFrm : public CQBMainFrm
{
public:
    explicit CQBSlaveFrm(int monitorIndex);
    ~CQBSlaveFrm() override; // empties its cells before the page and its windows go
};
