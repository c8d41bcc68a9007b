// The pages that take what the client sends: viewer-made DICOM files, reports and their
// state, report templates, the user's profile, study locks, and the prefetch list.
#include "tools/standin_server/StandinServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace
{

// A form value of a POST, from the body (form-encoded or multipart) or the query.
std::string FormValue(const httplib::Request& request, const char* name)
{
    // A multipart part wins over a parameter of the same name; a name found in neither gives an
    // empty string.
    if (request.has_file(name))
        return request.get_file_value(name).content;
    return request.get_param_value(name);
}

// A field of a form-encoded body, decoded ('+' a blank, "%hh" a byte); empty when absent.
std::string FormField(const std::string& body, const std::string& name)
{
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair = body.substr(start, end - start);
        const size_t eq = pair.find('=');
        // The whole name has to match, so a search for USERNAME does not stop at a field called
        // USER. The first matching field wins.
        if (eq != std::string::npos && pair.compare(0, eq, name) == 0 && eq == name.size()) {
            std::string value;
            // "a%20b+c" decodes to "a b c". A '%' without two hex digits after it inside this pair
            // is kept as it stands.
            for (size_t i = eq + 1; i < pair.size(); ++i) {
                if (pair[i] == '+') {
                    value += ' ';
                } else if (pair[i] == '%' && i + 2 < pair.size()
                    && std::isxdigit(static_cast<unsigned char>(pair[i + 1]))
                    && std::isxdigit(static_cast<unsigned char>(pair[i + 2]))) {
                    value += static_cast<char>(
                        std::strtol(pair.substr(i + 1, 2).c_str(), nullptr, 16));
                    i += 2;
                } else {
                    value += pair[i];
                }
            }
            return value;
        }
        // After the last pair this is one past the body's size, which ends the loop.
        start = end + 1;
    }
    return {};
}

void AnswerText(httplib::Response& response, const std::string& text)
{
    response.status = 200;
    response.set_content(text, "text/plain");
}

} // namespace

// Takes m_mutex itself, so the pages here call it before or after their own locked block, not
// inside it.
void StandinServer::Received(const std::string& line)
{
    std::lock_guard lock(m_mutex);
    m_received.push_back(line);
}

// Takes the study's lock for the requesting user, or reports who holds it. The outcome is in the
// return value and the HVLock headers; status and body are left to the caller.
bool StandinServer::AnswerLock(
    const httplib::Request& request, const std::string& study, httplib::Response& response)
{
    const std::string user = UserOf(request);
    std::lock_guard lock(m_mutex);
    auto it = m_locks.find(study);
    // The first to ask becomes the owner. A new lock then falls into the same branch as a repeated
    // request by its owner, so both get "OK" and the same lock ID. Asking again does not renew the
    // start time.
    if (it == m_locks.end()) {
        StudyLock taken;
        taken.user = user;
        taken.id = "L" + std::to_string(m_nextLockId++);
        taken.since = std::chrono::steady_clock::now();
        it = m_locks.emplace(study, taken).first;
    }
    if (it->second.user == user) {
        response.set_header("HVLock", "OK");
        response.set_header("HVLockID", it->second.id);
        return true;
    }
    // Measured on the steady clock, so a change of the system time does not alter it. A lock taken
    // 2.5 seconds ago reports 2500.
    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - it->second.since);
    std::string owner = it->second.user;
    // The owner goes out as one word: "reader one" becomes "reader_one".
    std::replace(owner.begin(), owner.end(), ' ', '_');
    response.set_header("HVLock", "FAILED");
    response.set_header("HVLockOwner", owner);
    response.set_header("HVLockAge", std::to_string(age.count()));
    return false;
}

