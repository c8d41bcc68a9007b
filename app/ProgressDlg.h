// The small modeless progress dialog shown around long tasks of the user-interface thread.
// Before Create every call does nothing visible; StepBy does not even count.
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <string>

class QDialog;
class QLabel;
class QProgressBar;
class QWidget;

class CProgressDlg {
public:
    explicit CProgressDlg(QWidget* parent = nullptr);
    ~CProgressDlg();
    CProgressDlg(const CProgressDlg&) = delete;
    CProgressDlg& operator=(const CProgressDlg&) = delete;

    // Returns whether the window exists; 0 steps count as 1.
    BOOL Create(const std::string& text, int steps);
    void ShowCentered();
    void Hide();
    void SetText(const std::string& text);
    void Reset();
    void Complete();
    void SetStep(DWORD step);
    void StepBy(int count);

    BOOL HasWindow() const { return m_window != nullptr; }
    DWORD GetSteps() const { return m_steps; }
    DWORD GetStep() const { return m_step; }
    // The bar's position, 0..100.
    int GetPercent() const;
    std::string GetText() const { return m_text; }
    // floor(step / steps x 100), at most 100.
    static int Percent(DWORD step, DWORD steps);

private:
    void ShowBar();

    QWidget* m_parent;
    std::unique_ptr<QDialog> m_window;
    QProgressBar* m_bar = nullptr;
    QLabel* m_label = nullptr;
    std::string m_text;
    DWORD m_steps = 1;
    DWORD m_step = 0;
};
