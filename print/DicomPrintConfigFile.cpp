/*
 * Writes a temporary copy of a configuration, with the folders from CDicomPrintFolders put in, and
 * deletes it when the object ends; m_path is set last, after the checks, so a failed Create leaves
 * it as it was.
 */
#include "print/DicomPrintConfigFile.h"

#include "platform/Folders.h"
#include "print/DicomPrintFolders.h"

#include <QCoreApplication>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

// The server's configuration download stops at 8 MB; a file beyond that is not one of ours.
constexpr std::uintmax_t kLargestConfiguration = 8u << 20;

} // namespace

CDicomPrintConfigFile::~CDicomPrintConfigFile()
{
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
}

bool CDicomPrintConfigFile::Create(const std::string& sourcePath, const CDicomPrintFolders& folders)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(sourcePath, error);
    if (error || size > kLargestConfiguration)
        return false;
    std::ifstream source(sourcePath, std::ios::binary);
    if (!source)
        return false;
    std::ostringstream text;
    text << source.rdbuf();
    // Process id and counter keep names apart between running programs and between objects:
    // dprcfg-412-1.cfg, then dprcfg-412-2.cfg.
    static std::atomic<unsigned> counter { 0 };
    const std::string path = Folders::JoinPath(Folders::TempFolder(),
        "dprcfg-" + std::to_string(QCoreApplication::applicationPid()) + "-"
            + std::to_string(++counter) + ".cfg");
    {
        // The inner block closes the stream, flushing the text, before MakePrivate runs and the
        // path is stored.
        std::ofstream copy(path, std::ios::binary | std::ios::trunc);
        copy << folders.ApplyToConfiguration(text.str());
        if (!copy.good()) {
            std::filesystem::remove(path, error);
            return false;
        }
    }
    Folders::MakePrivate(path);
    m_path = path;
    return true;
}
