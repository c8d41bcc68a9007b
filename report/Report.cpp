#include "report/Report.h"

#include "viewer/ImageViewState.h"

CReport::~CReport()
{
    for (CImageViewState* state : m_figures)
        delete state;
}

BOOL CReport::InsertFigure(CImageViewState* state, int, int)
{
    if (!state || !m_acceptsFigures)
        return FALSE;
    m_figures.push_back(state);
    return TRUE;
}
