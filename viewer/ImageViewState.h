// The saved display state of one image: how it was zoomed, turned, clipped and windowed, its
// window/level preset and figure number, its region of interest and its annotation records.
// Its text form is the image state text that layouts and report figures carry.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <vector>

class CDcvImage;
class CImageTile;
class CImageViewState;
class CReport;

// Panel kind names of the "origviewmark" line; "undef" for any other kind, -1 for any other name.
std::string PanelKindName(int kind);
int PanelKindFromName(const std::string& name);

// Fits or scales a state to an output area of width x height on a monitor (calibrated monitors
// give true-size zooms their physical aspect); nothing when the size is the state's own.
void AdaptViewStateToSize(CImageViewState* state, int width, int height, int monitor);

class CImageViewState
{
public:
    explicit CImageViewState(CDcvImage* image);

    CDcvImage* GetImage() const { return m_pImage; }
    void Reset();
    // FALSE (nothing changed) for a null tile or a tile of another image.
    BOOL CaptureFrom(CImageTile* tile);
    std::string Format() const;
    // The tile's own form: no "origviewmark" line.
    std::string Format(BOOL withOrigin) const;
    std::string FormatAnnotations() const;
    // TRUE when both the "sized" and the "light" lines were read.
    BOOL Parse(const char* text);
    // Rescales zoom and offsets for an explicit-zoom state shown at another size
    // (factors limited to keep the zoom within 0.125 ... 8).
    void RescaleZoom(
        int oldWidth, int oldHeight, int oldOffsetX, int oldOffsetY, int newWidth, int newHeight);
    // A report figure read without a window takes the one this program gives an image of its
    // study's modality; a stored window stays.
    void ApplyWindowLevel(CReport* report);
    // The report's figures take the state's clip size, or without a "clip" line the thumbnail
    // size of the study's modality (and the state loses its placement).
    void SetFigureSize(CReport* figure);
    // The annotation records in their extended form.
    std::string GetConvertedAnnotations() const;

    // Line flags of the last parse.
    enum Line {
        kSized,
        kRescale,
        kPixel,
        kParam,
        kStretch,
        kClip,
        kLight,
        kSetName,
        kFigNr,
        kLineCount
    };
    BOOL m_lineRead[kLineCount] = {};
    // Set once the state describes a display (captured from a tile or read from a text);
    // a fresh state leaves a tile's own defaults alone.
    BOOL m_fromDisplay = FALSE;
    BOOL m_roiValid = FALSE;

    int m_stretchValue = 0;
    int m_stretchMode = 0; // zoom mode 0..3
    double m_zoomX = 1.0;
    double m_zoomY = 1.0;
    int m_orientation = 0;
    int m_windowWidth = 0;
    int m_windowCentre = 0;
    BOOL m_invert = FALSE;
    BOOL m_lightFlag = FALSE; // greyscale display of colour images
    std::string m_presetName;
    int m_figureNumber = 0;
    int m_offsetX = 0;
    int m_offsetY = 0;
    int m_outputWidth = 0;
    int m_outputHeight = 0;
    std::vector<std::string> m_annotations; // one record each, ending in a line feed
    double m_midrateX = 0;
    double m_midrateY = 0;
    int m_originViewMark = -1;
    BOOL m_hasRoi = FALSE;
    RECT m_roi {};
    int m_patientOrientation = 0;
    std::string m_patientRow;
    std::string m_patientColumn;

    // The report and transcription figures that show this state; the links set and clear them.
    class CReportImageLink* m_pReportLink = nullptr;
    CReportImageLink* m_pTranscriptionLink = nullptr;

    // Kept for older callers: the text the state was last parsed from.
    std::string m_text;

private:
    void TakeInitialWindow();
    int ImageWidth() const;
    int ImageHeight() const;

    CDcvImage* m_pImage;
};
