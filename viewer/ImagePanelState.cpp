// The image panel's state text: a compact form that names series by their positions among the
// open studies, and a detailed form that lists every image with its own view state.
#include "data/StudyHost.h"
#include "viewer/ImagePanel.h"
#include "viewer/LightSetting.h"
#include "viewer/ViewerHost.h"
#include "viewer/WordReader.h"

#include "base/ZoomModeCodes.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"
#include "viewer/LinkGroup.h"
#include "viewer/TileGeometry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

std::vector<CDcvStudy*> OpenStudies()
{
    return StudyHost().CurrentDocument() ? StudyHost().CurrentDocument()->GetStudies() : std::vector<CDcvStudy*>();
}

// A null study, a missing document and a negative index all give 0, so the state text has a number
// in this place in every case.
int StudyIndexOf(const CDcvStudy* study)
{
    if (!study || !StudyHost().CurrentDocument())
        return 0;
    return std::max(0, StudyHost().CurrentDocument()->GetStudyIndex(study));
}

// The positions come from a state text and may not fit the studies open now. Either one out of
// range gives null, and AddSeries then adds nothing.
CDcvGroup* SeriesAt(int studyIndex, int seriesIndex)
{
    const std::vector<CDcvStudy*> studies = OpenStudies();
    if (studyIndex < 0 || studyIndex >= int(studies.size()))
        return nullptr;
    CDcvStudy* study = studies[studyIndex];
    if (!study || seriesIndex < 0 || seriesIndex >= study->GetGroupCount())
        return nullptr;
    return study->GetGroup(seriesIndex);
}

// Adds the view states of a series, captured from the tiles of its panel in the monitor card's
// study panel. Without that card, or before the card shows the series, the series' images
// come with their default display.
void AddSeries(int studyIndex, int seriesIndex, std::vector<CImageViewState*>& states)
{
    CDcvGroup* group = SeriesAt(studyIndex, seriesIndex);
    if (!group)
        return;
    // The states added here and below are new objects that the caller has to delete: ReadStateText
    // does so when a text is cut, CreateFromState once the panel is made.
    if (CImagePanel* thumbnails = ViewerObjects().MonitorCardGroupPanel(group)) {
        for (CImageTile* tile : thumbnails->GetTiles())
            if (CDcvImage* image = tile->GetImage())
                states.push_back(image->CreateViewState(tile));
        return;
    }
    for (CDcvImage* image : group->GetImages())
        if (image)
            states.push_back(new CImageViewState(image));
}

} // namespace

// All three identifiers have to match exactly. The search goes on past a group with the right
// series UID that lacks the image, since several groups can carry the same UID. Null means the
// image is not among the open studies.
CDcvImage* FindImageByUids(
    const std::string& studyKey, const std::string& seriesUid, const std::string& imageId)
{
    for (CDcvStudy* study : OpenStudies()) {
        if (!study || study->GetStudyKey() != studyKey)
            continue;
        for (int g = 0; g < study->GetGroupCount(); ++g) {
            CDcvGroup* group = study->GetGroup(g);
            if (!group || group->GetSeriesUid() != seriesUid)
                continue;
            for (CDcvImage* image : group->GetImages())
                if (image && image->GetImageID() == imageId)
                    return image;
        }
    }
    return nullptr;
}

