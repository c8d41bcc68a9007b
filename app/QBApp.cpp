#include "app/QBApp.h"

#include "report/DicomReportStore.h"
#include "annotations/SpineLabelDialog.h"
#include "frames/T3Image.h"
#include "plugins/PluginManager.h"
#include "report/audio/SpeechMike.h"

#include <QCursor>
#include <QIcon>

CQBApp g_app;

CQBApp::CQBApp()
{
    // The transfer choices in force follow the built-in rows until the settings are read.
    CopyTransferTables();
}

CQBApp::~CQBApp()
{
    // Only what an early exit left behind; ExitInstance normally deleted these already.
    for (CMutex** m : { &m_pDocUpdateMutex, &m_pPumpMessageDataMutex, &m_pImageListMutex,
             &m_pReportDrawerListMutex, &m_pStudyDrawerListMutex, &m_pLightCharListMutex,
             &m_pCachedStudyListMutex, &m_pPacketSizeMutex, &m_pBackDibMutex, &m_pHttpPumpMutex,
             &m_pDcvImageMutex, &m_pImagePanelMutex, &m_pDspihtMutex }) {
        delete *m;
        *m = nullptr;
    }
}
