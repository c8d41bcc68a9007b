// The report of a study: the least of it that the study model needs until reporting is
// built. Reference-counted; the study holds one reference and the last release deletes.
#pragma once

#include "base/RefCounted.h"
#include "platform/WinTypes.h"

#include <vector>

class CDcvStudy;
class CImageViewState;

class CReport : public CRefCounted<CReport>
{
public:
    explicit CReport(CDcvStudy* owner)
        : m_pOwner(owner)
    {
    }
    CReport(const CReport&) = delete;
    CReport& operator=(const CReport&) = delete;

    CDcvStudy* GetOwner() const { return m_pOwner; }
    int GetCurrentInterpretation() const { return m_currentInterpretation; }
    int GetFigureWidth() const { return m_figureWidth; }
    int GetFigureHeight() const { return m_figureHeight; }
    void SetFigureOutputSize(int width, int height)
    {
        m_figureWidth = width;
        m_figureHeight = height;
    }

    // Takes over the view state as a figure; false when no interpretation may take figures.
    BOOL InsertFigure(CImageViewState* state, int figureKind, int interpretation);
    int GetFigureCount() const { return static_cast<int>(m_figures.size()); }
    const std::vector<CImageViewState*>& GetFigures() const { return m_figures; }

    BOOL m_acceptsFigures = TRUE;

private:
    friend class CRefCounted<CReport>;
    ~CReport();

    CDcvStudy* m_pOwner;
    int m_currentInterpretation = 0;
    int m_figureWidth = 0;
    int m_figureHeight = 0;
    std::vector<CImageViewState*> m_figures;
};
