#include "print/DicomPrintFolders.h"

#include "platform/Folders.h"
#include "server/ServerHost.h"

#include <algorithm>

CDicomPrintFolders::CDicomPrintFolders()
{
    const std::string top = Folders::JoinPath(Folders::UserDataFolder(), "dicomprint");
    m_spool = Folders::JoinPath(top, "spool");
    m_log = Folders::JoinPath(top, "log");
    m_database = Folders::JoinPath(top, "database");
    m_lut = Folders::JoinPath(top, "lut");
}

int GetDicomLogSize()
{
    const int size = SessionHost().GetMachineInt("Special", "DicomLogSize", 25);
    return std::clamp(size, 1, GetMaxDicomLogSize());
}
