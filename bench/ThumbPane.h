// The thumbnail pane in a 400 x 900 host window, two strips wide, listing a study of its own.
#pragma once

#include "app/AppLayouts.h"
#include "frames/StudyPanel.h"
#include "frames/ThumbContainer.h"
#include "tests/viewer/PanelTestStudy.h"

#include <QWidget>

#include <string>
#include <vector>

// Builds a shown thumbnail pane over its own study and fills it once; the destructor clears the
// panel while study and widgets still stand. A QApplication must exist first.
class CThumbPane
{
public:
    CThumbPane(const std::string& key, const std::vector<int>& seriesSizes)
        : m_study(key, seriesSizes)
    {
        m_host.resize(400, 900);
        AppLayouts().m_thumbStripColumns = 2;
        m_container = new CThumbContainer(&m_host);
        m_container->setGeometry(0, 0, 400, 900);
        m_host.show();
        // The cast gives null for another panel type; Panel() then returns null, and Refresh and
        // Clear are skipped.
        m_panel = dynamic_cast<CThumbPanel*>(m_container->GetCardPanel());
        if (m_panel)
            m_panel->Refresh(1, 1);
    }
    ~CThumbPane()
    {
        if (m_panel)
            m_panel->Clear();
    }
    CThumbPanel* Panel() const { return m_panel; }
    CDcvImage* FirstImage() { return m_study.Images(0).front(); }

private:
    // Declared first, so destroyed last, after the host window.
    paneltest::CPanelTestStudy m_study;
    QWidget m_host;
    CThumbContainer* m_container = nullptr;
    CThumbPanel* m_panel = nullptr;
};
