// A report's figures: the image views its interpretations show, made from and written to text.
#include "report/Report.h"

#include "app/AppReports.h"
#include "collab/CollabManager.h"
#include "collab/CollabReportChannel.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "server/SendViewerImageDlg.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"

#include <cstring>

// ---- Figures ----

void CReport::CreateFiguresFromText()
{
    // A block starts at a line beginning with "ID ". The mark includes the newline before it,
    // which GetFigureText writes ahead of each figure; an "ID " at the very start of the text is
    // not found.
    static const char kMark[] = "\nID ";
    for (auto& interpretation : m_interpretations) {
        const std::string& text = interpretation->m_figureText;
        int blocks = 0;
        std::size_t at = text.find(kMark);
        while (at != std::string::npos) {
            const std::size_t lineStart = at + 4;
            const std::size_t next = text.find(kMark, lineStart);
            std::size_t lineEnd = text.find('\n', lineStart);
            if (lineEnd == std::string::npos)
                lineEnd = text.size();
            // Lines may end in CR LF or LF alone. A CR beyond this line's end belongs to a later
            // line and is ignored.
            std::size_t idEnd = text.find('\r', lineStart);
            if (idEnd == std::string::npos || idEnd > lineEnd)
                idEnd = lineEnd;
            std::string identifier = text.substr(lineStart, idEnd - lineStart);
            // The image is looked up by what follows the first slash: "12/345" becomes "345".
            // Without a slash the whole identifier is used.
            const std::size_t slash = identifier.find('/');
            if (slash != std::string::npos)
                identifier = identifier.substr(slash + 1);
            // The view state runs from the "ID" line up to the next block, cut at its last CR.
            const std::size_t from = at + 1;
            std::size_t to = next == std::string::npos ? text.size() : next;
            if (next != std::string::npos) {
                const std::size_t cr = text.rfind('\r', to - 1);
                // The CR must lie within this block; one from before it would put the end ahead of
                // the start.
                if (cr != std::string::npos && cr >= from)
                    to = cr;
            }
            const std::string state = text.substr(from, to - from);
            // The step to the next block comes before the continue statements below, which would
            // otherwise repeat this block forever.
            at = next;
            if (identifier.empty() || state.empty())
                continue;
            // Counted before the image lookup, so the text is kept when its images can't be found.
            // It is cleared when no usable block exists.
            ++blocks;
            CDcvImage* image = m_pOwner ? m_pOwner->FindImageByRef(identifier.c_str()) : nullptr;
            if (!image)
                continue;
            CImageViewState* figure = image->CreateViewStateFromText(state.c_str());
            if (!figure)
                continue;
            figure->ApplyWindowLevel(this);
            interpretation->m_figures.push_back(figure);
            // Each figure made here adds one report reference to its image, which RemoveFigureAt
            // releases.
            image->ChangeReportReferences(1);
        }
        if (blocks == 0)
            interpretation->m_figureText.clear();
    }
    // Done last, so that the figures just made are adapted as well.
    ApplyFigureSize(m_figureWidth, m_figureHeight);
}

// Formats the figures as they are now, so a change to the list has to be finished before the text
// is sent out.
std::string CReport::GetFigureText(int index) const
{
    const CReportInterpretation* interpretation = FindInterpretation(index);
    std::string text;
    if (interpretation)
        for (const CImageViewState* figure : interpretation->m_figures)
            text += "\n" + figure->Format();
    return text;
}

std::string CReport::GetAllFiguresText() const
{
    std::string text;
    for (const auto& interpretation : m_interpretations)
        text += GetFigureText(interpretation->m_index);
    return text;
}

// Puts the figure into the wanted interpretation, or into the last open one when that is missing
// or closed. With none open the result is FALSE and no list has changed.
BOOL CReport::InsertFigure(CImageViewState* figure, int position, int index)
{
    if (!figure)
        return FALSE;
    CDcvImage* image = figure->GetImage();
    // An unsent viewer image has to pass the send prompt first; if the prompt fails, nothing is
    // inserted.
    if (image && image->IsUnsentViewerImage() && !RunSendViewerImagePrompt(image))
        return FALSE;
    CReportInterpretation* target = GetInterpretation(index);
    if (!target || !target->IsOpen()) {
        target = nullptr;
        for (auto it = m_interpretations.rbegin(); it != m_interpretations.rend(); ++it)
            if ((*it)->IsOpen()) {
                target = it->get();
                break;
            }
    }
    if (!target)
        return FALSE;
    auto& figures = target->m_figures;
    // A position outside the list, such as -1, appends the figure.
    if (position >= 0 && position < static_cast<int>(figures.size()))
        figures.insert(figures.begin() + position, figure);
    else
        figures.push_back(figure);
    SetInterpretationChanged(target->m_index, kChangedFigures);
    if (CCollabManager* collab = GetCollabManager())
        collab->GetReportChannel()->SendFigures(target->m_index, GetFigureText(target->m_index));
    return TRUE;
}

