// The open study document.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "platform/WinTypes.h"

#include <memory>

class CDicomDoc;
class CDicomDocTemplate;

class CAppDocument
{
public:
    CDicomDoc* m_pStudyDoc = nullptr; // the open study document
    // The road of a study file to the screen: the document template (app/QBAppCommandLine.cpp),
    // the loading notices the master frame hands on (app/QBAppLoadNotices.cpp) and the layout
    // of the loaded series in the grid cells (app/QBAppSeriesLayout.cpp).
    std::unique_ptr<class CDicomDocTemplate> m_pDocTemplate;
    virtual void RegisterDocTemplate() = 0; // made once; later calls keep it

protected:
    CAppDocument() = default;
    ~CAppDocument() = default;
    CAppDocument(const CAppDocument&) = delete;
    CAppDocument& operator=(const CAppDocument&) = delete;
};

extern CAppDocument& g_appDocument;
inline CAppDocument& AppDocument()
{
    return g_appDocument;
}
