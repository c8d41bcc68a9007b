// The print spooler's job files, hostile ones included, its runs over a spool folder, and the
// renderer's early outcomes: bad option texts end the run, never the program.
#include "DicomPrintServer.h"

#include "base/ResourceStrings.h"
#include "base/StateText.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "print/DicomPrintConfigFile.h"
#include "print/DicomPrintFolders.h"
#include "print/DicomPrintItem.h"
#include "print/DicomPrintRenderer.h"
#include "print/DicomPrintSpooler.h"

#include <gtest/gtest.h>

#include <dcmtk/dcmpstat/dviface.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace printtest;

namespace
{

// A file that cannot be opened reads as an empty text, so a check for a piece of text then fails
// in the check itself. Binary mode keeps the bytes as they were written.
std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The error code overload turns a missing folder into an empty list instead of an exception.
// Folder iteration has no defined order, so the names are sorted before tests compare them or take
// the first one.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test its own folder tree under the temp folder, with spool, log, database and lut
// folders and a printer configuration beside them. The folder is built in SetUp and removed in
// TearDown, so job files and logs of one test cannot be counted by the next.
class DicomPrintSpoolerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time apart. An id can come
        // round again, which is why leftovers under this name are removed before the folder is
        // created.
        m_base = Folders::JoinPath(Folders::TempFolder(), "dprspool-" + std::to_string(getpid()));
        fs::remove_all(m_base);
        fs::create_directories(m_base);
        m_folders.CreateFolders(m_base, "dicomprint", "spool", "log", "database", "lut");
        m_config = m_base + "/printers.cfg";
        // This is the configuration a test gets by default. A test that needs another general part
        // calls WriteConfig again, which replaces the whole file.
        WriteConfig("[[GENERAL]]\n[PRINT]\nSleep = 0\n");
    }
    void TearDown() override
    {
        // With the error code, a folder that cannot be removed does not throw out of the teardown.
        std::error_code ignored;
        fs::remove_all(m_base, ignored);
    }

    // P1: a printer on a port nobody serves; P2: another printer; P3: one without a port.
    void WriteConfig(const std::string& general)
    {
        // The port was free only at the moment of asking; nothing reserves it afterwards. A
        // connection to P1 is expected to be refused, and each call picks a port anew.
        m_closedPort = FreeLoopbackPort();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test hands its path on.
        std::ofstream(m_config) << general
                                << "[[COMMUNICATION]]\n[P1]\nType = PRINTER\n"
                                   "Hostname = 127.0.0.1\nAetitle = NOBODY\nPort = "
                                << m_closedPort
                                << "\n[P2]\nType = PRINTER\nHostname = 127.0.0.1\n"
                                   "Aetitle = OTHER\nPort = 1\n"
                                   "[P3]\nType = PRINTER\nHostname = 127.0.0.1\n"
                                   "Aetitle = NOPORT\n";
    }

    // Writes the text byte for byte, zero bytes and lone carriage returns included, which the
    // hostile cases depend on. A file of the same name is replaced. The name carries the job
    // prefix and the printer, as in 123_P1_0000.job.
    std::string Spool(const std::string& name, const std::string& text)
    {
        const std::string path = m_folders.GetSpoolFolder() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The words are separated by blanks, so the path in m_config has to be free of them to stay
    // one word. The 123 matches the prefix of the job files the tests spool and of the log name
    // they expect.
    std::string Arguments(const char* printer = "P1") const
    {
        return std::string("--spool 123 --printer ") + printer + " --config " + m_config
            + " --sleep 0";
    }

    std::string m_base;
    std::string m_config;
    int m_closedPort = 0;
    CDicomPrintFolders m_folders;
};

