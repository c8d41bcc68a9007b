#include "annotations/AnnotationList.h"

void CAnnotationList::AttachTile(void* owner, int width, int height, int)
{
    m_pOwner = owner;
    m_width = width;
    m_height = height;
}

std::string CAnnotationList::ConvertRecords(const std::string& text) const
{
    return text;
}

CAnnotation* CAnnotationList::GetAt(int) const
{
    return nullptr;
}

int CAnnotationList::GetTypeAt(int) const
{
    return -1;
}

CAnnotation* CAnnotationList::CreateAnnotation(int, int, int)
{
    return nullptr;
}

void CAnnotationList::SelectAnnotation(int, int) { }

void CAnnotationList::SetAnnotationColor(int, COLORREF) { }

void CAnnotationList::ToggleAnnotationIndex(int) { }

void CAnnotationList::ToggleAnnotationValue(int) { }

void CAnnotationList::ToggleTickMarks(int) { }

void CAnnotationList::UpdateAnnotation(int, const std::string&) { }

void CAnnotationList::DeleteAnnotation(int) { }

void CAnnotationList::DeleteAnnotations(int) { }
