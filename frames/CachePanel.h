// The "CD contents" card: the studies of a DICOMDIR beside the program in a grid list, drawn
// off screen. A row's button opens its study; "Open previous study" and "Open next study" walk
// the list from the last study opened.
#pragma once

#include "viewer/CardPanel.h"

#include <memory>

class CGridListCtrl;

class CCachePanel : public CCardPanel
{
public:
    // Takes the list the start-up code prepared, or starts an empty one.
    CCachePanel();
    ~CCachePanel() override;

    // The list start-up prepared, taken by the next panel made; replaces one left there.
    static void SetPreparedList(std::unique_ptr<CGridListCtrl> list);
    static CGridListCtrl* GetPreparedList();
    static void ClearPreparedList();

    void AttachFrame(CCardFrame* frame) override;
    CGridListCtrl* GetList() const { return m_pList.get(); }

    BOOL HasPreviousStudy() const;
    BOOL HasNextStudy() const;
    void OpenPreviousStudy();
    void OpenNextStudy();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void SizeFrame();

    std::unique_ptr<CGridListCtrl> m_pList;
    int m_timer = 0;
};