TEST_F(DicomPrintSpoolerTest, ArgumentTextsSplitIntoWords)
{
    CArgVector words;
    // Leading, repeated and trailing blanks give no empty words, and the program name is put in
    // front as in an argv.
    ASSERT_TRUE(SplitBlankArguments("  --spool 1   --printer P1 ", "dcmprtsv", words));
    EXPECT_EQ(words, (CArgVector { "dcmprtsv", "--spool", "1", "--printer", "P1" }));
    // The vector still holds the five words from before. The result shows that a split replaces
    // the contents and that an empty text leaves just the program name.
    ASSERT_TRUE(SplitBlankArguments("", "dcmprtsv", words));
    EXPECT_EQ(words, CArgVector { "dcmprtsv" });
    // These two lines pin the length limit: a word of 1023 characters still passes, while the text
    // with a word of 1024 is refused as a whole instead of being cut.
    EXPECT_TRUE(SplitBlankArguments(std::string(1023, 'w'), "x", words));
    EXPECT_FALSE(SplitBlankArguments("a " + std::string(1024, 'w'), "x", words));

    // Unlike the blank separated form, token texts keep blanks inside a word, so a printer name
    // with blanks comes back in one piece.
    std::string tokens;
    for (const char* token : { "--printer", "Printer with blanks", "--label", "a" })
        AppendStringToken(tokens, token);
    ASSERT_TRUE(SplitTokenArguments(tokens, "dcmprtsv", words));
    EXPECT_EQ(
        words, (CArgVector { "dcmprtsv", "--printer", "Printer with blanks", "--label", "a" }));
    // One empty token at the end is enough to make the whole split fail, although the five tokens
    // before it are the ones just accepted.
    std::string withEmpty = tokens;
    AppendStringToken(withEmpty, "");
    EXPECT_FALSE(SplitTokenArguments(withEmpty, "dcmprtsv", words));
}

// Runs job texts through ReadJobFile under one file name. Whether a job is accepted or refused,
// its file must be gone afterwards and exist as .old, so a bad job cannot be picked up a second
// time.
TEST_F(DicomPrintSpoolerTest, JobFilesAreReadOnceWhateverTheyHold)
{
    CDicomPrintConfigFile config;
    ASSERT_TRUE(config.Create(m_config, m_folders));
    DVInterface dvi(config.GetPath().c_str());
    // Holds the three UIDs a job needs and nothing else but comment lines. Cases append a line to
    // it, so the appended line alone decides their outcome.
    const std::string sound = "#\n# print job created Tue Dec 15 10:00:00 2026\n"
                              "# target printer: [P1]\n#\n"
                              "study        1.2.3\nseries       1.2.3.4\ninstance     1.2.3.4.5\n";
    // The binary case gives its length explicitly because it starts with a zero byte, where a
    // plain literal would end: four raw bytes, a blank, seven letters and the line end make 13.
    // The case without a final line end also mixes CR LF with a lone CR, and all three UIDs are
    // still found.
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        bool terminate;
        const char* logged; // a piece of the log, or ""
    } cases[] = {
        { "sound", sound + "copies       2\nlabel    Head CT  \n", true, false, "" },
        { "terminate", "#\nterminate\n", true, true, "" },
        { "unknown keyword", sound + "colour red\n", false, false, "unknown keyword 'colour'" },
        { "copies not a number", sound + "copies x12\n", false, false, "parse error for 'copies'" },
        { "negative copies", sound + "copies -1\n", false, false, "parse error for 'copies'" },
        { "copies too large", sound + "copies 99999999999999999999999\n", false, false,
            "parse error for 'copies'" },
        { "no instance", "study 1.2\nseries 1.3\n", false, false, "UIDs missing" },
        { "empty", "", false, false, "UIDs missing" },
        { "last line without line end", "study 1\r\nseries 2\rinstance 3", true, false, "" },
        { "huge keyword", std::string(200000, 'k') + " v\n" + sound, false, false,
            "unknown keyword" },
        { "huge value", "study " + std::string(200000, '9') + "\nseries 1\ninstance 2\n", false,
            false, "parse error for 'study'" },
        { "binary", std::string("\0\x01\xff\xfe garbage\n", 13) + sound, false, false,
            "unknown keyword" },
    };
    for (const Case& c : cases) {
        const std::string path = Spool("123_P1_0000.job", c.text);
        const std::string logPath = m_base + "/read.log";
        CSpoolJob job;
        bool terminate = false;
        {
            // The log lives in its own block so that it is destroyed, and its file done with,
            // before the text is read back below.
            CSpoolerLog log;
            ASSERT_TRUE(log.Open(logPath));
            EXPECT_EQ(ReadJobFile(path, path + ".old", job, terminate, dvi, log), c.ok) << c.name;
        }
        EXPECT_EQ(terminate, c.terminate) << c.name;
        EXPECT_FALSE(fs::exists(path)) << c.name;
        EXPECT_TRUE(fs::exists(path + ".old")) << c.name;
        const std::string logged = ReadAll(logPath);
        // An empty expected piece is found at position 0 of whatever was logged, so this says
        // nothing about the log of the cases that give "".
        EXPECT_NE(logged.find(c.logged), std::string::npos) << c.name << ": " << logged;
        // The huge cases hold 200000 characters in one word. The bound shows that such a word does
        // not reach the log in full.
        EXPECT_LT(logged.size(), 2000u) << c.name;
        // Without this, the .old file of one case would satisfy the existence check of the next.
        fs::remove(path + ".old");
    }
    // What a sound job carries; blanks after a value belong to it.
    const std::string path = Spool("123_P1_0000.job", sound + "copies 2\nlabel    Head CT  \n");
    CSpoolJob job;
    bool terminate = false;
    CSpoolerLog log;
    ASSERT_TRUE(ReadJobFile(path, path + ".old", job, terminate, dvi, log));
    EXPECT_EQ(job.studyUid, "1.2.3");
    EXPECT_EQ(job.instanceUid, "1.2.3.4.5");
    EXPECT_EQ(job.copies, 2u);
    // The four blanks between keyword and value are skipped, while the two after the value stay.
    EXPECT_EQ(job.label, "Head CT  ");
}

