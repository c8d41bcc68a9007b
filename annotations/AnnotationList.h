// The annotations of one displayed image, in ascending number order, with the mapping of image
// pixels to the tile's display and the view-state values that the records need. It makes the
// annotations, numbers them, draws them, reads and writes their records, and draws the
// patient-orientation letters and cube.
#pragma once

#include "annotations/Annotation.h"
#include "platform/WinTypes.h"

#include <string>
#include <vector>

class CImageTile;
class QPainter;

// The patient orientation of an image: letters (at most 3 each) and direction cosines.
struct CPatientOrientation {
    char row[4] = "";
    char column[4] = "";
    double rowCosines[3] = { 0, 0, 0 };
    double columnCosines[3] = { 0, 0, 0 };
};

class CReport;

// While one is alive, the numbered labels made share one figure number: the first draws it from
// the study's report, the others take it. One user action makes its label on every tile that
// shows the image (and on linked panels), and those copies are one figure.
class CSharedFigureNumber
{
public:
    CSharedFigureNumber() { ++s_depth; }
    ~CSharedFigureNumber()
    {
        if (--s_depth == 0)
            s_number = 0;
    }
    CSharedFigureNumber(const CSharedFigureNumber&) = delete;
    CSharedFigureNumber& operator=(const CSharedFigureNumber&) = delete;
    // The number for a label made now (1 without a report).
    static int Next(CReport* report);

private:
    static inline int s_depth = 0;
    static inline int s_number = 0;
};

class CAnnotationList
{
public:
    CAnnotationList();
    virtual ~CAnnotationList();
    CAnnotationList(const CAnnotationList&) = delete;
    CAnnotationList& operator=(const CAnnotationList&) = delete;

    // ---- Geometry ----
    void SetDisplaySize(int width, int height);
    void SetScale(double scaleX, double scaleY);
    void SetOrientation(int code, double scaleX, double scaleY, int offsetX, int offsetY);
    // The tile's mapping before each drawing.
    void SetViewMapping(int orientation, double scaleX, double scaleY, int offsetX, int offsetY)
    {
        SetOrientation(orientation, scaleX, scaleY, offsetX, offsetY);
    }
    POINT ImageToDisplay(int x, int y) const;
    POINT DisplayToImage(int x, int y) const;
    // Binds the list to its tile and image size.
    void AttachTile(CImageTile* tile, int width, int height, int flags);
    CImageTile* GetTile() const { return m_pTile; }

    // ---- Factory and queries ----
    CAnnotation* CreateAnnotation(
        int type, int x, int y, COLORREF colour, int imageWidth, int imageHeight, int orientation);
    // With the tile's colour settings, image size and orientation.
    CAnnotation* CreateAnnotation(int type, int x, int y);
    BOOL HasAnnotations(BOOL calibration) const;
    int GetCount() const { return int(m_annotations.size()); }
    CAnnotation* GetAt(int index) const;
    int IndexOf(const CAnnotation* annotation) const;
    // The type code at the index, -1 out of range.
    int GetTypeAt(int index) const;
    CAnnotation* SelectAt(int index);

    // ---- Changes by index (out of range does nothing) ----
    void RemoveAt(int index);
    void SetColorAt(int index, COLORREF colour);
    void ToggleShowIndexAt(int index);
    void ToggleShowValueAt(int index);
    void ToggleTickMarksAt(int index);
    void ParseRecordAt(int index, const std::string& record);
    BOOL UpdateMeasurements();
    void Remove(CAnnotation* annotation);
    // Either every calibration ruler or every other annotation.
    void RemoveAll(BOOL calibration);
    // Drops the spine labels placed from another view; returns how many went.
    // Only the labels that no label of the study's model holds go (read from a record).
    int RemoveLinkedSpineLabels();

    // The names the image panel's text commands use.
    void SelectAnnotation(int index, int) { SelectAt(index); }
    void SetAnnotationColor(int index, COLORREF colour) { SetColorAt(index, colour); }
    void ToggleAnnotationIndex(int index) { ToggleShowIndexAt(index); }
    void ToggleAnnotationValue(int index) { ToggleShowValueAt(index); }
    void ToggleTickMarks(int index) { ToggleTickMarksAt(index); }
    void UpdateAnnotation(int index, const std::string& record) { ParseRecordAt(index, record); }
    void DeleteAnnotation(int index) { RemoveAt(index); }
    void DeleteAnnotations(int scope) { RemoveAll(scope != 0 ? TRUE : FALSE); }

