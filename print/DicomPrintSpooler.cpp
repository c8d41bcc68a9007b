/*
 * Works off the print jobs of one DICOM printer: job files in the spool folder become queued
 * CSpoolJob entries, and each entry's stored print goes to the printer over its own association.
 * RunDicomPrintSpooler settles options, configuration, printer and log in that order, then repeats
 * sleep, UpdateJobList and SpoolJobList until a terminate job or a failure ends the loop. Film
 * session settings travel from SpoolJobList to PrintStoredPrintFile inside the shared DVInterface,
 * not as arguments, so the two must run as a pair for each job. Log lines go to standard error
 * until the log file is open.
 */
#include "print/DicomPrintSpooler.h"

#include "app/AppDialogs.h"
#include "base/ResourceStrings.h"
#include "print/DicomPrintConfigFile.h"
#include "print/DicomPrintFolders.h"
#include "print/DicomPrintIdentity.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcvr.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmpstat/dviface.h>
#include <dcmtk/dcmpstat/dvpspr.h>
#include <dcmtk/dcmpstat/dvpssp.h>

#include <QThread>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <list>
#include <memory>

namespace fs = std::filesystem;

bool DicomPrintErrorShown = false;

namespace
{

constexpr UINT kDicomCaption = 40180;
constexpr UINT kConnectionFailed = 40184;
constexpr unsigned long kDefaultMaxPdu = 16384;
constexpr unsigned long kLargestMaxPdu = 131072;
// Longer keywords or values are no job file of ours.
constexpr std::size_t kLongestJobField = 1024;
constexpr std::size_t kLongestWord = 1023;

std::string LocalTime()
{
    const std::time_t now = std::time(nullptr);
    // Zeroed so that the result is an empty string when localtime gives null.
    char text[64] = {};
    if (const std::tm* local = std::localtime(&now))
        std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", local);
    return text;
}

// Building a std::string from a null pointer is undefined, so null becomes empty here and callers
// need to test only for empty().
std::string Text(const char* value)
{
    return value ? value : std::string();
}

struct SpoolerSettings {
    bool verbose = false;
    bool dump = false;
    bool debug = false;
    bool noPrint = false;
    std::string jobPrefix; // spooler mode when not empty
    std::string config;
    std::string printer;
    // Seconds to wait before each scan of the spool folder; the loop multiplies it by 1000 for
    // msleep.
    unsigned long sleep = 1;
};

// Filled once per run, before the first scan. The run ends early on an empty host, an empty
// aetitle or port 0, so PrintStoredPrintFile uses these without checking them again.
struct PrinterParams {
    std::string id;
    std::string host;
    std::string description;
    std::string aetitle;
    std::string ownAetitle;
    unsigned short port = 0;
    unsigned long maxPdu = 0;
    bool implicitOnly = false;
    bool disableNewVRs = false;
    bool supportsPlut = false;
    bool supportsAnnotation = false;
    bool supports12Bit = false;
    bool plutInSession = false;
    bool plutMatchRequired = false;
    bool plutPreferScp = false;
};

bool ReadNumber(const std::string& text, unsigned long* value)
{
    // strtoul would skip leading blanks and accept a minus sign, turning "-1" into a huge number;
    // demanding a digit first rejects both, and empty text too.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    // strtoul sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number fail.
    errno = 0;
    char* end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 10);
    // On overflow *value keeps what it had. Characters after the digits are not looked at: "3x"
    // reads as 3.
    if (errno == ERANGE)
        return false;
    *value = number;
    return true;
}

