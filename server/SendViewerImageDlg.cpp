/*
 * Asks whether a viewer-made image, or its whole series, goes to the server, and passes the choice
 * to the UI host. RunSendViewerImagePrompt is the way in: it builds the dialog on the GUI thread,
 * runs it through the host and turns the dialog's result into a BOOL. The send is started from the
 * button handler, before the dialog ends.
 */
#include "server/SendViewerImageDlg.h"

#include "server/ServerClient.h"
#include "server/ServerHost.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CSendViewerImageDlg::CSendViewerImageDlg(CDcvImage* image, QWidget* parent)
    : QDialog(parent)
    , m_image(image)
{
    setWindowTitle(QStringLiteral(" Images created by viewer"));
    auto* text = new QLabel(
        QStringLiteral("The image selected was created in your viewer, not on the server. You "
                       "should send it to the server before attaching to the report, so it "
                       "becomes available for other users reading the report."),
        this);
    text->setWordWrap(true);
    auto* question = new QLabel(QStringLiteral("Send image to server?"), this);
    m_sendImage = new QPushButton(QStringLiteral("Send image"), this);
    m_sendSeries = new QPushButton(QStringLiteral("Send series"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_sendImage->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_sendImage);
    buttons->addWidget(m_sendSeries);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(question);
    layout->addLayout(buttons);
    connect(m_sendImage, &QPushButton::clicked, this, [this] { OnSendImage(); });
    connect(m_sendSeries, &QPushButton::clicked, this, [this] { OnSendSeries(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
}

QPushButton* CSendViewerImageDlg::Button(int id) const
{
    switch (id) {
    case IDC_SEND_IMAGE:
        return m_sendImage;
    case IDC_SEND_SERIES:
        return m_sendSeries;
    case IDCANCEL:
        return m_cancel;
    default:
        return nullptr;
    }
}

void CSendViewerImageDlg::OnSendImage()
{
    UiHost().SendImage(m_image);
    done(IDOK);
}

void CSendViewerImageDlg::OnSendSeries()
{
    // The series is looked up only when the button is clicked. A dialog made without an image
    // passes a null group on to the host.
    UiHost().SendSeriesImages(m_image ? StudyModelHost().GroupOf(m_image) : nullptr);
    done(IDOK);
}

BOOL RunSendViewerImagePrompt(CDcvImage* image)
{
    if (!image)
        return FALSE;
    // The dialog is built inside the work and not before it, because Qt widgets must be created on
    // the GUI thread and the caller may be a worker. The caller waits for the result, so the image
    // has to stay alive only for the length of this call.
    const int result = RunOnGuiThread([image] {
        CSendViewerImageDlg dialog(image);
        return UiHost().DoModalDialog(&dialog);
    });
    return result == IDOK ? TRUE : FALSE;
}
