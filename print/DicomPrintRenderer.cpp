/*
 * Prints one film page through DCMTK: the option text becomes arguments, then a RenderSettings,
 * then calls on a DVInterface that saves each image as a hardcopy object, and last a spooler run.
 * RenderDicomPrintPage holds the sequence; most other functions are its steps. The spool and
 * database folders are shared state: emptied first, filled by the toolkit, restamped with our
 * identity, then searched for the job identifier the spooler needs. A refused film setting only
 * logs a warning, while a bad option or an image that does not render ends the page. A renderer
 * given to SetDicomPageRenderer replaces the whole run.
 */
#include "print/DicomPrintRenderer.h"

#include "app/AppDialogs.h"
#include "base/ResourceStrings.h"
#include "base/StateText.h"
#include "data/DcvImage.h"
#include "data/DicomFile.h"
#include "print/DicomPrintConfigFile.h"
#include "print/DicomPrintFolders.h"
#include "print/DicomPrintIdentity.h"
#include "print/DicomPrintItem.h"
#include "viewer/ImageTile.h"
#include "viewer/TileGeometry.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmpstat/dviface.h>
#include <dcmtk/dcmpstat/dvpssp.h>
#include <dcmtk/dcmpstat/dvpstat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>

namespace
{

constexpr UINT kLostPrinter = 40183;

// A function-local static is built at its first use, whatever the order in which other globals are
// set up. While it is empty, RenderDicomPrintPage does the real work.
DicomPageRenderer& ScriptedRenderer()
{
    static DicomPageRenderer renderer;
    return renderer;
}

void Log(const std::string& line)
{
    std::cerr << line << std::endl;
}

// What the options of one run say.
struct RenderSettings {
    std::string config;
    std::optional<std::string> printer;
    bool spool = false;
    unsigned long columns = 1, rows = 1;
    DVPSFilmOrientation orientation = DVPSF_default;
    DVPSTrimMode trim = DVPSH_default;
    DVPSDecimateCropBehaviour decimate = DVPSI_default;
    bool identity = false;
    std::optional<std::string> plut;
    // Unset leaves the toolkit's value alone. 0 is a value that can be asked for, so it could not
    // stand for unset.
    std::optional<unsigned long> illumination, reflection;
    // 0 stands for no --copies, since the parser accepts only 1 to 100; the film session's own
    // number is then left alone.
    unsigned long copies = 0;
    // Film session and film box texts by option.
    std::map<std::string, std::string> texts;
    std::optional<std::string> annotation;
    bool printDate = true, printName = true, printLighting = true;
    bool verbose = false;
};

// A decimal number within bounds, nothing else after it.
bool ReadBounded(
    const std::string& text, unsigned long low, unsigned long high, unsigned long* value)
{
    // strtoul would accept leading blanks and a sign, and turn "-1" into a huge number; asking for
    // a digit first shuts these out.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 10);
    // With the bounds 1 and 100, "100" passes, "101" is too large and "5x" leaves end on the x.
    // The result is written only on success.
    if (errno == ERANGE || *end != '\0' || number < low || number > high)
        return false;
    *value = number;
    return true;
}

// Options with one text value that the parser merely stores. ApplyFilmSettings and the per-image
// loop look them up by the same spelling, so a name added here has no effect until one of them
// asks for it.
const char* const kTextOptions[] = { "--medium-type", "--destination", "--label", "--priority",
    "--owner", "--filmsize", "--magnification", "--smoothing", "--configinfo", "--resolution",
    "--border", "--empty-image", "--max-density", "--min-density", "--img-magnification",
    "--img-smoothing", "--img-configinfo" };

// The toolkit's own command-line handling would end the program on a bad option; here a bad
// option or value ends the run.
bool ParseRenderOptions(const CArgVector& args, RenderSettings& s)
{
    // Index 0 holds the program name. Options are applied in order, so of "--spool --nospool" the
    // last one wins.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Takes the next argument whatever it looks like, even one that starts with a dash, and
        // moves i past it so that the loop does not read it as an option. False when the list ends
        // first.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string v, w;
        if (option.empty() || option[0] != '-')
            continue; // image file names are not used: the items are the images
        if (option == "--spool")
            s.spool = true;
        else if (option == "--nospool")
            s.spool = false;
        else if (option == "--config") {
            if (!value(s.config))
                return false;
        } else if (option == "--printer") {
            if (!value(v))
                return false;
            s.printer = v;
        } else if (option == "--layout") {
            // Columns come first: "--layout 2 3" means two columns and three rows.
            if (!value(v) || !value(w) || !ReadBounded(v, 1, 0xFFFF, &s.columns)
                || !ReadBounded(w, 1, 0xFFFF, &s.rows))
                return false;
        } else if (option == "--portrait")
            s.orientation = DVPSF_portrait;
        else if (option == "--landscape")
            s.orientation = DVPSF_landscape;
        else if (option == "--default-orientation")
            s.orientation = DVPSF_default;
        else if (option == "--trim")
            s.trim = DVPSH_trim_on;
        else if (option == "--no-trim")
            s.trim = DVPSH_trim_off;
        else if (option == "--default-trim")
            s.trim = DVPSH_default;
        else if (option == "--request-decimate")
            s.decimate = DVPSI_decimate;
        else if (option == "--request-crop")
            s.decimate = DVPSI_crop;
        else if (option == "--request-fail")
            s.decimate = DVPSI_fail;
        else if (option == "--default-request")
            s.decimate = DVPSI_default;
        else if (option == "--default-plut")
            s.identity = false;
        else if (option == "--identity")
            s.identity = true;
        else if (option == "--plut") {
            if (!value(v))
                return false;
            s.plut = v;
        } else if (option == "--illumination" || option == "--reflection") {
            unsigned long number = 0;
            // The upper bound of 65535 is what lets ApplyFilmSettings cast the number to Uint16
            // without loss.
            if (!value(v) || !ReadBounded(v, 0, 65535, &number))
                return false;
            (option == "--illumination" ? s.illumination : s.reflection) = number;
        } else if (option == "--copies") {
            if (!value(v) || !ReadBounded(v, 1, 100, &s.copies))
                return false;
        } else if (option == "--annotation") {
            if (!value(v))
                return false;
            s.annotation = v;
        } else if (option == "--no-annotation")
            s.annotation.reset();
        else if (option == "--print-date" || option == "--print-no-date")
            s.printDate = option == "--print-date";
        else if (option == "--print-name" || option == "--print-no-name")
            s.printName = option == "--print-name";
        else if (option == "--print-lighting" || option == "--print-no-lighting")
            s.printLighting = option == "--print-lighting";
        else if (option == "--verbose")
            s.verbose = true;
        else if (option == "--debug")
            ; // the toolkit's debug output is not wanted on this road
        else if (option == "--pstate") {
            // Both values are read and dropped; if they were left in the list, one starting with a
            // dash would be taken for an option.
            if (!value(v) || !value(w))
                return false;
        } else {
            // Whatever no branch above recognised must be one of the text options; any other name
            // ends the parse.
            bool known = false;
            for (const char* text : kTextOptions)
                if (option == text) {
                    if (!value(v))
                        return false;
                    s.texts[option] = v;
                    known = true;
                }
            if (!known)
                return false;
        }
    }
    return true;
}