// The parts are written in the order ReadStateText expects them. Its closing part looks for zoom,
// light, invert and smartlinkid once each in that sequence, so a part moved elsewhere would be
// left unread.
void CImagePanel::WriteState(std::string& text, int detailed)
{
    text.clear();
    CImageTile* first = m_tiles.empty() ? nullptr : m_tiles.front();
    CDcvImage* firstImage = first ? first->GetImage() : nullptr;
    CDcvStudy* study = firstImage ? firstImage->GetStudy() : nullptr;
    const int studyIndex = StudyIndexOf(study);
    const int seriesIndex = study && firstImage->GetGroup()
        ? std::max(study->IndexOfGroup(firstImage->GetGroup()), 0)
        : 0;
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%d %d %d %d %d %d", m_columns, m_rows, m_tileLayoutFlag,
        m_current, studyIndex, seriesIndex);
    text = buffer;
    if (detailed) {
        std::snprintf(buffer, sizeof buffer, " detailed %d %d %d %d", CLinkGroupList::KeyOf(this),
            GetCineSpeed(), m_cineMode, m_cineDirection);
        text += buffer;
        // Hundreds of tiles: appended piece by piece, no temporary per piece.
        for (CImageTile* tile : m_tiles) {
            CDcvImage* image = tile->GetImage();
            CDcvStudy* s = image ? image->GetStudy() : nullptr;
            CDcvGroup* g = image ? image->GetGroup() : nullptr;
            // A missing study, group or image leaves its field empty but keeps the bar, so the
            // reader can still split the entry by position.
            text += " [";
            if (s)
                text += s->GetStudyKey();
            text += '|';
            if (g)
                text += g->GetSeriesUid();
            text += '|';
            if (image)
                text += image->GetImageID();
            text += '|';
            text += tile->FormatViewState();
            text += ']';
            // The first tile tells about how long the whole text grows.
            if (tile == m_tiles.front())
                text.reserve(text.size() * (m_tiles.size() + 1));
        }
        std::snprintf(buffer, sizeof buffer, " smartlinkid %d", m_spatialLinkId);
        text += buffer;
        return;
    }
    // The compact form writes this entry here and again at the end. The reader consumes one word
    // straight after the six numbers whatever it is, so without this entry it would swallow the
    // first multiseries or zoom word.
    std::snprintf(buffer, sizeof buffer, " smartlinkid %d", m_spatialLinkId);
    text += buffer;
    // Further series in the order the tiles first show them.
    std::vector<CDcvGroup*> seen;
    // The first series is already named by the six leading numbers, so it counts as seen and is
    // not repeated as multiseries.
    if (firstImage)
        seen.push_back(firstImage->GetGroup());
    for (CImageTile* tile : m_tiles) {
        CDcvImage* image = tile->GetImage();
        CDcvGroup* group = image ? image->GetGroup() : nullptr;
        if (!group || std::find(seen.begin(), seen.end(), group) != seen.end())
            continue;
        seen.push_back(group);
        CDcvStudy* s = image->GetStudy();
        std::snprintf(buffer, sizeof buffer, " multiseries %d %d", StudyIndexOf(s),
            s ? std::max(s->IndexOfGroup(group), 0) : 0);
        text += buffer;
    }
    if (CImageTile* current = GetCurrentTile()) {
        // The centre is stored as the fraction of the displayed image that lies at the middle of
        // the view, which does not depend on the view's size. A view width of 400, an offset of
        // -50 and a display width of 1000 give (200 + 50) / 1000 = 0.25. Without a display size it
        // is the middle, 0.5.
        const double cx = current->m_displayWidth > 0
            ? double(current->m_viewWidth / 2 - current->m_offsetX) / current->m_displayWidth
            : 0.5;
        const double cy = current->m_displayHeight > 0
            ? double(current->m_viewHeight / 2 - current->m_offsetY) / current->m_displayHeight
            : 0.5;
        std::snprintf(buffer, sizeof buffer, " zoom %d %d ", current->m_orientation,
            ZoomModeToStoredCode(current->m_zoomMode));
        text += buffer + FormatFixed(current->m_storedZoomX) + " "
            + FormatFixed(current->m_storedZoomY) + " " + FormatFixed(cx) + " " + FormatFixed(cy);
    }
    // The preset is written only when every tile shares it; the range and initial items of the
    // bar's menu (protected) stand for the image's own values and are not carried.
    if (first && firstImage && !first->GetLightSettingName().empty()
        && !ViewerSettings().IsProtectedLightPreset(
            StudyHost().ModalityIndex(firstImage->GetModality().c_str()), first->GetLightSettingName())) {
        const std::string name = first->GetLightSettingName();
        bool same = true;
        for (CImageTile* tile : m_tiles)
            same = same && tile->GetLightSettingName() == name;
        if (same) {
            // The length goes before the name because a name may contain spaces: "Lung 2" is
            // written as light 6 Lung 2, and the reader takes 6 bytes.
            std::snprintf(buffer, sizeof buffer, " light %d ", int(name.size()));
            text += buffer + name;
        }
    }
    // One flag stands for the whole panel: that of the current tile, or of the first tile if there
    // is no current one.
    CImageTile* shown = GetCurrentTile() ? GetCurrentTile() : first;
    if (shown && shown->m_invert)
        text += " invert";
    std::snprintf(buffer, sizeof buffer, " smartlinkid %d", m_spatialLinkId);
    text += buffer;
}

