// The spine labeling tool window: which name the next spine label gets (a vertebra or a disk
// interspace, stepping down the spine or up), whether the lines from spine point to text show,
// and the box sizes of the label classes. The application keeps one object from start-up; its
// window exists while the spine tool is chosen.
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>

#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;

class CSpineLabelDialog : public QDialog
{
public:
    enum : int { kVertebra = 0, kDisk = 1 };

    explicit CSpineLabelDialog(QWidget* parent);

    // The Customize "Spine" page's record: the stored defaults, region texts and sizes; the
    // labels of the current study are projected again.
    void ApplySettings(int labelType, int vertebrae, int interspace, BOOL l6, BOOL reverse,
        BOOL lines, const std::string regions[4], const double sizes[12]);
    // Kind, L6, direction, lines and selections back to the stored defaults.
    void ApplyStoredSettings();
    // Creates the window at the bottom right of the owner and shows it.
    void ShowWindow(QWidget* owner);
    void OnInitDialog();

    // The current list's text (empty without a selection); sets the current class.
    std::string GetNextLabel();
    // After a label was placed: the next (or, reversed, the previous) entry.
    void AdvanceSelection();
    void ToggleLabelKind();
    void ToggleReverseDirection();
    void ToggleLines();
    void OnReset();

    void FillLists();
    // Inserts or removes L6 and its two disks, keeping the selections on their names.
    void ApplyL6(BOOL on);
    // The class (0-10) of a list entry of a kind.
    int ClassOf(int kind, int index) const;

    int GetLabelKind() const { return m_labelKind; }
    int GetCurrentClass() const { return m_currentClass; }
    BOOL IsReversed() const { return m_reverse; }
    BOOL ShowsLines() const { return m_lines; }
    BOOL HasL6() const { return m_l6; }
    // The box size of a class: classes 0-4 their own pair, the others pair 5.
    void GetSizes(int labelClass, double* horizontal, double* vertical) const;
    const std::vector<std::string>& GetVertebrae() const { return m_vertebrae; }
    const std::vector<std::string>& GetDisks() const { return m_disks; }
    int GetVertebraSelection() const { return m_vertebraSel; }
    int GetDiskSelection() const { return m_diskSel; }
    void SetSelection(int kind, int index);

    std::string m_regions[4];
    double m_sizes[12] = {};
    // Stored defaults of the settings.
    int m_defaultKind = -1;
    int m_defaultVertebra = -1;
    int m_defaultDisk = -1;
    BOOL m_defaultL6 = FALSE;
    BOOL m_defaultReverse = FALSE;
    BOOL m_defaultLines = FALSE;

protected:
    // Escape or the close box: the window ends and the tool goes back to "&Select".
    void reject() override;
    // The window's keys go to the main frame first, so that its keyboard handling (Alt
    // switching the label kind) works while this window has the focus.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowData();
    void ReadData();

    std::vector<std::string> m_vertebrae;
    std::vector<std::string> m_disks;
    int m_vertebraSel = -1;
    int m_diskSel = -1;
    int m_labelKind = -1;
    BOOL m_reverse = FALSE;
    BOOL m_lines = FALSE;
    BOOL m_l6 = FALSE;
    int m_currentClass = 0;
    BOOL m_built = FALSE;

    QButtonGroup* m_kindGroup = nullptr;
    QComboBox* m_vertebraList = nullptr;
    QComboBox* m_diskList = nullptr;
    QCheckBox* m_reverseCheck = nullptr;
    QCheckBox* m_linesCheck = nullptr;
};

// The box size of one spine label, dialog 859, for the selected label of the active tile.
class CSpineLabelSizeDialog : public QDialog
{
public:
    explicit CSpineLabelSizeDialog(QWidget* parent);
    // Takes the selected label's record; FALSE when the dialog ends at once.
    BOOL OnInitDialog();
    void accept() override;

    double m_horizontal = 0;
    double m_vertical = 0;
    class CSpineLabel* m_pLabel = nullptr;

private:
    class QDoubleSpinBox* m_horizontalEdit = nullptr;
    class QDoubleSpinBox* m_verticalEdit = nullptr;
};
