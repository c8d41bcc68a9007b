// The dialog in which the user measures a monitor's scale: a horizontal and a vertical ruler
// stretched by dragging or with the arrow keys until they match a real ruler held to the
// screen. A disclaimer page comes first unless the user switched it off.
#pragma once

#include "frames/QBDialog.h"
#include "platform/WinTypes.h"
#include "settings/CalibRuler.h"

#include <QRect>
#include <QString>

class CMonitorInfo;
class QCheckBox;
class QPlainTextEdit;
class QPushButton;

class CMonitorCalibDlg : public CQBDialog
{
public:
    static constexpr int kDialogId = 802;
    enum ControlId {
        kHorizontalStripId = 3642,
        kVerticalStripId = 3641,
        kMessageAreaId = 3650,
        kDisclaimerId = 3652,
        kDontShowId = 3651,
    };
    // Pixels per 10 mm of a monitor never calibrated: 0.5 mm a pixel.
    static constexpr double kStartScale = 20.0;

    CMonitorCalibDlg(CMonitorInfo* info, BOOL askedByUser = FALSE, QWidget* parent = nullptr);
    ~CMonitorCalibDlg() override;

    // IDOK with the measured scales in m_scaleX and m_scaleY (mm per pixel), IDCANCEL otherwise.
    int DoModal();

    void ShowPage(bool disclaimer);
    bool IsDisclaimerPage() const { return m_disclaimerPage; }
    void OnOK() override;
    void OnCancel() override;
    // Millimetres per pixel along each axis.
    double GetCalibX() const { return 10.0 * m_horizontal.GetScaleFactor(); }
    double GetCalibY() const { return 10.0 * m_vertical.GetScaleFactor(); }

    CCalibRuler& GetHorizontalRuler() { return m_horizontal; }
    CCalibRuler& GetVerticalRuler() { return m_vertical; }
    const QString& GetMessage() const { return m_message; }
    QRect GetMessageArea() const { return m_messageArea; }
    QPushButton* GetOkButton() const { return m_pOk; }
    QCheckBox* GetDontShowBox() const { return m_pDontShow; }
    QPlainTextEdit* GetDisclaimerEdit() const { return m_pDisclaimer; }

    CMonitorInfo* m_pInfo;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;

protected:
    BOOL OnInitDialog();
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Takes the arrow keys for the rulers; true when the key was one of them.
    bool PreTranslateKey(int key);
    void FitToMonitor();
    void ChooseMessage();

    BOOL m_askedByUser;
    QString m_message;
    bool m_disclaimerPage = true;
    CCalibRuler m_horizontal;
    CCalibRuler m_vertical;
    // The areas of the template's hidden controls.
    QRect m_horizontalStrip;
    QRect m_verticalStrip;
    QRect m_messageArea;
    QSize m_client;
    QPlainTextEdit* m_pDisclaimer = nullptr;
    QCheckBox* m_pDontShow = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pCancel = nullptr;
};