// On TRUE the caller owns the states in v and has to delete them; on FALSE there are none. The
// values are reset at the start without deleting states already in v, so pass one that owns none.
BOOL CImagePanel::ReadStateText(const std::string& text, CImagePanelStateValues& v)
{
    v = CImagePanelStateValues {};
    CWordReader w(text);
    // A text that ends where a value is still due was cut: it makes no panel.
    auto cut = [&v] {
        // Frees what was collected before the cut, so a failed read leaves the caller nothing to
        // delete.
        for (CImageViewState* state : v.states)
            delete state;
        v.states.clear();
        return FALSE;
    };
    int studyIndex = 0;
    int seriesIndex = 0;
    if (!(w.Int(v.columns) && w.Int(v.rows) && w.Int(v.flag) && w.Int(v.currentIndex)
            && w.Int(studyIndex) && w.Int(seriesIndex)))
        return cut();
    v.flag = v.flag ? 1 : 0;
    bool compact = true;
    bool tail = true;
    std::string word;
    // This word is consumed in any case. One that is none of the three known here is passed over
    // and the text is read on as compact.
    if (!w.AtEnd() && w.Word(word)) {
        if (word == "detailed") {
            compact = false;
            if (!(w.Int(v.cineLinkKey) && w.Int(v.cineSpeed) && w.Int(v.cineMode)
                    && w.Int(v.cineDirection)))
                return cut();
            std::string entry;
            while (w.Bracket(entry)) {
                // study key | series UID | image identifier | view state
                const size_t a = entry.find('|');
                // A position that was not found is handed on, so checking the third bar covers all
                // three. Only the first three bars split the entry; later ones belong to the view
                // state.
                const size_t b = a == std::string::npos ? a : entry.find('|', a + 1);
                const size_t c = b == std::string::npos ? b : entry.find('|', b + 1);
                if (c == std::string::npos)
                    continue;
                CDcvImage* image = FindImageByUids(entry.substr(0, a),
                    entry.substr(a + 1, b - a - 1), entry.substr(b + 1, c - b - 1));
                // An image that is not open now is dropped without failing the text, so the panel
                // can come back with fewer tiles than were written.
                if (image)
                    v.states.push_back(image->CreateViewStateFromText(entry.c_str() + c + 1));
            }
            // An entry opened but never closed.
            if (w.Peek(word) && word[0] == '[')
                return cut();
            // The detailed form looks for the closing parts only if text is left after the
            // entries; the compact form looks for them in any case.
            tail = !w.AtEnd();
        } else if (word == "cinelink") {
            if (!w.Int(v.cineLinkKey))
                return cut();
        } else if (word == "smartlinkid") {
            if (!w.Int(v.spatialLinkId))
                return cut();
        }
    }
    if (compact) {
        // The compact text carries no cine settings, so fixed values are used.
        v.cineSpeed = 5;
        v.cineMode = 0;
        v.cineDirection = 1;
        // The series from the leading numbers comes first and the multiseries entries follow in
        // text order. The current index counts through all of them together, so this order decides
        // which image it means.
        AddSeries(studyIndex, seriesIndex, v.states);
        // Peek leaves the word in place, so the first word that is not multiseries is still there
        // for the checks that follow.
        while (w.Peek(word) && word == "multiseries") {
            w.Word(word);
            int s = 0, g = 0;
            if (!w.Int(s) || !w.Int(g))
                return cut();
            AddSeries(s, g, v.states);
        }
    }
    if (tail) {
        // Each part may be missing, but the order is fixed: with invert written before light, the
        // light part would never be reached.
        if (w.Peek(word) && word == "zoom") {
            w.Word(word);
            int code = 0;
            if (!(w.Int(v.zoom.orientation) && w.Int(code) && w.Double(v.zoom.zoomX)
                    && w.Double(v.zoom.zoomY) && w.Double(v.zoom.centreX)
                    && w.Double(v.zoom.centreY)))
                return cut();
            v.zoom.zoomMode = StoredCodeToZoomMode(code);
            v.zoom.present = 1;
        }
        if (w.Peek(word) && word == "light") {
            w.Word(word);
            int n = 0;
            if (!w.Int(n) || !w.Bytes(n, v.presetName))
                return cut();
        }
        if (w.Peek(word) && word == "invert") {
            w.Word(word);
            v.invert = 1;
        }
        if (w.Peek(word) && word == "smartlinkid") {
            w.Word(word);
            if (!w.Int(v.spatialLinkId))
                return cut();
        }
    }
    // A well-formed text whose images are all absent from the open studies makes no panel either.
    return v.states.empty() ? FALSE : TRUE;
}

