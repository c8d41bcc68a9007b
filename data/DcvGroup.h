// One series group of a study: an ordered list of images shown as one series.
// The study owns its groups and deletes them directly; a group holds one reference on
// each of its images.
#pragma once

#include "platform/WinTypes.h"

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CDcvImage;
struct CDcvImageTexts;
class CDcvStudy;
struct CImageRecord;
class CImagePanel;

// One place that shows the group: its owner (a panel or cell) and the image panel.
struct CGroupView {
    void* owner = nullptr;
    CImagePanel* panel = nullptr;
};

class CDcvGroup
{
public:
    CDcvGroup();
    ~CDcvGroup(); // releases the images and waits until they and the views are gone
    CDcvGroup(const CDcvGroup&) = delete;
    CDcvGroup& operator=(const CDcvGroup&) = delete;

    BOOL Init(CDcvStudy* study, const std::string& seriesUid, const std::string& seriesDateTime,
        const std::string& contentDateTime, const std::string& description);
    void SetSeriesNumber(const char* text, int number, int ordinal);

    std::string GetSeriesNumberText() const { return m_seriesNumberText; }
    std::string GetSeriesUid() const { return m_seriesUid; }
    std::string GetSeriesDescription() const { return m_description; }
    std::string GetSeriesDateTime() const { return m_seriesDateTime; }
    std::string GetContentDateTime() const { return m_contentDateTime; }
    int GetSeriesNumber() const { return m_seriesNumber; }
    int GetCreationOrdinal() const { return m_ordinal; }
    CDcvStudy* GetStudy() const { return m_pStudy; }
    void SetStudy(CDcvStudy* study) { m_pStudy = study; }

    void SetFirstImageId(const std::string& id) { m_firstImageId = id; }
    std::string GetFirstImageId() const { return m_firstImageId; }

    // Creates, files and fills an image; null when it cannot be made.
    CDcvImage* AddImage(const char* id, int loadNumber, int frameNumber, int fullPixelMode,
        int thumbPixelMode, const CImageRecord* record, BOOL frameStarted);
    void RemoveImage(CDcvImage* image, BOOL unlink);
    // These three take no lock: their callers hold "IMAGELIST".
    // The texts for an image filed into the group: those of the image filed before when they
    // are the same (the frames of one object hold one copy).
    std::shared_ptr<const CDcvImageTexts> ShareTexts(CDcvImageTexts texts);
    void AddImageAtHead(CDcvImage* image);
    void AddImageAtTail(CDcvImage* image);
    void UnlinkImage(CDcvImage* image);

    // These take "IMAGELIST" (workers file images while the user-interface thread reads).
    int GetImageCount() const;
    CDcvImage* GetImage(int index) const;
    // A copy of the list, taken under "IMAGELIST" (entries may be null while an image is
    // being destroyed).
    std::vector<CDcvImage*> GetImages() const;
    int IndexOfImage(const CDcvImage* image) const;
    // True when both are filed here and `earlier` comes first. Looks from the end, where
    // arriving images mostly go, so that it costs little while a series is being filed.
    BOOL ComesBefore(const CDcvImage* earlier, const CDcvImage* later) const;
    CDcvImage* GetImageAtOffset(int offset) const;

    void UpdatePriorities();
    // The same for the given images only (null entries are passed over).
    void UpdatePrioritiesOf(std::initializer_list<CDcvImage*> images);
    void UpdateValueRange();
    LONG GetValueMin() const { return m_valueMin; }
    LONG GetValueMax() const { return m_valueMax; }

    void FindLocalizers();
    void SortByPosition();
    void ReverseOrder();

    void AddView(const CGroupView& view);
    void RemoveView(const CGroupView& view);
    CGroupView* FindView(void* owner);
    int GetViewCount() const;

    void SaveScrollPosition();
    void RestoreScrollPosition();
    int GetSavedScrollPosition() const { return m_savedScroll; }

    // 0 a series of the study; 2 a series of images made in the viewer.
    int GetSeriesKind() const { return m_seriesKind; }
    void SetSeriesKind(int kind) { m_seriesKind = kind; }
    // Taken out of the study: no longer coloured, about to be deleted.
    BOOL IsRemoved() const { return m_removed; }
    void MarkRemoved() { m_removed = TRUE; }

    BOOL IsJoinable() const { return m_joinable; }
    void SetJoinable(BOOL joinable) { m_joinable = joinable; }

    DWORD GetColor() const { return m_color; }
    DWORD GetTextColor() const { return m_textColor; }
    void SetColors(DWORD color, DWORD textColor)
    {
        m_color = color;
        m_textColor = textColor;
    }
    BOOL IsExcludedFromColors() const { return m_noColor; }
    void SetExcludedFromColors(BOOL exclude) { m_noColor = exclude; }
    // A series that keeps the colour turn gives the next series its colour again.
    BOOL KeepsColorTurn() const { return m_keepColorTurn; }
    void SetKeepColorTurn(BOOL keep) { m_keepColorTurn = keep; }

private:
    friend class CDcvImage;
    friend class CDcvStudy;
    void DeleteContents();
    void ReorderViews();
    const std::vector<CDcvImage*>& Images() const { return m_images; }
    // The list to rearrange: it may leave filing order.
    std::vector<CDcvImage*>& RearrangeImages()
    {
        m_inFilingOrder = false;
        return m_images;
    }

    std::string m_seriesNumberText;
    std::string m_seriesUid;
    std::string m_description;
    int m_seriesNumber = 0;
    int m_ordinal = 0;
    std::string m_seriesDateTime;
    std::string m_contentDateTime;
    int m_savedScroll = -1;
    CDcvStudy* m_pStudy = nullptr;
    std::vector<CDcvImage*> m_images;
    // The images (nulls aside) stand in filing order: a new one's place is then found from the
    // back, where images filed in order go, rather than by comparing it with every image.
    bool m_inFilingOrder = true;
    LONG m_valueMin = 2147483647;
    LONG m_valueMax = -2147483647 - 1;
    std::string m_firstImageId;
    mutable std::mutex m_viewLock;
    std::mutex m_textsLock;
    std::shared_ptr<const CDcvImageTexts> m_lastTexts; // under m_textsLock
    std::vector<CGroupView> m_views;
    BOOL m_joinable = FALSE;
    int m_seriesKind = 0;
    BOOL m_removed = FALSE;
    DWORD m_color = 0;
    DWORD m_textColor = 0;
    BOOL m_noColor = FALSE;
    BOOL m_keepColorTurn = FALSE;
};