// Loads the starting templates, then registers the handlers. They all capture this and work on the
// server's members, so the server must outlive any request being handled. Shared state is touched
// under m_mutex, because requests may be served on several threads.
void StandinServer::AddUploadPages()
{
    // With an error code, a folder that cannot be opened gives an empty walk instead of an
    // exception, and the server starts without templates.
    std::error_code error;
    if (!m_options.templateFolder.empty())
        for (const auto& entry :
            std::filesystem::directory_iterator(m_options.templateFolder, error)) {
            if (!entry.is_regular_file(error))
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            // The name loses its extension: "chest.txt" is offered as "chest". Of two files that
            // differ only in extension, the one visited later stays.
            m_templates[entry.path().stem().string()] = text.str();
        }
    Page("POST", "/cases/putDicomFile.jsp",
        [this](const httplib::Request& request, httplib::Response& response) {
            // The file part must be present and the UID part filled. Only the UID and the byte
            // count are recorded; the content is not kept.
            if (!request.has_file("cFile") || request.get_file_value("cSOP").content.empty()) {
                response.status = 400;
                return;
            }
            Received("putDicomFile " + request.get_file_value("cSOP").content + " "
                + std::to_string(request.get_file_value("cFile").content.size()));
            AnswerText(response, "OK\n");
        });
    // A report is taken under the study's lock; a report never stored gets a UID.
    auto report = [this](const char* page) {
        // Makes one handler per page. The page name is held as a pointer, which works because the
        // calls below pass string literals.
        return [this, page](const httplib::Request& request, httplib::Response& response) {
            std::string study = FormValue(request, "cStudy");
            if (study.empty())
                study = FormValue(request, "study");
            // A refused lock still answers 200 with an empty body: the client learns of it from
            // the headers AnswerLock set. Nothing is recorded or stored in that case.
            if (!AnswerLock(request, study, response)) {
                AnswerText(response, "");
                return;
            }
            Received(std::string(page) + " " + study + " " + std::to_string(request.body.size()));
            {
                // Bodies are kept in order of arrival, for both report pages together;
                // /main/reportbody picks them by that position.
                std::lock_guard lock(m_mutex);
                m_reportBodies.push_back(request.body);
            }
            // Every interpretation sent ("int<k>_...") is stored under a UID of its own.
            std::set<int> numbers;
            // "int12_text" stops at position 5 and gives 12, while "int_text" has no digit and is
            // ignored. The limit of 12 on the end allows at most eight digits, so the number fits
            // an int. The set counts an interpretation once however many fields it has.
            const auto take = [&](const std::string& name) {
                if (name.compare(0, 3, "int") != 0)
                    return;
                size_t end = 3;
                while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end])))
                    ++end;
                if (end > 3 && end < 12 && end < name.size() && name[end] == '_')
                    numbers.insert(std::atoi(name.substr(3, end - 3).c_str()));
            };
            for (const auto& param : request.params)
                take(param.first);
            for (const auto& file : request.files)
                take(file.first);
            // One clock reading serves the whole request and sets its UIDs apart from those of
            // requests at other times; the interpretation number tells them apart within it.
            const std::string stamp
                = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
            std::string answer;
            // The numbers come out ascending. Fields for 1 and 3 give two lines, int1_sopiuid and
            // int3_sopiuid, whose UIDs end in .1 and .3. With no such field the answer is empty.
            for (int k : numbers)
                answer += "int" + std::to_string(k) + "_sopiuid=1.2.826.0.1.3680043.9.7401."
                    + stamp + "." + std::to_string(k) + "\n";
            AnswerText(response, answer);
        };
    };
    Page("POST", "/cases/putrep.jsp", report("putrep"));
    Page("POST", "/cases/setStatus.jsp", report("setStatus"));
    // One handler serves GET and POST alike, with the operation in cOper. The mutex is held for
    // the whole operation, so a list or read never meets a half-made change.
    auto templates = [this](const httplib::Request& request, httplib::Response& response) {
        const std::string operation = FormValue(request, "cOper");
        const std::string name = FormValue(request, "cTemplate");
        std::lock_guard lock(m_mutex);
        if (operation == "list") {
            std::string text;
            for (const auto& entry : m_templates)
                text += entry.first + "\r\n";
            AnswerText(response, text);
        } else if (operation == "read") {
            auto it = m_templates.find(name);
            if (it == m_templates.end())
                response.status = 404;
            else
                AnswerText(response, it->second);
        } else if (operation == "overwrite" && !name.empty()) {
            // Creates the template when the name is new. Changes live in memory only; the files of
            // the template folder are not written.
            m_templates[name] = FormValue(request, "cContent");
            AnswerText(response, "OK\n");
        } else if (operation == "delete" && m_templates.erase(name) > 0) {
            AnswerText(response, "OK\n");
        } else {
            // Reached by an unknown operation, an overwrite without a name, and a delete of a
            // template that does not exist.
            response.status = 404;
        }
    };
    Page("GET", "/cases/reportTemplateManager.jsp", templates);
    Page("POST", "/cases/reportTemplateManager.jsp", templates);
    // A profile is a form of some hundred kilobytes, more than the library parses itself:
    // the page reads and decodes its body.
    m_server->Post("/cases/putprofile.jsp",
        [this](const httplib::Request& request, httplib::Response& response,
            const httplib::ContentReader& reader) {
            // The body is read before the session is checked, so that a refused upload does not
            // leave its bytes on the connection in front of the next request.
            std::string body;
            reader([&](const char* data, size_t length) {
                body.append(data, length);
                return true;
            });
            // This handler is registered on m_server directly, not through Page, so it checks the
            // session itself. Expiry is told by a header on an ordinary 200 answer.
            if (!HasSession(request)) {
                response.status = 200;
                response.set_header("HVAuthentication", "expired");
                response.set_content("", "text/plain");
                return;
            }
            const std::string user = FormField(body, "USERNAME");
            const std::string profile = FormField(body, "PROFILE");
            if (user.empty()) {
                response.status = 400;
                return;
            }
            {
                // The inner block releases the mutex before Received takes it. A later upload
                // replaces the user's earlier profile.
                std::lock_guard lock(m_mutex);
                m_profiles[user] = profile;
            }
            Received("putprofile " + user + " " + std::to_string(profile.size()));
            AnswerText(response, "OK\n");
        });
    // The body of the n-th report upload as it came, for tests.
    Page("GET", "/main/reportbody", [this](const httplib::Request& request, httplib::Response& response) {
        // Counts from 0. A missing or non-numeric n reads as 0 and gives the first body.
        const size_t n = std::strtoul(request.get_param_value("n").c_str(), nullptr, 10);
        std::lock_guard lock(m_mutex);
        if (n >= m_reportBodies.size()) {
            response.status = 404;
            return;
        }
        response.status = 200;
        response.set_content(m_reportBodies[n], "application/octet-stream");
    });
    // What the pages above took, one line each, for tests.
    Page("GET", "/main/received", [this](const httplib::Request&, httplib::Response& response) {
        std::string text;
        std::lock_guard lock(m_mutex);
        for (const std::string& line : m_received)
            text += line + "\n";
        AnswerText(response, text);
    });
    // The studies listed for prefetching: every study of the folder as a streamed section.
    Page("GET", "/cases/index.jsp",
        [this](const httplib::Request& request, httplib::Response& response) {
            if (request.get_param_value("cPreFetch") != "true") {
                response.status = 404;
                return;
            }
            const std::string base = BaseAddress();
            // The general lines come once, then two lines for each study: its address and its
            // number of objects. A folder without studies still gets the general lines.
            std::string text = "#Host: " + base + "\n#SessionID: " + m_initialSession
                + "\n#Compression: " + m_options.compression
                + "\n#FrameRequest: /cases/frame.jsp?f=\n";
            for (const StandinStudy& study : m_folder.Studies())
                text += "#StudyURL: " + base + "/cases/herpa.jsp?f=" + study.studyInstanceUid
                    + "\n#PackedNo: " + std::to_string(study.objects.size()) + "\n";
            AnswerText(response, text);
        });
}

// Lets a client take or give up a study's lock without sending a report. It shares m_locks with
// the report pages, so a lock taken here also decides who may send reports for that study.
void StandinServer::AddLockPages()
{
    Page("POST", "/cases/lockstudy.jsp",
        [this](const httplib::Request& request, httplib::Response& response) {
            const std::string study = FormValue(request, "cStudy");
            const std::string operation = FormValue(request, "cOp");
            if (study.empty()) {
                response.status = 400;
                return;
            }
            // Only the owner's request removes the lock. Anyone else's, or one for a study that is
            // not locked, changes nothing and gets the same empty answer.
            if (operation == "Unlock") {
                const std::string user = UserOf(request);
                std::lock_guard lock(m_mutex);
                auto it = m_locks.find(study);
                if (it != m_locks.end() && it->second.user == user)
                    m_locks.erase(it);
                AnswerText(response, "");
                return;
            }
            // Any other operation, even a missing one, asks for the lock. The result can be
            // ignored because the headers already carry it and the body is empty either way.
            AnswerLock(request, study, response);
            AnswerText(response, "");
        });
}
