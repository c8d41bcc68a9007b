#include "app/QBApp.h"
#include "app/QBAppStudyCloseTrim.h"
#include "app/QBCommandLineInfo.h"
#include "app/QBWnd.h"
#include "base/TextCompare.h"
#include "data/DicomDocTemplate.h"
#include "data/RecentFiles.h"
#include "frames/QBMasterFrm.h"

#include <filesystem>

void CQBCommandLineInfo::Parse(const std::vector<std::string>& arguments, BOOL ownSwitches)
{
    m_ownSwitches = ownSwitches;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // "/setup" is a switch; "/home/x.qbs" or "/x.qbs" that exists is a file.
        std::error_code error;
        BOOL isSwitch = !a.empty()
            && (a[0] == '-'
                || (a[0] == '/' && a.find('/', 1) == std::string::npos
                    && !std::filesystem::exists(a, error)));
        ParseParam(isSwitch ? a.substr(1) : a, isSwitch, i + 1 == arguments.size());
    }
}

void CQBCommandLineInfo::ParseParam(const std::string& param, BOOL isSwitch, BOOL)
{
    if (isSwitch) {
        if (m_ownSwitches && ParseSwitch(param))
            return;
    } else if (m_debugPlugins) {
        m_debugPluginNames.push_back(param);
        return;
    }
    ParseFrameworkParam(param, isSwitch);
}

BOOL CQBCommandLineInfo::ParseSwitch(const std::string& text)
{
    m_debugPlugins = FALSE;
    const char* t = text.c_str();
    if (EqualsNoCase(t, "dlldebug"))
        return m_debugPlugins = TRUE;
    if (EqualsNoCase(t, "standby"))
        return m_standby = TRUE;
    if (EqualsNoCase(t, "setup"))
        return m_setup = TRUE;
    if (EqualsNoCase(t, "finalclear"))
        return m_finalClear = TRUE;
    return FALSE;
}

void CQBCommandLineInfo::ParseFrameworkParam(const std::string& param, BOOL isSwitch)
{
    if (isSwitch) {
        const char* t = param.c_str();
        if (EqualsNoCase(t, "p"))
            m_shellCommand = FilePrint;
        else if (EqualsNoCase(t, "dde"))
            m_shellCommand = FileDDE;
        return;
    }
    // The first plain parameter is the file; later ones are left alone.
    if (m_fileName.empty()) {
        m_fileName = param;
        if (m_shellCommand == FileNew)
            m_shellCommand = FileOpen;
    }
}

void CQBApp::ProcessCommandLine()
{
    // The file is the one the start-up parse found: a parser that knows nothing of "dlldebug"
    // would take the first plug-in name for the study.
    if (!m_commandLineFile.empty())
        OpenDocumentFile(m_commandLineFile.c_str());
    else if (!m_standbyState)
        ApplyModalitySettings(0); // the Default row
}

void CQBApp::RegisterDocTemplate()
{
    if (!m_pDocTemplate)
        m_pDocTemplate = std::make_unique<CDicomDocTemplate>();
}

BOOL CQBApp::OpenDocumentFile(LPCSTR path)
{
    if (!path || !*path)
        return FALSE;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return FALSE;
    RegisterDocTemplate();
    // The closed study's memory is given back once the new one has loaded, not meanwhile.
    const CIdleTrimHold trimHold;
    // The open study closes first, unless it may not.
    if (m_pStudyDoc && !CloseStudy(TRUE))
        return FALSE;
    // The panels of the grid show images of the studies that the open is about to close.
    ClearAllViews();
    // The master frame shows the loading progress from before the file is read until the last
    // image has arrived.
    CQBMasterFrm* master = m_pMasterFrame;
    if (master)
        master->BeginStudyOpen();
    const std::string file = path; // the caller's text may go with the document's state
    const BOOL opened = m_pDocTemplate->OpenDocumentFile(file, TRUE) ? TRUE : FALSE;
    if (master && master == m_pMasterFrame)
        master->EndStudyOpen(opened);
    if (!opened)
        return FALSE;
    m_openedFiles.push_back(file);
    return TRUE;
}

BOOL CQBApp::OnDDECommand(LPCSTR command)
{
    m_lastDdeCommand = command ? command : "";
    if (m_commandInProgress)
        return FALSE;
    m_commandInProgress = TRUE;
    m_firstCommand = FALSE;
    BOOL result = FALSE;
    // Not while the program ends or a study closes: the text stays, and runs once standby is
    // reached.
    if (!m_exitRequested && !m_studiesClosing && !m_closing && m_closingStudies.load() == 0) {
        std::string text = m_lastDdeCommand;
        m_lastDdeCommand.clear();
        if (m_pMasterFrame && (m_standbyState || m_dictationMode || m_transcriptionMode))
            SetStandbyMode(FALSE);
        else if (!m_pMasterFrame && !CreateMainFrames(FALSE)) {
            m_commandInProgress = FALSE;
            FatalError("Low resources");
            return FALSE;
        }
        result = ParseDdeCommand(text.c_str());
    }
    // Only a file the program wrote itself (a fetched descriptor) is deleted after opening;
    // a file someone else named is never removed.
    if (result && m_fromDescriptorText && !m_openedFiles.empty()) {
        RemoveFromRecentFiles(m_openedFiles.back());
        std::error_code error;
        std::filesystem::remove(m_openedFiles.back(), error);
    }
    if (m_pMasterFrame && !m_standbyState && !m_dictationMode && !m_transcriptionMode) {
        m_pMasterFrame->activateWindow();
        m_pMasterFrame->raise();
    }
    m_commandInProgress = FALSE;
    return result;
}

BOOL CQBApp::ParseDdeCommand(LPCSTR command)
{
    std::string text = command ? command : "";
    CQBCommandLineInfo::ShellCommand shell;
    std::size_t skip;
    if (text.rfind("[open(\"", 0) == 0) {
        shell = CQBCommandLineInfo::FileOpen;
        skip = 7;
    } else if (text.rfind("[print(\"", 0) == 0) {
        shell = CQBCommandLineInfo::FilePrint;
        skip = 8;
    } else if (text.rfind("[printto(\"", 0) == 0) {
        shell = CQBCommandLineInfo::FilePrintTo;
        skip = 10;
    } else {
        return FALSE;
    }
    std::size_t quote = text.find('"', skip);
    if (quote == std::string::npos)
        return FALSE;
    std::string file = text.substr(skip, quote - skip);
    std::string rest = text.substr(quote);
    if (shell == CQBCommandLineInfo::FileOpen)
        return OpenDocumentFile(file.c_str());
    if (shell == CQBCommandLineInfo::FilePrintTo) {
        // Printer, driver and port, each after the separator ","
        for (int part = 0; part < 3; ++part) {
            if (rest.rfind("\",\"", 0) != 0)
                return FALSE;
            std::size_t end = rest.find('"', 3);
            if (end == std::string::npos)
                return FALSE;
            rest = rest.substr(end);
        }
    }
    // Printing opens the study and closes it again; no page is printed.
    if (!OpenDocumentFile(file.c_str()))
        return FALSE;
    return TRUE;
}