// The options the toolkit's spooler takes; anything else ends the run.
bool ParseSpoolerOptions(const CArgVector& args, SpoolerSettings& settings)
{
    // Element 0 is the program name and is skipped.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& option = args[i];
        // An option that needs a value but stands last fails its test, falls through to the final
        // else and ends the run like an unknown one.
        const bool hasValue = i + 1 < args.size();
        if (option == "--verbose")
            settings.verbose = true;
        else if (option == "--dump")
            settings.dump = true;
        else if (option == "--debug")
            settings.debug = true;
        else if (option == "--noprint")
            settings.noPrint = true;
        else if (option == "--spool" && hasValue)
            settings.jobPrefix = args[++i];
        else if (option == "--config" && hasValue)
            settings.config = args[++i];
        else if (option == "--printer" && hasValue)
            settings.printer = args[++i];
        else if (option == "--sleep" && hasValue) {
            if (!ReadNumber(args[++i], &settings.sleep))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

using JobQueue = std::list<std::unique_ptr<CSpoolJob>>;

bool PrintStoredPrintFile(const std::string& path, DVInterface& dvi, const PrinterParams& printer,
    const SpoolerSettings& settings, CSpoolerLog& log, bool& printedAny);

// Reads the matching job files of the spool folder into the queue; false when the folder
// cannot be read or the last job file read was wrong.
bool UpdateJobList(JobQueue& queue, DVInterface& dvi, bool& terminate, const std::string& prefix,
    const std::string& spoolFolder, CSpoolerLog& log, int& dropped)
{
    std::error_code error;
    fs::directory_iterator it(spoolFolder, error);
    if (error) {
        log.Line("error: unable to read spool directory '" + spoolFolder + "'");
        return false;
    }
    // The names are collected before any file is handled, because ReadJobFile renames or deletes
    // files in this same folder and that must not happen under a running directory iterator.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : it)
        names.push_back(entry.path().filename().string());
    // The counter in the names gives the order the renderer wrote them in.
    std::sort(names.begin(), names.end());
    bool result = true;
    static const std::string suffix = ".job";
    for (const std::string& name : names) {
        // The size test comes first so that the subtraction in the suffix test cannot wrap below
        // zero. With prefix "ct_P1_", "ct_P1_0001.job" is taken, while "ct_P1_0001.job.old", the
        // name given to a finished file, fails the suffix test and is not read again.
        if (name.size() <= suffix.size() || name.compare(0, prefix.size(), prefix) != 0
            || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string path = spoolFolder + "/" + name;
        auto job = std::make_unique<CSpoolJob>();
        bool requested = false;
        // Overwritten for each file, so the return value speaks for the last matching file alone;
        // earlier failures show up only in dropped. With no matching file it stays true.
        result = ReadJobFile(path, path + ".old", *job, requested, dvi, log);
        // A terminate request does not stop the scan: jobs found before and after it in this pass
        // are still queued. The request itself is never queued, as it has nothing to print.
        if (requested)
            terminate = true;
        if (!result) {
            log.Line("spooler: parsing of job file '" + path + "' failed.");
            ++dropped;
        } else if (!requested) {
            queue.push_back(std::move(job));
        }
    }
    return result;
}

bool SpoolJobList(JobQueue& queue, DVInterface& dvi, const PrinterParams& printer,
    const SpoolerSettings& settings, CSpoolerLog& log, bool& printedAny)
{
    bool result = true;
    while (!queue.empty()) {
        // The job leaves the queue before it is tried, so a failing job is not tried again and the
        // loop comes to an end.
        std::unique_ptr<CSpoolJob> job = std::move(queue.front());
        queue.pop_front();
        // ReadJobFile fills in only the UIDs, so the path is looked up here. Text copies the name
        // into a string before the database is released, and the returned pointer is not used
        // after that.
        if (job->storedPrintPath.empty()) {
            job->storedPrintPath = Text(dvi.getFilename(
                job->studyUid.c_str(), job->seriesUid.c_str(), job->instanceUid.c_str()));
            dvi.releaseDatabase();
        }
        if (job->storedPrintPath.empty()) {
            log.Line("spooler: unable to find Stored Print object for print job in database");
            result = false;
            // One bad job does not hold back the others: the queue is worked off to its end and
            // the failure is reported in the return value.
            continue;
        }
        // Without this a job that names no label or priority would be sent with those of the job
        // before it, since empty fields are not set below.
        dvi.clearFilmSessionSettings();
        if (!job->mediumType.empty())
            dvi.setPrinterMediumType(job->mediumType.c_str());
        if (!job->destination.empty())
            dvi.setPrinterFilmDestination(job->destination.c_str());
        if (!job->label.empty())
            dvi.setPrinterFilmSessionLabel(job->label.c_str());
        if (!job->priority.empty())
            dvi.setPrinterPriority(job->priority.c_str());
        if (!job->ownerId.empty())
            dvi.setPrinterOwnerID(job->ownerId.c_str());
        // 0 means the job file had no "copies" line or asked for 0; the number is then left unset
        // here.
        if (job->copies > 0)
            dvi.setPrinterNumberOfCopies(job->copies);
        if (!PrintStoredPrintFile(job->storedPrintPath, dvi, printer, settings, log, printedAny)) {
            log.Line("spooler: error occured during spooling of Stored Print object '"
                + job->storedPrintPath + "'");
            if (result)
                result = false;
        }
    }
    return result;
}

// Leaves the attribute out of the dataset when there is no value, instead of sending it empty.
void PutString(DcmDataset& dataset, const DcmTagKey& tag, const std::string& value)
{
    if (!value.empty())
        dataset.putAndInsertString(tag, value.c_str());
}

// Loads the stored print, opens an association, then creates the session, film box, image boxes
// and annotations on the printer in that order before printing and deleting them. False on the
// first failure; once the association stands, every path runs down to its release at the end.
bool PrintStoredPrintFile(const std::string& path, DVInterface& dvi, const PrinterParams& printer,
    const SpoolerSettings& settings, CSpoolerLog& log, bool& printedAny)
{
    if (!settings.jobPrefix.empty()) {
        log.Line("");
        log.Line(LocalTime());
        log.Line("processing " + path);
    }
    // Set before anything can fail, so it means "a job was tried", not "a job was printed".
    // RunDicomPrintSpooler reads it to decide whether the log is worth keeping.
    printedAny = true;

    DcmFileFormat file;
    const bool loaded = file.loadFile(path.c_str()).good();
    if (!loaded)
        log.Line("spooler: unable to load file '" + path + "'");
    DVPSStoredPrint storedPrint(dvi.getDefaultPrintIllumination(), dvi.getDefaultPrintReflection(),
        printer.ownAetitle.c_str());
    // The load result is tested again first, so read() is not tried on a file that did not load;
    // such a file gets both messages in the log.
    if (!loaded || !file.getDataset() || storedPrint.read(*file.getDataset()).bad()) {
        log.Line("spooler: file '" + path + "' is not a valid Stored Print object");
        return false;
    }

    // Our identity goes into the association through the transport; it outlives the handler.
    CIdentityTransportLayer transport;
    // Declared after the transport so that it is destroyed before it; the handler is given a
    // pointer to the transport in the negotiation.
    DVPSPrintMessageHandler handler;
    // maxPdu has been brought down to at most 131072 by now, so the cast to long cannot change its
    // value.
    if (handler
            .negotiateAssociation(&transport, printer.ownAetitle.c_str(), printer.aetitle.c_str(),
                printer.host.c_str(), printer.port, long(printer.maxPdu), printer.supportsPlut,
                printer.supportsAnnotation, printer.implicitOnly)
            .bad()) {
        log.Line("spooler: connection setup with printer failed.");
        char text[512];
        // The resource string is the format and takes the printer's id as its one text argument;
        // snprintf cuts a longer result to the 512 bytes of the buffer.
        std::snprintf(text, sizeof text, LoadResourceString(kConnectionFailed), printer.id.c_str());
        AppDialogs().MessageBox(text, LoadResourceString(kDicomCaption), MB_ICONERROR);
        DicomPrintErrorShown = true;
        // No association was set up, so there is none to release and the function can leave
        // directly.
        return false;
    }

    bool result = true;
    // Records the first failure only. The condition argument is evaluated before the lambda is
    // entered, so the lambda cannot prevent a printer call; each call after the first therefore
    // needs its own test of result in front of it.
    auto step = [&](OFCondition condition, const char* failure) {
        if (result && condition.bad()) {
            log.Line(failure);
            result = false;
        }
    };
    step(storedPrint.printSCUgetPrinterInstance(handler),
        "spooler: printer communication failed, unable to request printer settings.");
    // The printer's own settings have been fetched by now; the lookup table is prepared before the
    // session because the session and film box calls below are told whether it belongs in the
    // session.
    if (result)
        step(storedPrint.printSCUpreparePresentationLUT(
                 handler, printer.plutMatchRequired, printer.plutPreferScp, printer.supports12Bit),
            "spooler: printer communication failed, unable to create presentation LUT.");
    // The settings were put into dvi by SpoolJobList just before this call. Only those that hold a
    // value become attributes of the session.
    if (result) {
        DcmDataset session;
        // Ample for "%lu": a 64-bit value has at most 20 digits plus the closing zero.
        char copies[32];
        if (dvi.getPrinterNumberOfCopies() > 0) {
            std::snprintf(copies, sizeof copies, "%lu", dvi.getPrinterNumberOfCopies());
            session.putAndInsertString(DCM_NumberOfCopies, copies);
        }
        PutString(session, DCM_PrintPriority, Text(dvi.getPrinterPriority()));
        PutString(session, DCM_MediumType, Text(dvi.getPrinterMediumType()));
        PutString(session, DCM_FilmDestination, Text(dvi.getPrinterFilmDestination()));
        PutString(session, DCM_FilmSessionLabel, Text(dvi.getPrinterFilmSessionLabel()));
        PutString(session, DCM_OwnerID, Text(dvi.getPrinterOwnerID()));
        step(storedPrint.printSCUcreateBasicFilmSession(handler, session, printer.plutInSession),
            "spooler: printer communication failed, unable to create basic film session.");
    }
    if (result)
        step(storedPrint.printSCUcreateBasicFilmBox(handler, printer.plutInSession),
            "spooler: printer communication failed, unable to create basic film box.");
    // Image i of the stored print fills image box i. The test of result in the loop condition
    // stops the transfer after a failed step, and the breaks inside still lead to the release of
    // the association.
    for (std::size_t i = 0; result && i < storedPrint.getNumberOfImages(); ++i) {
        const char* study = nullptr;
        const char* series = nullptr;
        const char* instance = nullptr;
        // The call hands back its three UIDs through the pointers, which start as null so that a
        // UID left unset is noticed even when the call reports success.
        if (storedPrint.getImageReference(i, study, series, instance).bad() || !study || !series
            || !instance) {
            result = false;
            break;
        }
        // The path is copied into a string first, so it stays usable after the database is
        // released.
        const std::string imagePath = Text(dvi.getFilename(study, series, instance));
        dvi.releaseDatabase();
        if (imagePath.empty()) {
            log.Line("spooler: unable to locate image file in database.");
            result = false;
            break;
        }
        // The referenced file is loaded and rendered from disk for each box, so only one image at
        // a time is held here.
        DicomImage image(imagePath.c_str());
        if (image.getStatus() != EIS_Normal) {
            log.Line("spooler: unable to load image file '" + imagePath + "'");
            result = false;
            break;
        }
        step(storedPrint.printSCUsetBasicImageBox(handler, i, image),
            "spooler: printer communication failed, unable to transmit basic grayscale image "
            "box.");
    }
    for (std::size_t i = 0; result && i < storedPrint.getNumberOfAnnotations(); ++i)
        step(storedPrint.printSCUsetBasicAnnotationBox(handler, i),
            "spooler: printer communication failed, unable to transmit basic annotation box.");
    // With --noprint everything is still created on the printer and deleted again; only the print
    // request is left out.
    if (result && !settings.noPrint)
        step(storedPrint.printSCUprintBasicFilmBox(handler),
            "spooler: printer communication failed, unable to print.");
    if (result)
        step(storedPrint.printSCUdelete(handler),
            "spooler: printer communication failed, unable to delete print objects.");
    // Reached after success and failure alike, so the connection is not left open. A failed
    // release makes the job count as failed even if the film was already printed.
    if (handler.releaseAssociation().bad()) {
        log.Line("spooler: release of connection to printer failed.");
        result = false;
    }
    return result;
}

} // namespace

// Only spaces separate words, runs of them count as one, and quotes have no meaning: "--sleep  2"
// gives the first element, "--sleep" and "2". When it returns false the vector holds the words
// read so far.
bool SplitBlankArguments(const std::string& text, const char* first, CArgVector& vector)
{
    vector.clear();
    vector.emplace_back(first);
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        // find gives npos for the last word, which min turns into the end of the text.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end - at > kLongestWord)
            return false;
        vector.push_back(text.substr(at, end - at));
        at = end;
    }
    return true;
}

bool CSpoolerLog::Open(const std::string& path)
{
    // Ends a log that is still open with its closing lines before the pointer to it is replaced.
    // Mode "w" below then empties an existing file of the new name.
    Close();
    m_file = std::fopen(path.c_str(), "w");
    return m_file != nullptr;
}

void CSpoolerLog::Close()
{
    // Makes a second call harmless: the destructor calls Close again after an explicit Close and
    // must not write the closing lines twice.
    if (!m_file)
        return;
    // These lines must come before fclose, while Line still writes to the file.
    Line("");
    Line(LocalTime());
    Line("terminating");
    std::fclose(m_file);
    // From here on Line falls back to standard error and IsFile is false.
    m_file = nullptr;
}

void CSpoolerLog::Line(const std::string& text)
{
    std::FILE* target = m_file ? m_file : stderr;
    std::fputs(text.c_str(), target);
    std::fputc('\n', target);
    // Flushed line by line, so the log is complete up to the last line even if the process dies.
    std::fflush(target);
}

// Reads character by character: leading blanks are skipped, the first word is the keyword, blanks
// after it are skipped, and the rest is the value with inner and trailing blanks kept. "label
// Chest AP" gives "label" and "Chest AP".
bool ReadJobLine(std::FILE* file, std::string& keyword, std::string& value)
{
    keyword.clear();
    value.clear();
    bool inKeyword = false, afterKeyword = false;
    for (;;) {
        const int c = std::fgetc(file);
        // The last line may lack a line end: keyword and value are already filled when this
        // returns true, so the caller must handle them before it stops.
        if (c == EOF)
            return true;
        // Either character ends a line, so "\r\n" yields an extra empty line, which ReadJobFile
        // skips because its keyword is empty.
        if (c == '\n' || c == '\r')
            return false;
        const bool blank = std::isspace(c) != 0;
        if (!afterKeyword) {
            if (blank) {
                if (inKeyword)
                    afterKeyword = true;
                continue;
            }
            inKeyword = true;
            // A keyword this long is wrong anyway; the rest is not kept.
            if (keyword.size() <= kLongestJobField)
                keyword += char(c);
            continue;
        }
        if (value.empty() && blank)
            continue;
        // The test lets one character more than the limit through: an overlong value stops growing
        // at 1025, which is how tooLong in ReadJobFile can tell it from a permitted 1024.
        if (value.size() <= kLongestJobField)
            value += char(c);
    }
}

// Reads on after a bad line so that all errors get logged, and moves the file away even when it
// was wrong, so that a broken job is not met again in the next scan. When a keyword occurs twice,
// the later value wins.
bool ReadJobFile(const std::string& path, const std::string& renamedPath, CSpoolJob& job,
    bool& terminate, DVInterface& dvi, CSpoolerLog& log)
{
    // Opening can fail without terminate being written, so the caller has to initialise it.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bool error = false;
    bool requested = false;
    std::string keyword, value;
    auto tooLong = [](const std::string& text) { return text.size() > kLongestJobField; };
    for (bool end = false; !end;) {
        end = ReadJobLine(file, keyword, value);
        if (keyword.empty() || keyword[0] == '#')
            continue;
        // Keywords are compared exactly, case included. Null means that the keyword is "copies",
        // "terminate" or unknown, which the branches below sort out.
        std::string* field = keyword == "study" ? &job.studyUid
            : keyword == "series"               ? &job.seriesUid
            : keyword == "instance"             ? &job.instanceUid
            : keyword == "mediumtype"           ? &job.mediumType
            : keyword == "destination"          ? &job.destination
            : keyword == "label"                ? &job.label
            : keyword == "priority"             ? &job.priority
            : keyword == "owner_id"             ? &job.ownerId
                                                : nullptr;
        if (field && !tooLong(value)) {
            *field = value;
        } else if (keyword == "copies" && !tooLong(value)) {
            if (!ReadNumber(value, &job.copies)) {
                log.Line("spooler: parse error for 'copies' in job file '" + path + "'");
                error = true;
            }
        } else if (keyword == "terminate") {
            // The keyword alone is enough; a value after it is ignored.
            requested = true;
        } else if (field || keyword == "copies") {
            log.Line("spooler: parse error for '" + keyword + "' in job file '" + path + "'");
            error = true;
        } else {
            // Shortened to 64 characters, as a wrong keyword can be over a thousand long.
            log.Line("spooler: unknown keyword '" + keyword.substr(0, 64) + "' in job file '" + path
                + "'");
            error = true;
        }
    }
    // Must come before the rename or removal, since Windows refuses both on a file held open this
    // way.
    std::fclose(file);
    terminate = requested;

    std::error_code failed;
    // Finished files are deleted if the configuration says so, or if it says so for terminate jobs
    // and this is one; otherwise they are kept under the new name.
    if (dvi.getSpoolerDeletePrintJobs()
        || (dvi.getSpoolerAlwaysDeleteTerminateJobs() && requested)) {
        fs::remove(path, failed);
    } else {
        fs::rename(path, renamedPath, failed);
        // A file that cannot be renamed is deleted instead. A successful remove clears the error
        // code, so afterwards failed is set only if the removal went wrong too.
        if (failed)
            fs::remove(path, failed);
    }
    if (failed) {
        log.Line("spooler: unable to delete job file '" + path + "'");
        error = true;
    }
    // A terminate job needs no UIDs. After an earlier error this message is left out, as the job
    // is refused anyway.
    if (!error && !requested
        && (job.studyUid.empty() || job.seriesUid.empty() || job.instanceUid.empty())) {
        log.Line("spooler: UIDs missing in job file '" + path + "'");
        return false;
    }
    return !error;
}

int RunDicomPrintSpooler(const std::string& arguments, CDicomPrintFolders& folders)
{
    CArgVector args;
    if (!SplitBlankArguments(arguments, "dcmprtsv", args))
        return 10;
    return RunDicomPrintSpooler(args, folders);
}

// Returns 10 for anything that stops the run before or during a scan. These early returns leave
// the log to its destructor, which writes the closing lines and keeps the file.
int RunDicomPrintSpooler(const CArgVector& args, CDicomPrintFolders& folders)
{
    SpoolerSettings settings;
    CSpoolerLog log;
    if (!ParseSpoolerOptions(args, settings)) {
        log.Line("error: bad spooler options");
        return 10;
    }
    if (settings.config.empty()) {
        log.Line("error: no configuration file specified");
        return 10;
    }
    CDicomPrintConfigFile config;
    if (!config.Create(settings.config, folders)) {
        log.Line("error: can't open configuration file '" + settings.config + "'");
        return 10;
    }
    // Declared after config, so it is destroyed first and the configuration object outlives its
    // user.
    DVInterface dvi(config.GetPath().c_str());

    if (!settings.printer.empty()) {
        if (dvi.setCurrentPrinter(settings.printer.c_str()).bad()) {
            log.Line("error: unable to select printer '" + settings.printer + "'.");
            return 10;
        }
    } else {
        // Without --printer the current printer of the configuration is used. Its name is stored
        // back in settings because the log name, the job file prefix and all target queries below
        // are built from it.
        settings.printer = Text(dvi.getCurrentPrinter());
        if (settings.printer.empty()) {
            log.Line("error: no default printer available - no config file?");
            return 10;
        }
    }

    if (!settings.jobPrefix.empty()) {
        // Prefix "ct" and printer "P1" give "ct_P1.log" in the log folder. This can be built only
        // now that the printer is known.
        const std::string path
            = folders.GetLogFolder() + "/" + settings.jobPrefix + "_" + settings.printer + ".log";
        // If the file cannot be opened the run goes on with standard error, and the folders object
        // is not told of a log.
        if (log.Open(path))
            folders.SetCurrentLog(path);
        log.Line("$dcmtk: dcmprtsv v3.5.1 2001-12-21 $");
        log.Line(LocalTime());
        log.Line("started");
    }
    if (!dcmDataDict.isDictionaryLoaded())
        log.Line("Warning: no data dictionary loaded, check environment variable: DCMDICTPATH");

    PrinterParams printer;
    const char* id = settings.printer.c_str();
    printer.id = settings.printer;
    printer.host = Text(dvi.getTargetHostname(id));
    printer.description = Text(dvi.getTargetDescription(id));
    printer.aetitle = Text(dvi.getTargetAETitle(id));
    printer.port = dvi.getTargetPort(id);
    printer.maxPdu = dvi.getTargetMaxPDU(id);
    printer.implicitOnly = dvi.getTargetImplicitOnly(id);
    printer.disableNewVRs = dvi.getTargetDisableNewVRs(id);
    printer.supportsPlut = dvi.getTargetPrinterSupportsPresentationLUT(id);
    printer.supportsAnnotation = dvi.getTargetPrinterSupportsAnnotationBoxSOPClass(id);
    printer.supports12Bit = dvi.getTargetPrinterSupports12BitTransmission(id);
    printer.plutInSession = dvi.getTargetPrinterPresentationLUTinFilmSession(id);
    printer.plutMatchRequired = dvi.getTargetPrinterPresentationLUTMatchRequired(id);
    printer.plutPreferScp = dvi.getTargetPrinterPresentationLUTPreferSCPRendering(id);
    printer.ownAetitle = Text(dvi.getNetworkAETitle());
    if (printer.ownAetitle.empty())
        printer.ownAetitle = "DCMPSTAT";
    // Only the first thing missing is reported, in the order host, aetitle, port.
    const char* missing = printer.host.empty() ? "error: no hostname for print target '"
        : printer.aetitle.empty()              ? "error: no aetitle for print target '"
        : printer.port == 0 ? "error: no or invalid port number for print target '"
                            : nullptr;
    if (missing) {
        log.Line(missing + printer.id + (printer.host.empty() ? "' - no config file?" : "'"));
        return 10;
    }
    // 0 silently becomes 16384. A value above 131072 falls back to 16384 as well, not to the
    // limit: 131072 is kept, 200000 becomes 16384. The warning is put together before the value is
    // replaced.
    if (printer.maxPdu == 0) {
        printer.maxPdu = kDefaultMaxPdu;
    } else if (printer.maxPdu > kLargestMaxPdu) {
        log.Line("warning: max PDU size " + std::to_string(printer.maxPdu)
            + " too big for print target '" + printer.id
            + "', using default: " + std::to_string(kDefaultMaxPdu));
        printer.maxPdu = kDefaultMaxPdu;
    }
    if (printer.disableNewVRs) {
        // These are global switches of the toolkit, so they apply to every dataset written in the
        // process from here on.
        dcmEnableUnknownVRGeneration.set(OFFalse);
        dcmEnableUnlimitedTextVRGeneration.set(OFFalse);
    }
    if (settings.verbose) {
        const char* options = printer.implicitOnly
            ? (printer.disableNewVRs ? "implicit xfer syntax only, disable post-1993 VRs"
                                     : "implicit xfer syntax only")
            : (printer.disableNewVRs ? "disable post-1993 VRs" : "none.");
        auto supported = [](bool yes) { return yes ? "supported" : "not supported"; };
        log.Line("Printer parameters for '" + printer.id + "':");
        log.Line("  hostname   : " + printer.host);
        log.Line("  port       : " + std::to_string(printer.port));
        log.Line("  description: "
            + (printer.description.empty() ? std::string("(none)") : printer.description));
        log.Line("  aetitle    : " + printer.aetitle);
        log.Line("  max pdu    : " + std::to_string(printer.maxPdu));
        log.Line(std::string("  options    : ") + options);
        log.Line(std::string("  12-bit xfer: ") + supported(printer.supports12Bit));
        log.Line(std::string("  present.lut: ") + supported(printer.supportsPlut));
        log.Line(std::string("  annotation : ") + supported(printer.supportsAnnotation));
        log.Line("");
        log.Line("Spooler parameters:");
        log.Line("  mode       : spooler mode");
        log.Line("  sleep time : " + std::to_string(settings.sleep));
        log.Line("");
    }

    int result = 0;
    bool printedAny = false;
    // Without --spool no folder is scanned and nothing is printed; the run only checks its options
    // and configuration and returns 0.
    if (!settings.jobPrefix.empty()) {
        const std::string prefix = settings.jobPrefix + "_" + settings.printer + "_";
        JobQueue queue;
        bool terminate = false;
        int dropped = 0;
        do {
            // The wait comes before the scan, so even the first job is picked up only after the
            // interval; 2 means 2000 ms.
            QThread::msleep(settings.sleep * 1000);
            if (!UpdateJobList(
                    queue, dvi, terminate, prefix, folders.GetSpoolFolder(), log, dropped)) {
                log.Line("spooler: non recoverable error occured, terminating.");
                return 10;
            }
            // The queue is printed before terminate is tested, so jobs read in the same scan as
            // the terminate request still go out.
            if (!SpoolJobList(queue, dvi, printer, settings, log, printedAny)) {
                result = -1;
                break;
            }
        } while (!terminate);
        // A job that could not be read was never printed: the run has not done its work.
        if (dropped > 0 && result == 0)
            result = -1;
    }
    if (settings.verbose)
        log.Line("spooler is terminating, goodbye!");
    // Both must be read before Close, which resets the file pointer that IsFile looks at.
    const std::string logPath = folders.GetCurrentLog();
    const bool ownLog = log.IsFile();
    log.Close();
    // A failed run keeps its log: it tells why.
    if (ownLog && !printedAny && result == 0) {
        std::error_code ignored;
        fs::remove(logPath, ignored);
    }
    return result;
}