CImagePanel* CImagePanel::CreateFromState(CPanelContainer* owner, QWidget* parentWindow,
    const std::string& typeName, const std::string& text, int miniature)
{
    if (typeName != "image" || !StudyHost().CurrentDocument())
        return nullptr;
    CImagePanelStateValues v;
    if (!ReadStateText(text, v))
        return nullptr;
    CImagePanel* panel = Create(owner, parentWindow, v.states, v.columns, v.rows, v.flag,
        v.currentIndex, v.cineSpeed, v.cineMode, v.cineDirection, miniature, -1, &v.zoom);
    // The image pointer is kept for the preset lookup further down and has to be taken before the
    // states are deleted. front() is valid because ReadStateText returns TRUE only with at least
    // one state.
    CDcvImage* firstImage = v.states.front()->GetImage();
    for (CImageViewState* state : v.states)
        delete state;
    if (!panel)
        return nullptr;
    panel->ReadState(text);
    // A key of 0 means no cine link. Any other key is registered as pending along with the panel.
    if (v.cineLinkKey != 0)
        CLinkGroupList::Instance().AddPending(v.cineLinkKey, panel);
    // A negative id leaves the panel's own value as it is.
    if (v.spatialLinkId >= 0)
        panel->m_spatialLinkId = v.spatialLinkId;
    if (!v.presetName.empty() && firstImage) {
        const int slot = StudyHost().ModalityIndex(firstImage->GetModality().c_str());
        // Holds the reader to the rule WriteState follows: a protected preset named in a text is
        // ignored. A preset that cannot be found leaves window, level and name untouched.
        if (!ViewerSettings().IsProtectedLightPreset(slot, v.presetName)) {
            int node = ViewerSettings().FindLightPresetNode(slot, v.presetName);
            if (const CLightSetting* preset = ViewerSettings().GetNextLightPresetAt(slot, node)) {
                panel->UseLightWindowLevel(
                    int(preset->m_window), int(preset->m_level), TRUE, TRUE, TRUE);
                panel->SetLightSettingName(v.presetName, FALSE, FALSE);
            }
        }
    }
    if (v.invert)
        panel->UseLightInvert(1, TRUE, TRUE, TRUE);
    return panel;
}

void CImagePanel::ApplyZoomRecord(const CImagePanelZoomRecord* record)
{
    CImagePanelZoomRecord r;
    if (record)
        r = *record;
    // True-shape zoom needs a plane for each tile and a valid calibration. If either is missing,
    // or no record is given, the default zoom record replaces the whole request, its centre
    // included.
    if (!record
        || (IsTrueShapeZoomMode(r.zoomMode) && (!AllTilesHavePlane() || !m_calibration.valid))) {
        r = CImagePanelZoomRecord {};
        r.present = 1;
    }
    if (IsTrueShapeZoomMode(r.zoomMode))
        RefreshTiles();
    for (CImageTile* tile : m_tiles) {
        int changed = 1;
        tile->SetZoom(r.zoomMode, r.zoomX, r.zoomY, &changed, TRUE, TRUE);
        // Undoes the centre fraction made by WriteState: a view width of 400, a display width of
        // 1000 and a centre of 0.25 give 200 - 250 = -50. It comes after SetZoom so that the
        // display size used belongs to the new zoom. Other zoom modes ignore the stored centre.
        if (IsExplicitZoomMode(r.zoomMode)) {
            const int x = tile->m_viewWidth / 2 - RoundHalf(tile->m_displayWidth * r.centreX);
            const int y = tile->m_viewHeight / 2 - RoundHalf(tile->m_displayHeight * r.centreY);
            tile->SetOffset(x, y, &changed, FALSE);
        }
    }
    InvalidateTileViews();
}
