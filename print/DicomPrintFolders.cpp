#include "print/DicomPrintFolders.h"

#include "platform/Folders.h"

CDicomPrintFolders::CDicomPrintFolders()
{
    const std::string top = Folders::JoinPath(Folders::UserDataFolder(), "dicomprint");
    m_spool = Folders::JoinPath(top, "spool");
    m_log = Folders::JoinPath(top, "log");
    m_database = Folders::JoinPath(top, "database");
    m_lut = Folders::JoinPath(top, "lut");
}