// Shared by all the removing methods. at must be a valid place in the list, and the figure must
// not be used after the call, because its state is gone by then.
void CReport::RemoveFigureAt(CReportInterpretation* interpretation, std::size_t at)
{
    CImageViewState* figure = interpretation->m_figures[at];
    interpretation->m_figures.erase(interpretation->m_figures.begin() + static_cast<long>(at));
    // Fetched now because the figure can't be asked for its image once the cards have dropped it.
    CDcvImage* image = figure->GetImage();
    // The cards drop their items and the state goes.
    AppReports().AttachReportToCards(figure);
    if (image)
        image->ReleaseReportReference();
}

// Removes the first match and stops. A closed interpretation is passed over unless force is set,
// and FALSE means nothing was removed.
BOOL CReport::RemoveFigure(CImageViewState* figure, BOOL force)
{
    if (!figure)
        return FALSE;
    for (auto& interpretation : m_interpretations) {
        auto& figures = interpretation->m_figures;
        auto it = std::find(figures.begin(), figures.end(), figure);
        if (it == figures.end() || !(force || interpretation->IsOpen()))
            continue;
        RemoveFigureAt(interpretation.get(), static_cast<std::size_t>(it - figures.begin()));
        SetInterpretationChanged(interpretation->m_index, kChangedFigures);
        if (CCollabManager* collab = GetCollabManager())
            collab->GetReportChannel()->SendFigures(
                interpretation->m_index, GetFigureText(interpretation->m_index));
        return TRUE;
    }
    return FALSE;
}

// Removes every figure the tile matches, from open interpretations or, with force, from all. Each
// interpretation that lost figures is marked once, however many went.
BOOL CReport::RemoveFiguresOfImage(CImageTile* tile, BOOL force)
{
    if (!tile)
        return FALSE;
    BOOL any = FALSE;
    for (auto& interpretation : m_interpretations) {
        if (!(force || interpretation->IsOpen()))
            continue;
        bool lost = false;
        // at moves on when a figure is kept. After a removal the next figure has slid into the
        // same place and must still be checked.
        for (std::size_t at = 0; at < interpretation->m_figures.size();) {
            if (tile->MatchesViewState(interpretation->m_figures[at])) {
                RemoveFigureAt(interpretation.get(), at);
                lost = true;
            } else {
                ++at;
            }
        }
        if (lost) {
            SetInterpretationChanged(interpretation->m_index, kChangedFigures);
            any = TRUE;
        }
    }
    return any;
}

// Ignores whether interpretations are open and sets no change marks. Taking figures from the back
// avoids shifting the rest.
void CReport::RemoveAllFigures()
{
    for (auto& interpretation : m_interpretations)
        while (!interpretation->m_figures.empty())
            RemoveFigureAt(interpretation.get(), interpretation->m_figures.size() - 1);
}

CImageViewState* CReport::GetFirstFigure(FigurePosition& position) const
{
    // The fresh position has to stand just before the first figure, since GetNextFigure steps
    // forward before it reads.
    position = FigurePosition {};
    return GetNextFigure(position);
}

// position stands on the figure last returned. With two figures, none and one in three
// interpretations, the walk gives 0/0, 0/1, 2/0 and then null, and stays at null. Removing the
// returned figure during the walk makes it skip the one that slides into its place.
CImageViewState* CReport::GetNextFigure(FigurePosition& position) const
{
    while (position.interpretation < GetInterpretationCount()) {
        const auto& figures
            = m_interpretations[static_cast<std::size_t>(position.interpretation)]->m_figures;
        if (++position.figure < static_cast<int>(figures.size()))
            return figures[static_cast<std::size_t>(position.figure)];
        ++position.interpretation;
        // Set to -1 so that the step at the top of the loop lands on figure 0 of the next
        // interpretation.
        position.figure = -1;
    }
    return nullptr;
}

// The list is a copy and keeps its length when figures are removed later, but its pointers to
// removed figures are then no longer valid.
std::vector<CImageViewState*> CReport::GetFigures() const
{
    std::vector<CImageViewState*> figures;
    for (const auto& interpretation : m_interpretations)
        figures.insert(
            figures.end(), interpretation->m_figures.begin(), interpretation->m_figures.end());
    return figures;
}

int CReport::GetFigureCount(int index) const
{
    const CReportInterpretation* interpretation = FindInterpretation(index);
    return interpretation ? static_cast<int>(interpretation->m_figures.size()) : 0;
}

int CReport::GetTotalFigureCount() const
{
    int count = 0;
    for (const auto& interpretation : m_interpretations)
        count += static_cast<int>(interpretation->m_figures.size());
    return count;
}

std::string CReport::GetFigureCountText(int index) const
{
    const int count = GetFigureCount(index);
    // A count of zero, which a missing interpretation also gives, shows as empty text.
    return count ? std::to_string(count) : std::string();
}

// Sets the output size and adapts the figures present now. Figures created afterwards need another
// call, as CreateFiguresFromText makes at its end.
void CReport::ApplyFigureSize(int width, int height)
{
    SetFigureOutputSize(width, height);
    for (auto& interpretation : m_interpretations)
        for (CImageViewState* figure : interpretation->m_figures)
            AdaptViewStateToSize(figure, width, height, 0);
}