// Runs the whole spooler over a prepared folder and checks its result code, whether a log remains,
// and which job files it took.
TEST_F(DicomPrintSpoolerTest, ARunEndsAsItsJobFilesSay)
{
    // The order of the files matters. A bad job 0000 before the termination 0001 gives -1, while
    // the same pair the other way round, with the bad job last, gives 10. Both keep their log; a
    // run with nothing but a termination gives 0 and leaves none.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files;
        int result;
        bool logKept;
        const char* logged;
    } cases[] = {
        { "termination only: nothing printed, no log", { { "123_P1_0000.job", "terminate\n" } }, 0,
            false, "" },
        { "a dropped job beside a termination fails the run",
            { { "123_P1_0000.job", "bogus value\n" }, { "123_P1_0001.job", "terminate\n" },
                { "123_P2_0000.job", "terminate\n" } },
            -1, true, "unknown keyword 'bogus'" },
        { "a wrong job read last fails the scan",
            { { "123_P1_0000.job", "terminate\n" }, { "123_P1_0001.job", "bogus value\n" } }, 10,
            true, "non recoverable error" },
    };
    for (const Case& c : cases) {
        // Both folders are emptied because the .old files and the log of the previous case would
        // otherwise count for this one.
        CDicomPrintFolders::EmptyFolder(m_folders.GetSpoolFolder());
        CDicomPrintFolders::EmptyFolder(m_folders.GetLogFolder());
        for (const auto& [name, text] : c.files)
            Spool(name, text);
        // The run works on its own copy of the folders object, so the fixture's object is not the
        // one handed over.
        CDicomPrintFolders folders = m_folders;
        EXPECT_EQ(RunDicomPrintSpooler(Arguments(), folders), c.result) << c.name;
        const std::vector<std::string> logs = FilesIn(m_folders.GetLogFolder());
        EXPECT_EQ(logs.size(), c.logKept ? 1u : 0u) << c.name;
        if (!logs.empty()) {
            EXPECT_EQ(logs[0], "123_P1.log");
            const std::string text = ReadAll(m_folders.GetLogFolder() + "/" + logs[0]);
            EXPECT_NE(text.find(c.logged), std::string::npos) << c.name << ": " << text;
            EXPECT_NE(text.find("started"), std::string::npos) << c.name;
            EXPECT_NE(text.find("terminating"), std::string::npos) << c.name;
        }
        // Every file of this printer was read once; the other printer's is left.
        for (const auto& [name, text] : c.files) {
            // In the second case 123_P2_0000.job lies beside two files of P1. The run is for P1,
            // so that file must not have been renamed to .old.
            const bool ours = std::string(name).find("_P1_") != std::string::npos;
            EXPECT_EQ(fs::exists(m_folders.GetSpoolFolder() + "/" + name + ".old"), ours)
                << c.name << " " << name;
        }
    }
}

TEST_F(DicomPrintSpoolerTest, BadSpoolerArgumentsEndTheRun)
{
    const std::string missing = m_base + "/missing.cfg";
    // In order: a sleep time that is no number, no configuration given, a configuration that does
    // not exist, a printer the configuration lacks, a printer without a port, and an unknown
    // option. They share the result 10, so the code alone does not tell them apart.
    const std::string cases[] = {
        "--spool 123 --printer P1 --config " + m_config + " --sleep soon",
        "--spool 123 --printer P1 --sleep 0",
        "--spool 123 --printer P1 --config " + missing + " --sleep 0",
        "--spool 123 --printer NOBODY --config " + m_config + " --sleep 0",
        "--spool 123 --printer P3 --config " + m_config + " --sleep 0",
        "--spool 123 --frobnicate --config " + m_config,
    };
    for (const std::string& arguments : cases) {
        CDicomPrintFolders folders = m_folders;
        EXPECT_EQ(RunDicomPrintSpooler(arguments, folders), 10) << arguments;
    }
}

