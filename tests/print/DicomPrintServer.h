// DCMTK's print management SCP (dcmprscp) as the DICOM printer of a test: started on a free
// loopback port with a configuration the test writes, its received film boxes and hardcopy
// images read back from its database folder, stopped by the destructor.
#pragma once

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <QProcess>
#include <QThread>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <netinet/in.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace printtest
{

// A loopback port nobody listens on at the moment of asking.
inline int FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

inline bool Accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

inline constexpr const char* kHardcopyClass = "1.2.840.10008.5.1.1.29";
inline constexpr const char* kStoredPrintClass = "1.2.840.10008.5.1.1.27";

// Each DICOM object a print database folder holds, with its SOP class.
inline void ForEachStoredObject(
    const std::string& folder, const std::function<void(DcmDataset&, const OFString&)>& visit)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        DcmFileFormat file;
        if (!entry.is_regular_file() || entry.path().filename() == "index.dat"
            || file.loadFile(entry.path().c_str()).bad())
            continue;
        DcmDataset* data = file.getDataset();
        OFString sopClass;
        data->findAndGetOFString(DCM_SOPClassUID, sopClass);
        visit(*data, sopClass);
    }
}

// The number of distinct grey levels of a hardcopy image; 0 without pixel data.
inline std::size_t GreyLevels(DcmDataset& data)
{
    const Uint16* pixels = nullptr;
    unsigned long count = 0;
    if (data.findAndGetUint16Array(DCM_PixelData, pixels, &count).bad() || !pixels)
        return 0;
    return std::set<Uint16>(pixels, pixels + count).size();
}

// What the print server stored of one film: its display format and image count.
struct CReceivedFilm {
    std::string displayFormat;
    std::string filmSize;
    int imageBoxes = 0;
};

class CDicomPrintServer
{
public:
    ~CDicomPrintServer() { Stop(); }

    // The printer "TESTPRT" (AE "STANDIN_PRINT") under folder; false when it does not listen.
    bool Start(const std::string& folder)
    {
        m_folder = folder;
        m_database = folder + "/received";
        std::filesystem::create_directories(m_database);
        m_port = FreeLoopbackPort();
        const std::string config = folder + "/printscp.cfg";
        std::ofstream(config) << "[[GENERAL]]\n[DATABASE]\nDirectory = " << m_database
                              << "\n[NETWORK]\nAetitle = TESTSCP\n"
                                 "[[COMMUNICATION]]\n[TESTPRT]\nAetitle = STANDIN_PRINT\n"
                                 "Hostname = localhost\nType = LOCALPRINTER\nPort = "
                              << m_port
                              << "\nDisplayFormat = 1,1\\2,1\\2,2\n"
                                 "FilmSizeID = 8INX10IN\\14INX17IN\n"
                                 "MediumType = PAPER\\CLEAR FILM\\BLUE FILM\n"
                                 "MaxDensity = 320\nMinDensity = 20\nMaxPDU = 32768\n"
                                 "Supports12Bit = true\nSupportsImageSize = true\n"
                                 "SupportsDecimateCrop = true\nSupportsTrim = true\n";
        m_process.setWorkingDirectory(QString::fromStdString(folder));
        // Its log tells what each association request carried.
        m_log = folder + "/printscp.log";
        m_process.setStandardOutputFile(QString::fromStdString(folder + "/printscp.out"));
        m_process.setStandardErrorFile(QString::fromStdString(m_log));
        m_process.start("dcmprscp",
            { "--config", QString::fromStdString(config), "--printer", "TESTPRT", "--log-level",
                "debug" });
        if (!m_process.waitForStarted(10000))
            return false;
        for (int i = 0; i < 200; ++i) {
            if (Accepts(m_port))
                return true;
            QThread::msleep(25);
        }
        return false;
    }

    void Stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    int Port() const { return m_port; }

    // What the server logged so far (standard output and error).
    std::string Log() const
    {
        std::string text;
        for (const std::string& file : { m_log, m_folder + "/printscp.out" }) {
            std::ifstream in(file);
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return text;
    }

    // The stored prints the server keeps and the number of hardcopy images beside them.
    std::vector<CReceivedFilm> Films(int* hardcopies) const
    {
        std::vector<CReceivedFilm> films;
        *hardcopies = 0;
        ForEachStoredObject(m_database, [&](DcmDataset& data, const OFString& sopClass) {
            if (sopClass == kHardcopyClass) {
                ++*hardcopies;
            } else if (sopClass == kStoredPrintClass) {
                CReceivedFilm film;
                DcmItem* box = nullptr;
                if (data.findAndGetSequenceItem(DCM_RETIRED_FilmBoxContentSequence, box, 0).good()
                    && box) {
                    OFString text;
                    box->findAndGetOFStringArray(DCM_ImageDisplayFormat, text);
                    film.displayFormat = text.c_str();
                    box->findAndGetOFString(DCM_FilmSizeID, text);
                    film.filmSize = text.c_str();
                }
                DcmSequenceOfItems* images = nullptr;
                if (data.findAndGetSequence(DCM_RETIRED_ImageBoxContentSequence, images).good()
                    && images)
                    film.imageBoxes = int(images->card());
                films.push_back(film);
            }
        });
        return films;
    }

    // The number of distinct grey levels of each hardcopy image the printer received.
    std::vector<std::size_t> HardcopyLevels() const
    {
        std::vector<std::size_t> levels;
        ForEachStoredObject(m_database, [&](DcmDataset& data, const OFString& sopClass) {
            if (sopClass == kHardcopyClass)
                levels.push_back(GreyLevels(data));
        });
        return levels;
    }

private:
    QProcess m_process;
    std::string m_folder;
    std::string m_database;
    std::string m_log;
    int m_port = 0;
};

} // namespace printtest
