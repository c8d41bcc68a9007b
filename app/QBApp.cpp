#include "app/QBApp.h"

#include "annotations/SpineLabelDialog.h"
#include "app/CoreHosts.h"
#include "app/ImagePanelMaker.h"
#include "app/MonitorInfo.h"
#include "app/QBWnd.h"
#include "app/ViewerHosts.h"
#include "data/DicomDocTemplate.h"
#include "data/WindowLut.h"
#include "frames/CardWindows.h"
#include "frames/T3Image.h"
#include "platform/Joystick.h"
#include "platform/LocalService.h"
#include "plugins/PluginManager.h"
#include "report/DicomReportStore.h"
#include "report/audio/SpeechMike.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "server/MemoryManager.h"
#include "viewer/MagnifierWindow.h"
#include "viewer/PanelFactory.h"

#include <QCursor>
#include <QIcon>
#include <QTimer>

#include <iterator>

namespace
{

// What the application object lets go at its end stays reachable here, as it was from the
// members before, so leak checkers still count it as the program's own. A plain array: it
// outlives every destructor.
void* g_leftAtEnd[24] = {};

} // namespace

CQBApp g_app;

CQBApp::CQBApp()
{
    InstallCoreHosts();
    InstallViewerHosts();
    InstallModalRouter();
    // The transfer choices in force follow the built-in rows until the settings are read.
    CopyTransferTables();
}

CQBApp::~CQBApp()
{
    // What the exit steps (ExitInstance) did not free is let go here, not freed: by now the Qt
    // application and the statics made after this object are gone, and a window, a document or a
    // scheduler freed now could reach them. The locks and the lists of plain records go with the
    // members.
    std::size_t kept = 0;
    const auto letGo = [&kept](auto&... owned) {
        static_assert(sizeof...(owned) <= std::size(g_leftAtEnd));
        ((g_leftAtEnd[kept++] = static_cast<void*>(owned.release())), ...);
    };
    letGo(m_pStandbyWnd, m_pPluginManager, m_pSpeechMike, m_pFootPedal, m_pSpineLabelDialog,
        m_pButtonImageList, m_pLocalService, m_pCacheManager, m_pMemoryManager, m_pProcScheduler,
        m_pStartScheduler, m_pDocTemplate, m_pCardWindows, m_pMagnifier, m_pPanelFactory,
        m_pImagePanelMaker, m_pHourlyTimer, m_pMarkerTimer, m_pActivityTimer, m_pPrefetchTimer);
}
