// The object through which the application core makes the image panels of the current study.
// The application makes it with its main frames and frees it when all studies are closed;
// the current study document is written into it as it changes.
#pragma once

#include <string>
#include <vector>

class CDcvImage;
class CDicomDoc;
class CImagePanel;
class CImageTile;
class CImageViewState;
class CPageCell;
class CPanelContainer;
class CQBPanel;
class QWidget;

class CImagePanelMaker
{
public:
    // Takes the study document that exists now (null when none).
    explicit CImagePanelMaker(CDicomDoc* document)
        : m_pDocument(document)
    {
    }
    // The document is not the maker's to release.
    virtual ~CImagePanelMaker() = default;
    CImagePanelMaker(const CImagePanelMaker&) = delete;
    CImagePanelMaker& operator=(const CImagePanelMaker&) = delete;

    // A panel of a kind name and state text: the "base" kind only while a study document is
    // held, the "image" kind from its state text. Null otherwise.
    virtual CQBPanel* CreateFromState(CPanelContainer* owner, QWidget* parentWindow,
        const std::string& typeName, const std::string& state, int miniature);
    // A cell stops being the active one and a panel becomes active (either may be null): the
    // cell's image panel drops the annotation selection of its current tile; the panels of
    // the panel's page set shown full screen from other cells give way; a panel whose window
    // is already gone leaves the application without an active panel.
    virtual void OnCellPanel(CPageCell* cell, CQBPanel* panel);

    CImagePanel* CreateWithImage(
        CPanelContainer* owner, QWidget* parentWindow, CImageViewState* state, int miniature);
    CImagePanel* CreateWithImages(CPanelContainer* owner, QWidget* parentWindow,
        const std::vector<CImageViewState*>& states, int firstIndex, int miniature);
    CImagePanel* CreateWithImageRef(
        CPanelContainer* owner, QWidget* parentWindow, CImageTile* tile, int miniature);
    CImagePanel* CreateWithViewStates(CPanelContainer* owner, QWidget* parentWindow,
        const std::vector<CDcvImage*>& images, int firstIndex, int miniature);

    CDicomDoc* m_pDocument = nullptr;
};

// The panels shown full screen from the cells of a cell's page set, other than the cell's own,
// go back into their cells.
void EndOtherFullScreens(CPageCell* keep);

// The application's maker; before the main frames exist (window-free use) one that holds no
// study document.
CImagePanelMaker& GetImagePanelMaker();
