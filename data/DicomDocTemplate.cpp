#include "data/DicomDocTemplate.h"

#include "data/DicomDoc.h"
#include "data/StudyHost.h"

CDicomDocTemplate::CDicomDocTemplate()
    : m_owned(std::make_unique<CDicomDoc>())
    , m_document(m_owned.get())
{
}

CDicomDocTemplate::CDicomDocTemplate(CDicomDoc* document)
    : m_document(document)
{
}

CDicomDocTemplate::~CDicomDocTemplate()
{
    // The studies of an owned document go with it; nobody may keep pointing at it.
    if (m_owned) {
        if (m_owned->IsStudyOpen() || m_owned->GetStudyCount() > 0)
            m_owned->OnCloseDocument();
        StudyHost().ForgetDocument(m_owned.get());
    }
}

CDicomDoc* CDicomDocTemplate::OpenDocumentFile(const std::string& path, BOOL /*makeVisible*/)
{
    if (!m_document || !m_document->OnOpenDocument(path))
        return nullptr;
    return m_document;
}
