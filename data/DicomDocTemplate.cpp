#include "data/DicomDocTemplate.h"

#include "data/DicomDoc.h"

CDicomDocTemplate::CDicomDocTemplate(CDicomDoc* document)
    : m_document(document)
{
}

CDicomDoc* CDicomDocTemplate::OpenDocumentFile(const std::string& path, BOOL /*makeVisible*/)
{
    if (!m_document || !m_document->OnOpenDocument(path))
        return nullptr;
    return m_document;
}
