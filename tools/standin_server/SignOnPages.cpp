// The pages a client asks for right after it signed on: the plug-in list with the libraries
// it names, and the DICOM printer configuration; and the users signed on for collaboration.
#include "tools/standin_server/StandinServer.h"

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

// A file that cannot be opened gives an empty string, which the plug-in list relies on for
// libraries without a version file. Binary mode keeps library bytes unchanged.
std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Leaves out the version files that lie beside the libraries: the extension of abc.so.version is
// .version, that of abc.so is .so.
bool IsLibrary(const std::filesystem::directory_entry& entry)
{
    return entry.is_regular_file() && entry.path().extension() != ".version";
}

} // namespace

// Registers the handlers while the server is being constructed. They read their files anew for
// each request, so a changed plug-in folder or list shows without a restart.
void StandinServer::AddSignOnPages()
{
    Page("GET", "/cases/getplugins.jsp",
        [this](const httplib::Request&, httplib::Response& response) {
            std::string text = "#PluginPath: /cases/plugins/\n";
            // Takes the error of a folder that cannot be opened; the answer is then just the path
            // line, with no plug-ins.
            std::error_code error;
            if (!m_options.pluginFolder.empty())
                for (const auto& entry :
                    std::filesystem::directory_iterator(m_options.pluginFolder, error)) {
                    if (!IsLibrary(entry))
                        continue;
                    const std::string file = entry.path().filename().string();
                    // The suffix is added to the full file name, not put in place of the
                    // extension: abc.so has its version in abc.so.version.
                    std::string version = ReadWholeFile(entry.path().string() + ".version");
                    // A trailing line end would break the record apart, so 2.1 followed by CR LF
                    // is cut to 2.1.
                    while (!version.empty() && (version.back() == '\n' || version.back() == '\r'))
                        version.pop_back();
                    // One record per library, beginning with its file line. For abc.so the file is
                    // abc.so and both names are abc; without a version text it reports 1.0.0.0.
                    text += "# PluginFile: " + file
                        + "\n#PluginName: " + entry.path().stem().string() + "\n#PluginShortName: "
                        + entry.path().stem().string() + "\n#PluginVersion: "
                        + (version.empty() ? "1.0.0.0" : version) + "\n#PluginVendor: Stand-in\n";
                }
            response.status = 200;
            response.set_content(text, "text/plain");
        });
    Page("GET", R"(/cases/plugins/([A-Za-z0-9._-]+))",
        [this](const httplib::Request& request, httplib::Response& response) {
            // The pattern admits no slash, so the name is a single entry directly in the plug-in
            // folder.
            const std::filesystem::path path
                = std::filesystem::path(m_options.pluginFolder) / request.matches[1].str();
            std::error_code error;
            // The folder is tested for being empty first, as the path would otherwise be looked up
            // relative to the working directory. Directories and missing files get 404.
            if (m_options.pluginFolder.empty() || !std::filesystem::is_regular_file(path, error)) {
                response.status = 404;
                return;
            }
            response.status = 200;
            response.set_content(ReadWholeFile(path), "application/octet-stream");
        });
    // Address lines ("first^other words" as the value) and the collaboration server's port.
    Page("GET", "/collab/collablist.jsp",
        [this](const httplib::Request& request, httplib::Response& response) {
            response.status = 200;
            // A configured list replaces the built-in one entirely, including the caller's own
            // line.
            if (!m_options.collabList.empty()) {
                response.set_content(ReadWholeFile(m_options.collabList), "text/plain");
                return;
            }
            // The last line is built from the request, so the asking client finds its own address
            // and signed-on user in the list.
            response.set_content("serverport 1459\n10.20.30.41 Reader^Ann\n"
                                 "10.20.30.42 Surgeon^Bob Carl\n"
                    + request.remote_addr + " " + UserOf(request) + "\n",
                "text/plain");
        });
    // One printer, in the form the DICOM toolkit's configuration reader takes.
    Page("GET", "/cases/dicomprintcfg.jsp",
        [this](const httplib::Request&, httplib::Response& response) {
            response.status = 200;
            // Without a configured port the answer is a fixed entry of type LOCALPRINTER. In the
            // longer text further down, each doubled backslash in the source yields one, so the
            // display formats are separated by single backslashes while two in a row follow
            // 8INX10IN.
            if (m_options.printPort <= 0) {
                response.set_content(
                    "[[COMMUNICATION]]\n[STANDIN]\nHostname = localhost\nPort = 10400\n"
                    "Aetitle = STANDIN_PRINT\nType = LOCALPRINTER\n",
                    "text/plain");
                return;
            }
            // A printer a test serves, with layouts, film sizes (one preselected) and media.
            response.set_content("[[GENERAL]]\n[PRINT]\nSleep = 1\n"
                                 "[[COMMUNICATION]]\n[STANDIN]\nHostname = 127.0.0.1\nPort = "
                    + std::to_string(m_options.printPort)
                    + "\nAetitle = STANDIN_PRINT\nType = PRINTER\n"
                      "Description = Stand-in film printer\n"
                      "DisplayFormat = 2,2\\1,1\\2,1\n"
                      "FilmSizeID = 8INX10IN\\\\14INX17IN\n"
                      "MediumType = PAPER\\CLEAR FILM\\BLUE FILM\n"
                      "[LOCAL]\nHostname = localhost\nPort = 10401\nAetitle = LOCAL_PRINT\n"
                      "Type = LOCALPRINTER\n",
                "text/plain");
        });
}
