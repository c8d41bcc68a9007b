// Straight-line annotations: the distance ruler (length in mm, in pixels without a spacing,
// optional tick marks) and the calibration ruler, on which the user states the real length.
#pragma once

#include "annotations/Annotation.h"

#include <QDialog>
#include <vector>

class QLineEdit;

class CRulerAnnotation : public CAnnotation
{
public:
    void Draw(QPainter* dc, double scale) override;
    void UpdateMeasurement() override;
    void GetBounds(RECT& rect, CImageTile* tile) override;
    int HitTest(int x, int y, CImageTile* tile, BOOL startDrag, BOOL creating) override;
    void Drag(int x, int y, CImageTile* tile, int mode, RECT& rect) override;
    int EndDrag(CImageTile* tile) override;
    const char* GetOptionCommandText() const override { return "Show &tick marks"; }
    void SaveState() override;
    BOOL RestoreState() override;
    std::string Format(BOOL comparisonForm) override;
    int GetType() const override { return kRulerAnnotation; }
    BOOL Parse(BOOL extendedForm, const char* text, BOOL updateFlag) override;

    // Where tick marks fall along a ruler of this value drawn this many display pixels long:
    // measured positions, long every ten steps of the spacing.
    struct Tick {
        double at;
        bool isLong;
    };
    static std::vector<Tick> TickPositions(double value, double displayLength, double scale);

    POINT m_endPoint {};
    POINT m_savedEndPoint {};
    BOOL m_tickMarks = FALSE;
    SIZE m_capExtent {};

protected:
    POINT ValueReference() const override;
    POINT SavedDragOrigin(int mode) const override;
    // The line, caps (or ticks), handles and labels.
    void DrawLine(QPainter* dc, double scale, BOOL ticks);
    // End point and text of a record after the header; null when one is missing.
    const char* ParseLine(const char* p, POINT& end, std::string& text) const;
    std::string FormatLine(const char* keyword, BOOL comparisonForm);
};

class CCalibrationAnnotation : public CRulerAnnotation
{
public:
    void Draw(QPainter* dc, double scale) override;
    void UpdateMeasurement() override { }
    int EndDrag(CImageTile* tile) override;
    BOOL HasEditCommand() const override { return TRUE; }
    const char* GetEditCommandText() const override { return "&Edit value ..."; }
    void Edit() override;
    std::string Format(BOOL comparisonForm) override;
    BOOL IsCalibration() const override { return TRUE; }
    int GetType() const override { return kCalibrationAnnotation; }
    BOOL Parse(BOOL extendedForm, const char* text, BOOL updateFlag) override;
    // Sets the value from the text entered: a positive length, else "? mm" and no value.
    void SetEnteredText(const std::string& text);

    BOOL m_valueSet = FALSE;
};

// Asks for the real length of a calibration ruler in mm.
class CCalibrationValueDialog : public QDialog
{
public:
    CCalibrationValueDialog(QWidget* parent, const std::string& text);
    std::string GetText() const;

private:
    QLineEdit* m_pEdit = nullptr;
};
