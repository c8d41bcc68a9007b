// The image viewer: page sets, cine and link bars, view flags, window/level presets and drawing
// colours. One role of the application object (app/QBApp.h), included by the code that uses this
// role alone; CQBApp implements the calls.
#pragma once

#include "platform/WinTypes.h"
#include "viewer/LightSetting.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class CCmdUI;
class CDcvImage;
class CGridPageSet;
class CGridPageSetList;
class CImagePanel;
class CImagePanelMaker;
class CImageTile;
class CPanelFactory;
class CSavedStudies;

class CAppViewer
{
public:
    // Drawing routines and the saved-studies commands (app/QBAppRoutines.cpp).
    virtual DWORD PickRangeColor(double distance) const = 0; // the spatial-link mark's colour
    virtual DWORD GetPeerColor(int index) const = 0;
    virtual DWORD GetPeerTextColor(int index) const = 0;
    DWORD m_magicXColor = 0x0000FFFF; // yellow
    DWORD m_magicXFarColor = 0x000080FF; // orange, past the first limit
    // The members' pointer colours (0x00BBGGRR) in the order of the cursor outlet's colour
    // names: green, red, yellow, blue, orange, violet, greenblue, pink; the text colour of each
    // is the one that reads on it.
    DWORD m_peerColors[8] = { 0x0000FF00, 0x000000FF, 0x0000FFFF, 0x00FF0000, 0x000080FF,
        0x00FF008F, 0x00C0C000, 0x00C080FF };
    DWORD m_peerTextColors[8] = { 0x00000000, 0x00FFFFFF, 0x00000000, 0x00FFFFFF, 0x00000000,
        0x00FFFFFF, 0x00000000, 0x00000000 };
    virtual void RemoveInsertedImage(CDcvImage* image) = 0;
    // Walking the viewer-made images: a position is the place of the next entry, 0 when
    // none is left.
    using ListPosition = std::size_t;
    virtual ListPosition GetFirstInsertedImagePosition() const = 0;
    // The entry at the position; the position moves on to the next one (0 after the last).
    virtual CDcvImage* GetNextInsertedImage(ListPosition& position) const = 0;
    // No saved-studies store is ever made: "Bookmark" (3681) and "Restore" (3682) stay off.
    CSavedStudies* m_pSavedStudies = nullptr;
    virtual BOOL OnSavedStudiesCommand(UINT id, CCmdUI* ui) = 0;
    // ---- Image viewer (subsystem 5) ----
    CGridPageSet* m_pDisplayPageSet = nullptr; // the pages of the main frames
    // Every page set whose changes reach the others, in registration order.
    virtual class CGridPageSetList& GetPageSetList() = 0;
    // Cine and link bars follow a panel's running state, speed, mode, frame and link group
    // (app/QBAppViewerBars.cpp); the notices are counted as they go out.
    virtual void UpdateCineSpeedOnBars(CImagePanel* panel) = 0;
    virtual void UpdateCineCyclicOnBars(CImagePanel* panel) = 0;
    virtual void UpdateFrameNumberOnBars(CImagePanel* panel) = 0;
    virtual void UpdateLinkSelectionBars(CImagePanel* panel) = 0;
    // The link groups' entries changed: every link bar refills its list.
    virtual void SetLinkGroupsOnBars() = 0;
    int m_cineBarNotices = 0;
    int m_linkBarNotices = 0;
    // The square thumbnail size of a modality row: its own setting, else row 0's, kept within
    // the sizes the study panels offer.
    virtual SIZE GetThumbnailSize(int index) const = 0;
    std::unique_ptr<class CPanelFactory> m_pPanelFactory;
    // Made with the main frames, freed when all studies are closed (app/ImagePanelMaker.h).
    std::unique_ptr<class CImagePanelMaker> m_pImagePanelMaker;
    int m_imageViewPanels = 0; // image panels of kind 3 that exist
    int m_overlaySuppress = 0; // no overlays and no renders while above 0
    // View flags: what the tiles draw over their images.
    BOOL m_showAnnotations = TRUE;
    BOOL m_showCalibrations = FALSE;
    BOOL m_showImageInfo = FALSE;
    BOOL m_showOrientation = TRUE;
    BOOL m_showOrientCube = FALSE;
    BOOL m_showLocalizers = FALSE;
    // Tiles draw annotations while they are shown or a measuring tool works on them, and
    // calibration rulers while they are shown or the calibration ruler tool is chosen. (A
    // collaboration session asks for rulers by the show flag itself.)
    virtual BOOL IsToolModeActive() const = 0;
    virtual BOOL IsViewLocked() const = 0;
    // Window/level presets (app/QBAppLightPresets.cpp) of the modality slots 1 to 36 of
    // ModalityIndex. Positions count from 1; 0 is none, and past the last.
    virtual int GetLightPresetListHead(int slot) = 0;
    virtual const CLightSetting* GetNextLightPresetAt(int slot, int& position) = 0;
    virtual int FindLightPresetNode(int slot, const std::string& name) = 0;
    virtual void AddLightPreset(
        int slot, const std::string& name, LONG window, LONG level, BOOL isProtected)
        = 0;
    virtual void RemoveLightPreset(int slot, const std::string& name) = 0;
    virtual BOOL IsProtectedLightPreset(int slot, const std::string& name) = 0;
    virtual void ClearLightPresets(int slot) = 0;
    virtual void ClearAllLightPresets() = 0;
    virtual void DeleteAllLightPresets() = 0;
    virtual void LoadLightPresets(int slot) = 0;
    virtual void LoadAllLightPresets() = 0;
    virtual void SaveLightPresets(int slot) = 0;
    virtual void SaveAllLightPresets() = 0;
    virtual void BuildLightMenu(CImageTile* tile) = 0;
    virtual void AddLightPresetAndShow(
        const std::string& name, LONG window, LONG level, BOOL isProtected, BOOL show)
        = 0;
    virtual void RemoveLightPresetAndHide(const std::string& name, BOOL hide) = 0;
    virtual void AddLightPresetFromBar(const std::string& name, LONG window, LONG level) = 0;
    virtual void DeleteLightPreset(const std::string& name) = 0;
    virtual void SetLightSettingName(const std::string& name) = 0;
    virtual void ClearLightSettingName() = 0;
    virtual std::string GetActiveLightSettingName() = 0;
    virtual void UseLightSetting(const std::string& name) = 0;
    virtual void SetLightBarsWindowLevel(int monitor, LONG window, LONG level) = 0;
    virtual void ShowLightPresets(int slot) = 0;
    virtual void ClearLightMenus() = 0;
    int m_currentPresetSlot = 0; // the slot of the tile whose range menu was built last
    virtual std::vector<CLightSetting>& LightPresetList(int slot) = 0;
    virtual int ActiveImageSlot() const = 0;
    BOOL m_wheelSteppingTools = FALSE; // the wheel steps the annotation tool

protected:
    CAppViewer() = default;
    ~CAppViewer() = default;
    CAppViewer(const CAppViewer&) = delete;
    CAppViewer& operator=(const CAppViewer&) = delete;
};

extern CAppViewer& g_appViewer;
inline CAppViewer& AppViewer()
{
    return g_appViewer;
}

// The bright variant of a series group colour in which the series text is drawn.
DWORD ContrastTextColor(DWORD colour);
