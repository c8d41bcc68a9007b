// Two charts of the six bounds at which a worker's job priority (0 to 800) moves its thread to
// the next priority level: the load scheduler on the left, the decompression schedulers on the
// right. The bounds are dragged by their handles.
#pragma once

#include "frames/QBDialog.h"
#include "platform/WinTypes.h"

#include <QPoint>
#include <QRect>

class CThreadPriorityDlg : public CQBDialog
{
public:
    static constexpr int kDialogId = 759;
    static constexpr int kResetId = 32812;
    static constexpr int kMarkCount = 9;
    // Six bounds, the low-priority bound and the largest priority gap.
    static constexpr int kValueCount = 8;
    static constexpr int kBoundCount = 6;

    explicit CThreadPriorityDlg(QWidget* parent = nullptr);

    void SetValues(
        const int marks[kMarkCount], const int left[kValueCount], const int right[kValueCount]);
    const int* GetLeftValues() const { return m_left; }
    const int* GetRightValues() const { return m_right; }

    void OnReset();
    // Handle 1 to 6 the left chart's bounds, 7 to 12 the right chart's.
    QPoint GetHandleCenter(int handle) const;
    int GetHandleRadius() const { return m_radius; }
    // The inside of a chart's scale column, where its bands are drawn.
    QRect GetBandArea(bool right) const;

protected:
    BOOL OnInitDialog();
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int YOfValue(int value) const;
    int ValueOfY(int y) const;
    int* ValuesOf(int handle);
    void ComputeHandles();
    void MoveHandle(int mouseY);

    int m_marks[kMarkCount] = { 80, 250, 280, 386, 530, 95, 265, 371, 400 };
    int m_left[kValueCount] = { 10, 200, 300, 500, 600, 700, 410, 60 };
    int m_right[kValueCount] = { 10, 200, 300, 500, 600, 700, 410, 60 };

    int m_dragHandle = 0;
    int m_dragHandleY = 0;
    int m_dragMouseY = 0;

    QRect m_frames[2];
    QRect m_scales[2];
    int m_radius = 0;
    int m_handleX[2 * kBoundCount] = {};
    int m_handleY[2 * kBoundCount] = {};
    int m_markY[kMarkCount] = {};
    QPoint m_legend[7];
};
