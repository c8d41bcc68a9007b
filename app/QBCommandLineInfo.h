// The command line: the framework's shell command and file name, and the program's switches.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <vector>

class CQBCommandLineInfo
{
public:
    enum ShellCommand { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, FileNothing };

    // Parses every argument (program name excluded). With ownSwitches FALSE the program's
    // switches count as unknown, as in the framework's own parser.
    void Parse(const std::vector<std::string>& arguments, BOOL ownSwitches = TRUE);
    void ParseParam(const std::string& param, BOOL isSwitch, BOOL isLast);
    BOOL ParseSwitch(const std::string& text);

    ShellCommand m_shellCommand = FileNew;
    std::string m_fileName;
    BOOL m_debugPlugins = FALSE;
    BOOL m_standby = FALSE;
    BOOL m_setup = FALSE;
    BOOL m_finalClear = FALSE;
    BOOL m_ownSwitches = TRUE;
    std::vector<std::string> m_debugPluginNames;

private:
    void ParseFrameworkParam(const std::string& param, BOOL isSwitch);
};