// The pointer leads into s.texts and holds while that map is unchanged. Null means the option was
// not given.
const std::string* TextOption(const RenderSettings& s, const char* option)
{
    const auto found = s.texts.find(option);
    return found == s.texts.end() ? nullptr : &found->second;
}

// Film box and film session values; each refusal is a warning.
void ApplyFilmSettings(DVInterface& dvi, const RenderSettings& s)
{
    // This is the interface's own stored print, the same one whose image boxes
    // RenderDicomPrintPage sets later.
    DVPSStoredPrint& print = dvi.getPrintHandler();
    if (print.setImageDisplayFormat(s.columns, s.rows).bad())
        Log("warning: cannot set image display format to columns=" + std::to_string(s.columns)
            + ", rows=" + std::to_string(s.rows) + ", ignoring.");
    // Tables of member pointers let one loop make the calls and word the warnings. There are two
    // tables because film box values go to DVPSStoredPrint and film session values to DVInterface,
    // and their member pointers have different types.
    struct BoxText {
        const char* option;
        OFCondition (DVPSStoredPrint::*set)(const char*);
        const char* what;
    } boxTexts[] = {
        { "--filmsize", &DVPSStoredPrint::setFilmSizeID, "film size ID" },
        { "--magnification", &DVPSStoredPrint::setMagnificationType, "magnification type" },
        { "--smoothing", &DVPSStoredPrint::setSmoothingType, "smoothing type" },
        { "--configinfo", &DVPSStoredPrint::setConfigurationInformation,
            "configuration information" },
        { "--resolution", &DVPSStoredPrint::setResolutionID, "requested resolution ID" },
        { "--border", &DVPSStoredPrint::setBorderDensity, "border density" },
        { "--empty-image", &DVPSStoredPrint::setEmtpyImageDensity, "empty image density" },
        { "--max-density", &DVPSStoredPrint::setMaxDensity, "max density" },
        { "--min-density", &DVPSStoredPrint::setMinDensity, "min density" },
    };
    for (const BoxText& t : boxTexts)
        if (const std::string* value = TextOption(s, t.option))
            if ((print.*t.set)(value->c_str()).bad())
                Log(std::string("warning: cannot set ") + t.what + " to '" + *value
                    + "', ignoring.");
    // Orientation, trim and decimate/crop are set even when no option named them; the settings
    // then carry the toolkit's own default values.
    if (print.setFilmOrientation(s.orientation).bad())
        Log("warning: cannot set film orientation, ignoring.");
    if (print.setTrim(s.trim).bad())
        Log("warning: cannot set trim, ignoring.");
    if (print.setRequestedDecimateCropBehaviour(s.decimate).bad())
        Log("warning: cannot set requested decimate/crop behaviour, ignoring.");
    if (s.illumination && print.setPrintIllumination(Uint16(*s.illumination)).bad())
        Log("warning: cannot set illumination to '" + std::to_string(*s.illumination)
            + "', ignoring.");
    if (s.reflection && print.setPrintReflectedAmbientLight(Uint16(*s.reflection)).bad())
        Log("warning: cannot set reflected ambient light to '" + std::to_string(*s.reflection)
            + "', ignoring.");
    if (s.copies > 0 && dvi.setPrinterNumberOfCopies(s.copies).bad())
        Log("warning: cannot set film session number of copies to '" + std::to_string(s.copies)
            + "', ignoring.");
    struct SessionText {
        const char* option;
        OFCondition (DVInterface::*set)(const char*);
        const char* what;
    } sessionTexts[] = {
        { "--medium-type", &DVInterface::setPrinterMediumType, "film session medium type" },
        { "--destination", &DVInterface::setPrinterFilmDestination, "film destination" },
        { "--label", &DVInterface::setPrinterFilmSessionLabel, "film session label" },
        { "--priority", &DVInterface::setPrinterPriority, "film session print priority" },
        { "--owner", &DVInterface::setPrinterOwnerID, "film session owner ID" },
    };
    for (const SessionText& t : sessionTexts)
        if (const std::string* value = TextOption(s, t.option))
            if ((dvi.*t.set)(value->c_str()).bad())
                Log(std::string("warning: cannot set ") + t.what + " to '" + *value
                    + "', ignoring.");
}

