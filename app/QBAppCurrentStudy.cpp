// The open study document and which of its studies the user works on: the only one, else
// the study of the active image; the focused image panel's study when neither names one.
#include "app/ImagePanelMaker.h"
#include "app/QBApp.h"
#include "base/LockHolder.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "print/PrintPanel.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"

#include <QApplication>
#include <QWidget>

namespace
{

const char kNoName[] = "[name not available]";

std::string NameOrPlaceholder(const CDcvStudy* study)
{
    // The placeholder keeps a study without a name visible in a title made of several studies.
    std::string name = study->GetPatientNames();
    return name.empty() ? kNoName : name;
}

} // namespace

void CQBApp::SetCurrentDocument(CDicomDoc* document)
{
    // The old document is closed while m_pStudyDoc still points to it. Setting the same document
    // again closes nothing but still hands it to the panel maker and reloads the printers.
    if (m_pStudyDoc && m_pStudyDoc != document)
        m_pStudyDoc->OnCloseDocument();
    m_pStudyDoc = document;
    if (m_pImagePanelMaker)
        m_pImagePanelMaker->m_pDocument = document;
    // An open study offers the configured DICOM printers on the print card.
    if (document && m_pPrintPanel)
        m_pPrintPanel->ReloadDicomPrinters();
}

void CQBApp::ClearCurrentDocument()
{
    // Unlike SetCurrentDocument with null, this does not call OnCloseDocument; it just drops the
    // two pointers.
    m_pStudyDoc = nullptr;
    if (m_pImagePanelMaker)
        m_pImagePanelMaker->m_pDocument = nullptr;
}

CDcvStudy* CQBApp::GetCurrentStudy() const
{
    // While any study is closing there is no current study, so callers must be ready for null even
    // with a document open.
    if (m_closingStudies.load() > 0 || !m_pStudyDoc)
        return nullptr;
    {
        CAppLockHolder lock(m_pImageListMutex);
        const std::vector<CDcvStudy*>& studies = m_pStudyDoc->GetStudies();
        // A single open study is current even when no image is active. With two or more, the
        // active image decides, and without one the result is null.
        if (studies.size() == 1)
            return studies.front();
    }
    return m_pActiveImage ? m_pActiveImage->GetStudy() : nullptr;
}

CDcvStudy* CQBApp::GetStudyInFocus() const
{
    if (CDcvStudy* study = GetCurrentStudy())
        return study;
    // Any image panel: a grid cell's, a card's, the calibration window's.
    for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (const auto* window = dynamic_cast<const CImagePanelWnd*>(w))
            return window->GetImagePanel() ? window->GetImagePanel()->GetCurrentStudy() : nullptr;
    return nullptr;
}

std::string CQBApp::GetCurrentPatientName() const
{
    const CDcvStudy* study = GetCurrentStudy();
    return study ? NameOrPlaceholder(study) : std::string();
}

std::string CQBApp::GetCurrentStudyTitle() const
{
    // Tested here as well, because a null from GetCurrentStudy has several meanings. Past this
    // point it means that no single study can be named, and the names are joined, as in "A; B".
    if (m_closingStudies.load() > 0 || !m_pStudyDoc)
        return {};
    if (const CDcvStudy* study = GetCurrentStudy())
        return NameOrPlaceholder(study);
    std::string title;
    // Taken only now, since GetCurrentStudy locks the same mutex for itself.
    CAppLockHolder lock(m_pImageListMutex);
    for (const CDcvStudy* study : m_pStudyDoc->GetStudies()) {
        if (!study)
            continue;
        if (!title.empty())
            title += "; ";
        title += NameOrPlaceholder(study);
    }
    return title;
}

std::string CQBApp::FindStudyTitleOfImage(const std::string& sopInstanceUid) const
{
    return FindStudyTitleWhere(
        [&](const CDcvImage& image) { return image.GetSopInstanceUid() == sopInstanceUid; });
}

std::string CQBApp::FindStudyTitleWhere(const std::function<bool(const CDcvImage&)>& match) const
{
    if (!m_pStudyDoc)
        return {};
    std::string title;
    // The lock stays on while match runs for each image, so match should be quick. The loops do
    // not stop at a hit: if images of several studies match, the last study's title is returned.
    CAppLockHolder lock(m_pImageListMutex);
    for (CDcvStudy* study : m_pStudyDoc->GetStudies()) {
        if (!study)
            continue;
        for (CDcvGroup* group : study->GetGroups())
            for (CDcvImage* image : group->GetImages())
                if (image && match(*image))
                    title = study->GetTitle();
    }
    return title;
}
