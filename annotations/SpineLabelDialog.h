// The spine labeling tool dialog.
// Least interface until the annotation tools are built: it keeps the settings it is given and
// owns the application's label model.
#pragma once

#include "annotations/SpineLabelModel.h"
#include "platform/WinTypes.h"

#include <string>

class QWidget;

class CSpineLabelDialog
{
public:
    explicit CSpineLabelDialog(QWidget* parent) { (void)parent; }

    void ApplySettings(int labelType, int vertebrae, int interspace, BOOL l6, BOOL reverse,
        BOOL lines, const std::string regions[4], const double sizes[12])
    {
        m_labelType = labelType;
        m_vertebrae = vertebrae;
        m_interspace = interspace;
        m_l6 = l6;
        m_reverse = reverse;
        m_lines = lines;
        for (int i = 0; i < 4; ++i)
            m_regions[i] = regions[i];
        for (int i = 0; i < 12; ++i)
            m_sizes[i] = sizes[i];
    }
    CSpineLabelModel* GetModel() { return &m_model; }
    // Vertebrae or disk interspaces; a right drag switches while the left button goes down.
    void ToggleLabelKind() { m_labelType = m_labelType ? 0 : 1; }
    void ToggleReverseDirection() { m_reverse = !m_reverse; }

    int m_labelType = 0;
    int m_vertebrae = 0;
    int m_interspace = 0;
    BOOL m_l6 = FALSE;
    BOOL m_reverse = FALSE;
    BOOL m_lines = FALSE;
    std::string m_regions[4];
    double m_sizes[12] = {};

private:
    CSpineLabelModel m_model;
};