// Width over height of one raster pixel: the image's pixel spacing (or aspect ratio) as the
// presentation state takes it, turned with the tile. The state alone would need the image
// attached, and attaching would have the toolkit decode the shared dataset.
double RasterPixelAspect(DcmDataset* dataset, bool turned)
{
    // Stays 1.0, a square pixel, without a dataset or usable values. A pixel spacing of 0.5 (row)
    // and 0.25 (column) gives 0.25 / 0.5 = 0.5. The aspect ratio is read only when the spacing is
    // not usable: 4 (vertical) and 3 (horizontal) give 3 / 4 = 0.75.
    double aspect = 1.0;
    Float64 rowSpacing = 0, columnSpacing = 0;
    Sint32 vertical = 0, horizontal = 0;
    if (dataset && dataset->findAndGetFloat64(DCM_PixelSpacing, rowSpacing, 0).good()
        && dataset->findAndGetFloat64(DCM_PixelSpacing, columnSpacing, 1).good() && rowSpacing > 0
        && columnSpacing > 0)
        aspect = columnSpacing / rowSpacing;
    else if (dataset && dataset->findAndGetSint32(DCM_PixelAspectRatio, vertical, 0).good()
        && dataset->findAndGetSint32(DCM_PixelAspectRatio, horizontal, 1).good() && vertical > 0
        && horizontal > 0)
        aspect = double(horizontal) / double(vertical);
    // Spacings from a file are outside input: keep the ratio within what a film can show.
    if (!(aspect > 0.01 && aspect < 100))
        aspect = 1.0;
    // A quarter turn swaps the width and height of a pixel, so 0.5 becomes 2. The range test keeps
    // the divisor above zero, and being written as a negation it also sends a NaN to 1.0.
    return turned ? 1.0 / aspect : aspect;
}

