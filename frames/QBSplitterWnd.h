// The master frame's splitter: one row of two columns, the thumbnail pane and the client view.
// Column 0 keeps an ideal width that each layout applies.
#pragma once

#include "platform/WinTypes.h"

#include <QSplitter>

class CQBSplitterWnd : public QSplitter
{
public:
    explicit CQBSplitterWnd(QWidget* parent);

    // Puts the two panes in; FALSE when either is missing.
    BOOL CreateStatic(QWidget* thumbPane, QWidget* clientPane);

    void SetColumnIdealWidth(int width) { m_idealWidth = width < 0 ? 0 : width; }
    int GetColumnIdealWidth() const { return m_idealWidth; }
    // The width column 0 has now.
    int GetColumnWidth() const;

    // Lays the columns out at the ideal width.
    void RecalcLayout(BOOL adjust);
    // A drag of the bar ended: the thumbnail panel snaps the width to whole columns.
    void EndDrag();
    void RecalcLayout() { RecalcLayout(TRUE); }
    // A drag of the bar starts only while the application allows the action.
    BOOL StartTracking(int hit);

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_idealWidth = 0;
};
