// A tile's light: window and level, the presets, inversion and greyscale.
#include "viewer/ImageTile.h"

#include "data/DcvImage.h"
#include "data/DicomImage.h"
#include "data/StudyHost.h"
#include "data/WindowLut.h"
#include "viewer/ImageTileShared.h"
#include "viewer/LightSetting.h"
#include "viewer/OverlayText.h"
#include "viewer/ViewerHost.h"

#include <algorithm>
#include <cstdlib>

using namespace image_tile_shared;

// Runs both setters through one local flag, so a change of width alone still reaches the refresh
// made by the last call. The flag starts from *changed, so a change the caller noted earlier also
// triggers that refresh when notify is set.
void CImageTile::UseWindowLevel(int width, int centre, int* changed, BOOL notify)
{
    int local = changed ? *changed : 0;
    SetWindow(width, &local, FALSE);
    SetLevel(centre, &local, notify);
    if (changed)
        *changed = local;
}

BOOL CImageTile::IsInitialLightSetting() const
{
    // "Initial" alone follows the image's windows; a named stored window stays as set.
    return GetInitialLightIndex() >= 0 && m_lightSettingName.size() > sizeof kInitialPreset - 1
        ? TRUE
        : FALSE;
}

// Returns -1 when the name does not begin with the initial preset's name, otherwise the number
// after it, with or without one space between. The bare name, or one followed by something other
// than a digit, gives 0; a trailing " 2" gives 2.
int CImageTile::GetInitialLightIndex() const
{
    const size_t n = sizeof kInitialPreset - 1;
    if (m_lightSettingName.compare(0, n, kInitialPreset) != 0)
        return -1;
    const char* rest = m_lightSettingName.c_str() + n;
    if (*rest == ' ')
        ++rest;
    if (*rest < '0' || *rest > '9')
        return 0;
    return static_cast<int>(std::strtol(rest, nullptr, 10));
}

// Writes *width and *centre only when it returns TRUE. ResetLight and ResetWindowLevel rely on
// this: they pass in the current values, which survive when there is no image.
BOOL CImageTile::GetPresetWindow(const std::string& name, int* width, int* centre) const
{
    if (!m_pImage)
        return FALSE;
    const int fullWidth = m_pImage->GetBarMaxWidth();
    // The + 1 puts the centre of an even-sized range at its upper middle: values 0 to 4095 give
    // 2048, not 2047.
    const int middle = (m_pImage->GetValueMin() + m_pImage->GetValueMax() + 1) / 2;
    const size_t n = sizeof kInitialPreset - 1;
    if (name.compare(0, n, kInitialPreset) == 0 && (name.size() == n || name[n] == ' ')) {
        int index = 0;
        if (name.size() > n) {
            char* end = nullptr;
            const long parsed = std::strtol(name.c_str() + n + 1, &end, 10);
            // No digits, or text left after the number, makes this an unknown preset rather than
            // window 0.
            if (end == name.c_str() + n + 1 || *end != '\0')
                return FALSE;
            // The range is checked before narrowing to int. The -1 then fails the index test
            // below, so an absurd number falls back to the full range, as does an index past the
            // image's last window.
            index = parsed < 0 || parsed > 1000 ? -1 : static_cast<int>(parsed);
        }
        if (index >= 0 && index < m_pImage->GetWindowCount()) {
            *width = m_pImage->GetWindowPair(index).width;
            *centre = m_pImage->GetWindowPair(index).centre;
        } else {
            *width = fullWidth;
            *centre = middle;
        }
        return TRUE;
    }
    if (name == "Actual Range") {
        m_pImage->GetActualRangeWindow(width, centre);
        return TRUE;
    }
    if (name == "Auto Range") {
        m_pImage->GetBestWindow(width, centre);
        return TRUE;
    }
    // A preset of the application for the image's modality, by name.
    const int slot = StudyHost().ModalityIndex(m_pImage->GetModality().c_str());
    int position = ViewerSettings().GetLightPresetListHead(slot);
    // The first preset with the name wins, and int() drops any fraction of its window and level.
    while (const CLightSetting* preset = ViewerSettings().GetNextLightPresetAt(slot, position)) {
        if (preset->m_name == name) {
            *width = int(preset->m_window);
            *centre = int(preset->m_level);
            return TRUE;
        }
    }
    return FALSE;
}

// Works the named preset out again and compares it with the current values, so it turns FALSE once
// a drag has moved either one, and is FALSE for a name that no longer resolves.
BOOL CImageTile::MatchesPreset() const
{
    int width = 0;
    int centre = 0;
    return GetPresetWindow(m_lightSettingName, &width, &centre) && width == m_windowWidth
            && centre == m_windowCentre
        ? TRUE
        : FALSE;
}

