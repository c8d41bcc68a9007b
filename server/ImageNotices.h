// The notices that image requests send to the master frame, and the records they carry.
// Records hold references; whoever deletes a record gives them back.
#pragma once

#include "base/CompressionInfo.h"
#include "platform/WinTypes.h"

#include <memory>
#include <string>

class CDcvImage;
class CDicomImage;
class CHttpRequest;
struct CImageRecord;

constexpr UINT kFramePixelsMessage = 0xA003;
constexpr UINT kThumbnailPixelsMessage = 0xA004;
constexpr UINT kStreamProgressMessage = 0xA00D;
constexpr UINT kImageLoadedMessage = 0xA00E;
constexpr UINT kItemsAnnouncedMessage = 0xA01A;
constexpr UINT kLoadProgressMessage = 0xA01B;
constexpr UINT kImageArrivedMessage = 0xA01C;
constexpr UINT kItemFinishedMessage = 0xA01D;
constexpr UINT kNoticeBundleMessage = 0xA034;
constexpr UINT kObjectFailedMessage = 0xA039;
constexpr WPARAM kImageLoadedWord = 256;

// The image and the pixel object to bind, one reference on each.
struct CPixelNotice {
    CPixelNotice(CDcvImage* image, CDicomImage* pixels);
    ~CPixelNotice();
    CPixelNotice(const CPixelNotice&) = delete;
    CPixelNotice& operator=(const CPixelNotice&) = delete;
    CDcvImage* image;
    CDicomImage* pixels;
    // The attributes the master frame sets the image's display up from before it binds the
    // pixels, when the sender loaded the image itself; the image is shown already and only
    // the GUI thread may change what the views read. Shared, so that the study model that made
    // the record also gives its deleter.
    std::shared_ptr<CImageRecord> display;
};

// The notices of one image that came whole, in one message: each is one round trip less for
// the sender, which waits while the interface thread paints. Handled in the order of the fields.
struct CNoticeBundle {
    CNoticeBundle() = default;
    ~CNoticeBundle();
    CNoticeBundle(const CNoticeBundle&) = delete;
    CNoticeBundle& operator=(const CNoticeBundle&) = delete;
    WORD generation = 0;
    BOOL thumbnail = FALSE;
    std::unique_ptr<CPixelNotice> pixels;
    CDicomImage* pixelObject = nullptr; // referenced
    DWORD pixelSize = 0;
    DWORD pixelDecoded = 0;
    std::unique_ptr<CCompressionInfo> loaded;
    // The load's progress: the record with its step, then a step of the whole open (0: none).
    std::unique_ptr<CCompressionInfo> progress;
    int progressStep = 0;
    int openStep = 0;
    std::unique_ptr<CCompressionInfo> arrived;
    // The load has ended: its item of the open's progress is done once what it posted before
    // was handled (a study's last item ends its open).
    BOOL itemFinished = FALSE;
};

// An object of the study that could not be loaded: it is shown as failed in its series (in the
// study's series of unreadable objects when its series is not known).
struct CFailedObjectNotice {
    CFailedObjectNotice();
    ~CFailedObjectNotice();
    CFailedObjectNotice(const CFailedObjectNotice&) = delete;
    CFailedObjectNotice& operator=(const CFailedObjectNotice&) = delete;
    WORD generation = 0;
    std::string id;
    int loadNumber = 0;
    std::string failure;
    // The study and series attributes read before the failure; null when none could be read.
    // Shared, so that the study model that made the record also gives its deleter.
    std::shared_ptr<CImageRecord> identity;
};

// A progress record of the image stream.
struct CStreamProgress {
    WORD generation = 0;
    DWORD advance = 0;
};

// Sends to the master frame and waits for its handler; without a master frame the record is
// dropped (and its references given back).
LRESULT SendImageNotice(UINT message, WPARAM wParam);
LRESULT SendImageNotice(UINT message, WPARAM wParam, std::unique_ptr<CPixelNotice> record);
LRESULT SendImageNotice(UINT message, WPARAM wParam, std::unique_ptr<CCompressionInfo> record);
LRESULT SendImageNotice(UINT message, WPARAM wParam, std::unique_ptr<CNoticeBundle> record);
LRESULT SendImageNotice(UINT message, WPARAM wParam, std::unique_ptr<CFailedObjectNotice> record);
// Queues for the master frame without waiting; false (the record dropped) without one.
bool PostImageNotice(UINT message, WPARAM wParam, std::unique_ptr<CStreamProgress> record);
bool PostImageNotice(UINT message, WPARAM wParam, std::unique_ptr<CNoticeBundle> record);

// A compression record of a request's image, filled with SetSizes.
std::unique_ptr<CCompressionInfo> MakeCompressionInfo(
    const CHttpRequest* request, BOOL thumbnail, int kind, DWORD received, DWORD total, BOOL flag);
