// The prompt shown before an image made in the viewer is attached to a report: send the
// image, or every viewer-made image of its series, to the server first. Both end with 1;
// "Cancel" ends with 2.
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>

class CDcvImage;
class QPushButton;

constexpr int IDC_SEND_IMAGE = 4765;
constexpr int IDC_SEND_SERIES = 4766;

class CSendViewerImageDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CSendViewerImageDlg(CDcvImage* image, QWidget* parent = nullptr);

    // The buttons by their control ids (IDC_SEND_IMAGE, IDC_SEND_SERIES, IDCANCEL).
    QPushButton* Button(int id) const;

private:
    void OnSendImage();
    void OnSendSeries();

    CDcvImage* m_image; // not owned
    QPushButton* m_sendImage;
    QPushButton* m_sendSeries;
    QPushButton* m_cancel;
};

// Runs the prompt for the image; true when the image or its series was sent. False without
// an image, and nothing is shown then.
BOOL RunSendViewerImagePrompt(CDcvImage* image);