// Common end of the four setters. *changed is only ever raised here, not cleared, so one flag can
// collect the result of several calls; a negative overlayValue means no overlay text shows the
// value.
void CImageTile::NoteLightChange(bool differs, int overlayValue, int* changed, BOOL notify)
{
    if (differs && changed)
        *changed = 1;
    if (differs && overlayValue >= 0)
        InvalidateOverlayText(overlayValue);
    // An earlier change held in *changed is enough to refresh, even if this last value stayed the
    // same.
    if (notify && (differs || (changed && *changed)))
        Refresh(FALSE);
}

void CImageTile::SetWindow(int value, int* changed, BOOL notify)
{
    const bool differs = value != m_windowWidth;
    m_windowWidth = value;
    NoteLightChange(differs, kOverlayWindow, changed, notify);
}

void CImageTile::SetLevel(int value, int* changed, BOOL notify)
{
    const bool differs = value != m_windowCentre;
    m_windowCentre = value;
    NoteLightChange(differs, kOverlayLevel, changed, notify);
}

void CImageTile::SetInvert(int value, int* changed, BOOL notify)
{
    // Compares as on or off, so going from 1 to 2 is no change.
    const bool differs = (value != 0) != (m_invert != 0);
    m_invert = value ? 1 : 0;
    NoteLightChange(differs, -1, changed, notify);
}

void CImageTile::SetGreyscale(int value, int* changed, BOOL notify)
{
    const bool differs = (value != 0) != (m_greyscale != 0);
    m_greyscale = value ? TRUE : FALSE;
    NoteLightChange(differs, -1, changed, notify);
}

void CImageTile::SetLight(
    int window, int level, int invert, int greyscale, int* changed, BOOL notify)
{
    // Only the last setter gets notify, so four changes cost one refresh, and the local flag
    // carries the first three to it even when the caller passed no flag.
    int local = changed ? *changed : 0;
    SetWindow(window, &local, FALSE);
    SetLevel(level, &local, FALSE);
    SetInvert(invert, &local, FALSE);
    SetGreyscale(greyscale, &local, notify);
    if (changed)
        *changed = local;
}

void CImageTile::ResetLight(int* changed, BOOL notify)
{
    int width = m_windowWidth;
    int centre = m_windowCentre;
    GetPresetWindow(kInitialPreset, &width, &centre);
    SetLight(width, centre, m_pImage && m_pImage->IsInverted() ? 1 : 0, 0, changed, notify);
    m_lightSettingName = kInitialPreset;
}

// Unlike ResetLight, leaves inversion and greyscale as they are.
void CImageTile::ResetWindowLevel(int* changed, BOOL notify)
{
    int width = m_windowWidth;
    int centre = m_windowCentre;
    GetPresetWindow(kInitialPreset, &width, &centre);
    int local = changed ? *changed : 0;
    SetWindow(width, &local, FALSE);
    SetLevel(centre, &local, notify);
    if (changed)
        *changed = local;
    m_lightSettingName = kInitialPreset;
}

// dw and dl are total offsets from m_dragWindow and m_dragLevel, not steps from the current
// window: with a start of 400, dw of 50 and then 60 gives 450 and then 460.
void CImageTile::DragWindowLevel(int dw, int dl, int* changed, BOOL notify)
{
    if (!m_pImage)
        return;
    // std::clamp needs its lower bound not above its upper one; the std::max here and for high
    // guarantees that.
    const int width = std::clamp(m_dragWindow + dw, 0, std::max(m_pImage->GetBarMaxWidth(), 0));
    const int low = m_pImage->GetValueMin();
    const int high = std::max(m_pImage->GetValueMax(), low);
    const int level = std::clamp(m_dragLevel + dl, low, high);
    int local = changed ? *changed : 0;
    SetWindow(width, &local, FALSE);
    SetLevel(level, &local, notify);
    if (changed)
        *changed = local;
}

void CImageTile::UpdateWindowTable()
{
    if (!m_pImage || !m_pSource)
        return;
    const double slope = m_pImage->GetStoredSlope();
    const double intercept = m_pImage->GetStoredIntercept();
    const int inputBits = m_pImage->GetInputBits();
    // The table steps through stored values reduced by the pixel object's shift; its bit depth
    // is not a shift.
    const int shift = m_pSource->GetShift();
    // A table that already fits is kept, which makes this cheap to call before each drawing.
    if (m_pWindowLut
        && m_pWindowLut->Matches(
            intercept, slope, m_windowWidth, m_windowCentre, m_invert, inputBits, shift, 8, 8))
        return;
    if (m_pWindowLut)
        ViewerObjects().ReleaseSharedBuffer(m_pWindowLut);
    DropImageLayer();
    m_pWindowLut = ViewerObjects().AcquireSharedBuffer(
        slope, intercept, m_windowWidth, m_windowCentre, m_invert, inputBits, shift, 8, 8);
}

void CImageTile::Refresh(BOOL rerender)
{
    if (!m_pImage || !m_pSource)
        return;
    // UpdateWindowTable drops the layer only when the table changes. A change of greyscale alone
    // leaves the table as it was, so the layer has to go here.
    DropImageLayer();
    UpdateWindowTable();
    StartRender(rerender);
    SaveZoomState();
    if (IsViewActive())
        Invalidate();
}