// The print job identifier the toolkit named its job files with: the digits in front of
// "_<printer>_" of a job file in the (otherwise empty) spool folder.
std::string FindJobIdentifier(const std::string& spoolFolder, const std::string& printer)
{
    // A folder that cannot be read yields no entries and so an empty identifier, which
    // BuildSpoolerArguments refuses.
    std::error_code error;
    const std::string middle = "_" + printer + "_";
    for (const auto& entry : std::filesystem::directory_iterator(spoolFolder, error)) {
        const std::string name = entry.path().filename().string();
        // For printer LASER, "42_LASER_1.job" has the middle part at 2 and gives "42". A match at
        // 0 is passed over because all_of would accept the empty text in front of it. The length
        // test keeps size() - 4 from wrapping around.
        const std::size_t at = name.find(middle);
        if (at == 0 || at == std::string::npos || name.size() < 4
            || name.compare(name.size() - 4, 4, ".job") != 0)
            continue;
        const std::string id = name.substr(0, at);
        if (std::all_of(
                id.begin(), id.end(), [](char c) { return std::isdigit((unsigned char)c); }))
            return id;
    }
    return std::string();
}

} // namespace

// Cuts the text with ParseStringToken, which moves the cursor on, and puts first in front as the
// program name that ParseRenderOptions skips. An empty token is refused; the vector then still
// holds the tokens read before it.
bool SplitTokenArguments(const std::string& text, const char* first, CArgVector& vector)
{
    vector.clear();
    vector.emplace_back(first);
    const char* cursor = text.c_str();
    std::string token;
    while (*cursor && ParseStringToken(cursor, token)) {
        if (token.empty())
            return false;
        vector.push_back(token);
    }
    return true;
}

// Builds the argument list for RunDicomPrintSpooler, or an empty list when printer, job identifier
// or configuration path is lacking. The printer is read from the interface again, so the one the
// job was spooled to must still be selected.
CArgVector BuildSpoolerArguments(
    DVInterface& dvi, const std::string& jobIdentifier, const std::string& configPath)
{
    // The name may come back null, and a std::string must not be built from null.
    const std::string printer = dvi.getCurrentPrinter() ? dvi.getCurrentPrinter() : "";
    if (configPath.empty() || printer.empty() || jobIdentifier.empty())
        return {};
    unsigned long sleep = dvi.getSpoolerSleep();
    // A pause of 0 is raised, so --sleep is given at least 1.
    if (sleep == 0)
        sleep = 1;
    // A list, not a text: the configuration lies in the temporary folder, whose path may hold
    // blanks.
    CArgVector args { "dcmprtsv" };
    if (dvi.getDetailedLog())
        args.insert(args.end(), { "--verbose", "--dump" });
    args.insert(args.end(),
        { "--spool", jobIdentifier, "--printer", printer, "--config", configPath, "--sleep",
            std::to_string(sleep) });
    return args;
}