TEST_F(DicomPrintSpoolerTest, RendererOptionsOutOfRangeEndTheRunQuietly)
{
    // The first case has a valid layout but names no printer, and it is the one case that shows a
    // message box. The others end with the same result 10 and no box, the copies values 101 and 0
    // on both sides of the range included.
    struct Case {
        std::vector<std::string> tokens;
        bool lostPrinter;
    } cases[] = {
        { { "--spool", "--config", m_config, "--layout", "1", "1" }, true },
        { { "--printer", "P1", "--copies", "101" }, false },
        { { "--printer", "P1", "--copies", "0" }, false },
        { { "--printer", "P1", "--copies", "many" }, false },
        { { "--printer", "P1", "--illumination", "70000" }, false },
        { { "--printer", "P1", "--reflection", "-1" }, false },
        { { "--printer", "P1", "--layout", "0", "2" }, false },
        { { "--printer", "P1", "--layout", "2" }, false },
        { { "--printer", "P1", "--frobnicate" }, false },
        { { "--printer", "P1", "--config", m_base + "/missing.cfg" }, false },
        { { "--printer" }, false },
    };
    CDicomPrintItemList page;
    for (const Case& c : cases) {
        std::string text;
        for (const std::string& token : c.tokens)
            AppendStringToken(text, token);
        // Made anew for each case so that its box count starts at zero, and made before the call
        // so that it is in place when a box comes up.
        CScriptedDialogs dialogs;
        EXPECT_EQ(RenderDicomPrintPage(text, page, m_folders), 10) << text;
        // This has to stop the test on a mismatch, because the next check reads the first box.
        ASSERT_EQ(dialogs.Boxes().size(), c.lostPrinter ? 1u : 0u) << text;
        if (c.lostPrinter) {
            EXPECT_EQ(dialogs.Boxes()[0].text, LoadResourceString(40183));
        }
    }
    CScriptedDialogs dialogs;
    // This text is written by hand, not built with AppendStringToken, and holds a single token of
    // no characters.
    EXPECT_EQ(RenderDicomPrintPage("0 ", page, m_folders), 10) << "an empty token";
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(DicomPrintSpoolerTest, WithoutAPrintSubsectionTheJobFilesStillGoToOurSpoolFolder)
{
    // Replaces the default configuration with one whose general part has no PRINT section, while
    // the printers stay the same.
    WriteConfig("[[GENERAL]]\n[NETWORK]\nAetitle = ME\n");
    const std::string cwd = fs::current_path().string();
    // Taken before the run and compared after it, so a job file written to the current folder
    // would show up as a difference.
    const std::vector<std::string> cwdFiles = FilesIn(cwd);
    std::string text;
    // Here --spool stands without a value, unlike in the spooler's own arguments, where a job
    // prefix follows it.
    for (const char* token : { "--spool", "--printer", "P1", "--config" })
        AppendStringToken(text, token);
    AppendStringToken(text, m_config);
    CDicomPrintItemList page;
    CScriptedDialogs dialogs;
    // A page without images is no film the toolkit spools: the page fails, silently here,
    // and never counts as printed.
    EXPECT_EQ(RenderDicomPrintPage(text, page, m_folders), 0);
    EXPECT_TRUE(dialogs.Boxes().empty());
    // The spooler read this printer's termination request from our spool folder.
    std::vector<std::string> read;
    // The prefix before the printer name is chosen during the run, so the search goes by the rest
    // of the name. The .old ending shows that the request was read and not merely written.
    for (const std::string& name : FilesIn(m_folders.GetSpoolFolder()))
        if (name.find("_P1_0000.job.old") != std::string::npos)
            read.push_back(name);
    EXPECT_EQ(read.size(), 1u);
    EXPECT_EQ(FilesIn(cwd), cwdFiles) << "nothing lands in the current folder";
    EXPECT_TRUE(FilesIn(m_folders.GetLogFolder()).empty()) << "nothing printed, no log";
}

} // namespace