    // ---- Drawing ----
    void DrawAnnotations(QPainter* dc, double scale);
    void DrawCalibrationRulers(QPainter* dc, double scale);
    void DrawOrientationLabels(
        QPainter* dc, const RECT& imageRect, int tileWidth, int tileHeight, double scale);
    void DrawFigure(
        QPainter* dc, const RECT& imageRect, int tileWidth, int tileHeight, double scale);

    // ---- Patient orientation ----
    void SetPatientOrientation(const CPatientOrientation& orientation);
    void ComputeFigure(BOOL undetermined, const double row[3], const double column[3]);
    int GetPlaneKind() const;
    POINT OrientOffset(int x, int y) const;
    const CPatientOrientation& GetPatientOrientation() const { return m_orientationRecord; }
    int GetFigureNumber() const { return m_figureNumber; }
    // The letters and the point each goes to, as DrawOrientationLabels places them.
    struct LetterPlacement {
        std::string text;
        POINT at;
    };
    std::vector<LetterPlacement> PlaceOrientationLetters(
        const RECT& visible, int tileWidth, int tileHeight, double scale) const;
    // The letters of row and column directions for an orientation code, placed in the visible
    // rectangle of a tile.
    static std::vector<LetterPlacement> PlaceLetters(const std::string& row,
        const std::string& column, int orientation, const RECT& visible, int tileWidth,
        int tileHeight, double scale);
    static void DrawLetters(
        QPainter* dc, const std::vector<LetterPlacement>& letters, double scale);

    // ---- Records ----
    std::string FormatAll(BOOL comparisonForm) const;
    BOOL Parse(const char* text, int imageWidth, int imageHeight, BOOL apply);
    std::string ConvertRecords(const std::string& text);
    void SortById();

    int m_imageWidth = 256;
    int m_imageHeight = 256;
    int m_displayWidth = 0;
    int m_displayHeight = 0;
    int m_zoomMode = 1;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    int m_orientation = 0;
    int m_offsetX = 0;
    int m_offsetY = 0;
    int m_stateWidth = 256;
    int m_stateHeight = 256;
    double m_pixelSpacingX = 0;
    double m_pixelSpacingY = 0;
    double m_rescaleIntercept = 0;
    double m_rescaleSlope = 1.0;
    int m_rescaleType = 0;
    int m_stretchMode = 1;
    std::string m_presetName;
    BOOL m_sizedRead = FALSE, m_rescaleRead = FALSE, m_pixelRead = FALSE, m_paramRead = FALSE,
         m_stretchRead = FALSE, m_clipRead = FALSE, m_lightRead = FALSE, m_setnameRead = FALSE;
    int m_window = 0;
    int m_level = 0;
    BOOL m_invert = FALSE;
    BOOL m_greyscale = FALSE;
    BOOL m_roiRead = FALSE;
    BOOL m_roiShown = FALSE;
    int m_roiRect[4] = {};
    // The "patient_orientation" line: the cube's colour and the letters as stored.
    int m_patientOrientation = 0x00FF00;
    std::string m_patientRow;
    std::string m_patientColumn;

private:
    // Any type without a kind makes nothing.
    CAnnotation* NewOfType(int type) const;
    // A record line: its annotation type and whether it is the extended form; 0 when none.
    static int RecordType(const char* line, BOOL& extended, const char*& rest);
    void ReadViewStateLine(const char* line, int imageWidth, int imageHeight);

    std::vector<CAnnotation*> m_annotations;
    CPatientOrientation m_orientationRecord;
    // The cube's row and column directions (unit length); its points are made when it is
    // drawn, so that a list whose cube is never shown does not carry them.
    double m_cubeRow[3] = { 1, 0, 0 };
    double m_cubeColumn[3] = { 0, 1, 0 };
    CImageTile* m_pTile = nullptr;
    int m_figureNumber = -1;
};

// The orientation letters of an image whose rows and columns run along the given directions,
// placed as a tile places them in a box of width x height centred on (x, y) and kept inside
// (0, 0, width, height), at scale 1 and without turning; none without directions or size.
std::vector<CAnnotationList::LetterPlacement> PlaceOrientationLabels(
    const double row[3], const double column[3], int x, int y, int width, int height);
void DrawOrientationLabels(const double row[3], const double column[3], QPainter* dc, int x,
    int y, int width, int height);