// Returns 10 when the run ends before the film is saved or spooled (options, configuration,
// rendering or saving an image), and 0 when the print job, the termination request or the spooler
// run failed.
int RenderDicomPrintPage(
    const std::string& arguments, CDicomPrintItemList& page, CDicomPrintFolders& folders)
{
    // Asked before anything else: with a scripted renderer no option is read and no folder is
    // emptied here.
    if (ScriptedRenderer())
        return ScriptedRenderer()(arguments, page, folders);

    CArgVector args;
    if (!SplitTokenArguments(arguments, "dcmprtsv", args))
        return 10;
    RenderSettings s;
    if (!ParseRenderOptions(args, s)) {
        Log("error: bad option or option value in print job options");
        return 10;
    }
    // Kept apart from the parser's errors because a missing printer is told to the user in a
    // message box instead of the log.
    if (!s.printer) {
        AppDialogs().MessageBox(LoadResourceString(kLostPrinter), nullptr, 0);
        return 10;
    }
    // Lives to the end of the function because its path is used twice: by the print interface and,
    // after the film is written, by the spooler.
    CDicomPrintConfigFile config;
    if (!s.config.empty()) {
        // Tried before the folders are emptied, so a configuration file that cannot be opened
        // leaves the files of the last print in place.
        std::ifstream probe(s.config);
        if (!probe) {
            Log("error: can't open configuration file '" + s.config + "'");
            return 10;
        }
    }
    // Must come before anything of this page is written. FindJobIdentifier takes the first job
    // file that fits, so one left from an earlier print could give the spooler the wrong
    // identifier.
    folders.EmptySpoolAndDatabase();
    if (!s.config.empty() && !config.Create(s.config, folders)) {
        Log("error: can't open configuration file '" + s.config + "'");
        return 10;
    }
    DVInterface dvi(config.GetPath().empty() ? nullptr : config.GetPath().c_str());
    if (dvi.setCurrentPrinter(s.printer->c_str()).bad())
        Log("warning: unable to select printer '" + *s.printer + "', ignoring.");
    // Read back from the interface, since the choice above may have been refused. An empty name
    // means that no printer is selected, and the film is then not spooled.
    const std::string printer = dvi.getCurrentPrinter() ? dvi.getCurrentPrinter() : "";

    ApplyFilmSettings(dvi, s);

    DVPSStoredPrint& print = dvi.getPrintHandler();
    // Each image is rendered, saved and freed before the next one, so the loop holds one raster at
    // a time.
    for (int n = 0; n < page.GetCount(); ++n) {
        CDicomPrintItem* item = page.GetAt(n);
        if (item->Render() != 1)
            return 10;
        // The hardcopy image takes the patient of the printed image through a new
        // presentation state made from its dataset; the dataset stays the image's.
        const std::shared_ptr<CDicomFile> file
            = item->GetImage() ? item->GetImage()->GetFileRef() : nullptr;
        // The file reference above is held for the whole pass, which keeps the dataset alive while
        // createFromImage and RasterPixelAspect read it.
        DcmDataset* dataset
            = file && file->GetFileFormat() ? file->GetFileFormat()->getDataset() : nullptr;
        DVPresentationState& state = dvi.getCurrentPState();
        if (dataset)
            state.createFromImage(*dataset);
        // Comes after createFromImage, which makes the state anew, and is therefore repeated for
        // each image. A LUT given by --plut goes before --identity.
        if (s.plut) {
            if (dvi.selectDisplayPresentationLUT(s.plut->c_str()).bad())
                Log("warning: cannot set requested presentation LUT '" + *s.plut + "', ignoring.");
        } else if (s.identity) {
            if (state.setCurrentPresentationLUT(DVPSP_identity).bad())
                Log("warning: cannot set IDENTITY presentation LUT shape, ignoring.");
        }
        int width = 0, height = 0;
        item->GetRasterSize(&width, &height);
        const double aspect = RasterPixelAspect(
            dataset, item->GetTile() && IsOddOrientation(item->GetTile()->m_orientation));
        if (s.verbose)
            Log("writing DICOM grayscale hardcopy image to database.");
        // The saved images are what getNumberOfImages counts below. A failure ends the page, and
        // images saved before it stay in the database folder until a later run empties it.
        if (dvi.saveHardcopyGrayscaleImage(
                   item->GetRasterPixels(), (unsigned long)width, (unsigned long)height, aspect)
                .bad()) {
            Log("error during creation of DICOM grayscale hardcopy image file");
            return 10;
        }
        item->FreeRaster();
    }

    // Annotation is switched off expressly when it is not wanted or the printer cannot do it, so
    // no earlier setting of the interface stays in force.
    if (s.annotation) {
        if (dvi.getTargetPrinterSupportsAnnotation(printer.c_str())) {
            dvi.setActiveAnnotation(OFTrue);
            dvi.setPrependDateTime(s.printDate);
            dvi.setPrependPrinterName(s.printName);
            dvi.setPrependLighting(s.printLighting);
            dvi.setAnnotationText(s.annotation->c_str());
        } else {
            Log("warning: printer '" + printer + "' does not support annotations, ignoring.");
            dvi.setActiveAnnotation(OFFalse);
        }
    } else {
        dvi.setActiveAnnotation(OFFalse);
    }

    // Only after the images are saved are there boxes to set. Each box gets the same values; the
    // setters count from 0 and the messages from 1, as in "image #1 (of 4)".
    const std::size_t boxes = print.getNumberOfImages();
    for (std::size_t i = 0; i < boxes; ++i) {
        const std::string place
            = std::to_string(i + 1) + " (of " + std::to_string(boxes) + ") to '";
        if (const std::string* v = TextOption(s, "--img-magnification"))
            if (print.setImageMagnificationType(i, v->c_str()).bad())
                Log("warning: cannot set magnification type for image #" + place + *v
                    + "', ignoring.");
        if (const std::string* v = TextOption(s, "--img-smoothing"))
            if (print.setImageSmoothingType(i, v->c_str()).bad())
                Log("warning: cannot set smoothing type for image #" + place + *v + "', ignoring.");
        if (const std::string* v = TextOption(s, "--img-configinfo"))
            if (print.setImageConfigurationInformation(i, v->c_str()).bad())
                Log("warning: cannot set configuration information for image #" + place + *v
                    + "', ignoring.");
    }

    bool failed = false;
    if (!s.spool) {
        // A page without images writes no stored print object.
        if (boxes > 0) {
            if (s.verbose)
                Log("writing DICOM stored print object to database.");
            // The argument says whether the requested image size is written, which is done only
            // for a printer that supports it.
            if (dvi.saveStoredPrint(dvi.getTargetPrinterSupportsRequestedImageSize(printer.c_str()))
                    .bad())
                Log("error during creation of DICOM stored print object");
        }
        // The toolkit lets go of the database before StampPrintObjects replaces files in that
        // folder.
        dvi.releaseDatabase();
        StampPrintObjects(folders.GetDatabaseFolder());
        return 1;
    }

    // A film that was not spooled, or a termination request that was not written, never
    // reaches the printer: the page has failed.
    if (!printer.empty()) {
        if (s.verbose)
            Log("spooling print job to printer '" + printer + "'");
        if (dvi.spoolPrintJob(OFTrue).bad()) {
            Log("warning: unable to spool print job to printer '" + printer + "', ignoring.");
            // Remembered instead of returned: the stamping, the termination request and the
            // spooler run still follow, and the result becomes 0 at the end.
            failed = true;
        }
    } else {
        Log("warning: no printer (undefined in config file?), cannot spool print job.");
        failed = true;
    }
    // The toolkit saved the film and its images under its own identity; ours goes in before
    // the spooler reads them.
    dvi.releaseDatabase();
    StampPrintObjects(folders.GetDatabaseFolder());
    // Written before the spooler starts, so the request to end is already waiting in the spool
    // folder when it runs. Without it the spooler is not started at all.
    if (dvi.terminatePrintSpooler().bad()) {
        Log("warning: unable to start print spooler, ignoring.");
        return 0;
    }
    // The job files just written name the job identifier the spooler looks for.
    const CArgVector spoolerArguments = BuildSpoolerArguments(
        dvi, FindJobIdentifier(folders.GetSpoolFolder(), printer), config.GetPath());
    // Nothing is started in this case; the job files stay in the spool folder until a later run
    // empties it.
    if (spoolerArguments.empty()) {
        Log("warning: unable to start print spooler, ignoring.");
        return 0;
    }
    // Any result other than 0 counts as a failed page, even when the job files were written
    // without error.
    if (RunDicomPrintSpooler(spoolerArguments, folders) != 0)
        failed = true;
    return failed ? 0 : 1;
}

// Holds for the whole process until it is set again; an empty renderer brings the real printing
// back.
void SetDicomPageRenderer(DicomPageRenderer renderer)
{
    ScriptedRenderer() = std::move(renderer);
}
