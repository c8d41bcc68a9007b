/*
 * Exercises a reference-counted settings store that keeps its sections and key=value entries as
 * one text with CRLF line ends. Names and values go in raw, are escaped in the text and come out
 * raw again, so many tests compare both GetText and the getters. The early tests cover escaping,
 * number parsing, single edits, loading and damaged input by table. Later a long run of random
 * edits is checked step by step against a plain model, and the final test reads on one thread
 * while another writes. Each store starts with one reference and is deleted by the release that
 * brings the count to zero.
 */
#include "base/ProfileText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// A loaded store over a text; the test owns the one reference.
struct Store {
    // A new store already counts one reference, which the destructor gives back. Copying a Store
    // would release that reference twice, so keep it as a plain local.
    explicit Store(std::string_view text)
        : p(new CProfileText)
    {
        p->SetText(text);
    }
    ~Store() { p->Release(); }
    CProfileText* operator->() const { return p; }
    CProfileText* p;
};

std::vector<std::string> EntryNames(const CProfileText& store, const char* section, int size = 64)
{
    std::vector<std::string> names;
    CProfileText::ValueEnum* e = store.OpenValueEnum(section);
    if (!e)
        return { "<none>" };
    std::vector<char> buf(static_cast<size_t>(size));
    while (store.NextValueName(e, buf.data(), size))
        names.emplace_back(buf.data());
    store.CloseValueEnum(e);
    return names;
}

} // namespace

TEST(CProfileTextEscape, EveryByteRoundTripsAndNoLineBreakingByteSurvives)
{
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    std::string escaped = CProfileText::Escape(all);
    EXPECT_LE(escaped.size(), all.size() * 2);
    for (char bad : { '[', ']', '=', '\r', '\n', '#' })
        EXPECT_EQ(escaped.find(bad), std::string::npos) << int(bad);
    EXPECT_EQ(CProfileText::Unescape(escaped), all);
}

TEST(CProfileTextEscape, Table)
{
    struct Case {
        std::string raw;
        std::string escaped;
    };
    // Bytes with a meaning in the text are swapped for others, not merely prefixed: '=' becomes \-
    // so that a search for the first '=' still finds the end of the key. The backslash is doubled
    // so that Unescape can tell it from the start of an escape.
    const Case cases[] = {
        { "a=b", "a\\-b" },
        { "x[y]", "x\\(y\\)" },
        { "#1", "\\+1" },
        { "c:\\dir", "c:\\\\dir" },
        { "\"q'?", "\\\"q\\'\\?" },
        { "\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CProfileText::Escape(c.raw), c.escaped) << c.raw;
        EXPECT_EQ(CProfileText::Unescape(c.escaped), c.raw) << c.escaped;
    }
    // Unknown escapes give the byte itself; a lone backslash at the end stays.
    EXPECT_EQ(CProfileText::Unescape("\\q\\"), "q\\");
}

TEST(CProfileTextInt, ParseTable)
{
    struct Case {
        const char* value;
        int expected;
    };
    // Parsing skips leading white space, takes an optional sign or 0x, and stops at the first
    // character that is no digit: "0x1g2" gives 1 and "12abc" gives 12. No digits at all give 0.
    // Hex fills all 32 bits, so 0xffffffff comes out as -1.
    const Case cases[] = {
        { "0x1F", 31 },
        { "0Xff", 255 },
        { "0x", 0 },
        { "0xffffffff", -1 },
        { "0x1g2", 1 },
        { "  -12", -12 },
        { "+7", 7 },
        { "abc", 0 },
        { "12abc", 12 },
        { "", 0 },
        { "\t\n42", 42 },
        { "2147483647", INT_MAX },
        { "-2147483648", INT_MIN },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CProfileText::ParseInt(c.value), c.expected) << c.value;

    Store store("[S]\r\nhex=0x1F\r\nneg=  -12\r\nword=abc\r\n");
    EXPECT_EQ(store->GetInt("S", "hex", 5), 31);
    EXPECT_EQ(store->GetInt("S", "neg", 5), -12);
    EXPECT_EQ(store->GetInt("S", "word", 5), 0); // the entry exists: no default
    EXPECT_EQ(store->GetInt("S", "none", 5), 5);
    // The default also stands in when the whole section is absent.
    EXPECT_EQ(store->GetInt("T", "hex", 5), 5);
}

TEST(CProfileTextWrite, NewSectionAndEscapedEntryAreAppended)
{
    Store store("[General]\r\nToolTips=0\r\n");
    EXPECT_TRUE(store->WriteString("S", "a=b", "x[y]"));
    // The missing section is created at the end. In the stored key the '=' is written as \-, which
    // leaves the next '=' as the real separator.
    EXPECT_EQ(store->GetText(), "[General]\r\nToolTips=0\r\n[S]\r\na\\-b=x\\(y\\)\r\n");
    EXPECT_EQ(store->GetString("S", "a=b", "d"), "x[y]");
}

TEST(CProfileTextWrite, SectionNamesThatWouldBreakTheirHeaderAreRefused)
{
    Store store("[General]\r\nToolTips=0\r\n");
    const std::string before = store->GetText();
    // A section name goes into its header unescaped. Written as it stands, the first one would
    // close its header early and bring in a ToolTips=1 line and a second [General] header, so a
    // name with ']' or a line break is refused.
    for (const char* bad : { "X]\r\nToolTips=1\r\n[General", "A]B", "A\nB", "A\rB" }) {
        EXPECT_FALSE(store->WriteString(bad, "k", "v")) << bad;
        EXPECT_FALSE(store->WriteInt(bad, "k", 1)) << bad;
    }
    // A refused write leaves the text exactly as it was.
    EXPECT_EQ(store->GetText(), before);
    EXPECT_EQ(store->GetInt("General", "ToolTips", -1), 0);
    EXPECT_TRUE(store->WriteString("A[B", "k", "v")); // a '[' inside a name is harmless
    EXPECT_EQ(store->GetString("A[B", "k", ""), "v");
}

TEST(CProfileTextWrite, NewKeysGoAtTheEndOfTheirSection)
{
    Store store("[S]\r\na=1\r\n[T]\r\nb=2\r\n");
    store->WriteInt("S", "c", 3);
    store->WriteHex("S", "d", 255);
    store->WriteString("S", "a", "9");
    // The new keys go in before the [T] header, in the order written, while the changed key keeps
    // its place.
    EXPECT_EQ(store->GetText(), "[S]\r\na=9\r\nc=3\r\nd=0xff\r\n[T]\r\nb=2\r\n");
    EXPECT_EQ(EntryNames(*store.p, "S"), (std::vector<std::string> { "a", "c", "d" }));
    EXPECT_EQ(EntryNames(*store.p, "T"), (std::vector<std::string> { "b" }));
}

TEST(CProfileTextWrite, SentFlagIsClearedOnlyByChanges)
{
    Store store("[S]\r\na=1\r\n");
    struct Step {
        const char* what;
        std::function<void()> change;
        bool stillSent;
    };
    // The steps share one store and run in order, so the deletion of "a" meets the value "2"
    // written before it. Writing the integer 1 over the text "1" changes nothing, but a new entry
    // with an empty value does count as a change.
    const Step steps[] = {
        { "same value", [&] { store->WriteString("S", "a", "1"); }, true },
        { "same integer", [&] { store->WriteInt("S", "a", 1); }, true },
        { "missing entry deleted", [&] { store->DeleteEntry("S", "zz"); }, true },
        { "missing section deleted", [&] { store->DeleteSection("Q"); }, true },
        { "other value", [&] { store->WriteString("S", "a", "2"); }, false },
        { "new empty entry", [&] { store->WriteString("S", "e", ""); }, false },
        { "entry deleted", [&] { store->DeleteEntry("S", "a"); }, false },
        { "section deleted", [&] { store->DeleteSection("S"); }, false },
    };
    for (const Step& s : steps) {
        // Set again before each step, since the one before may have cleared it.
        store->SetSent(TRUE);
        s.change();
        EXPECT_EQ(store->IsSent() == TRUE, s.stillSent) << s.what;
    }
}

TEST(CProfileTextSections, SubsectionsCaseAndDeletion)
{
    // A backslash in a section name makes a subsection. "Modality" exists through the section
    // below it, although it has no header of its own, and so has no values to read or list.
    // "Modal" is only a part of a name and does not exist. Names are compared with case.
    Store store("[Modality\\CT\\LightSettings]\r\nw=1\r\n[s]\r\nk=lower\r\n");
    EXPECT_TRUE(store->SectionExists("Modality"));
    EXPECT_TRUE(store->SectionExists("Modality\\CT"));
    EXPECT_FALSE(store->SectionExists("Modal"));
    EXPECT_EQ(store->GetString("Modality", "w", "def"), "def");
    EXPECT_EQ(store->OpenValueEnum("Modality"), nullptr);
    EXPECT_EQ(store->GetString("s", "k", ""), "lower");
    EXPECT_EQ(store->GetString("S", "k", "def"), "def");
    EXPECT_FALSE(store->SectionExists("S"));

    Store many("[Modality]\r\na=1\r\n[ModalityX]\r\nb=2\r\n[Modality\\CT]\r\nc=3\r\n"
               "[Other]\r\nd=4\r\n[Modality\\MR\\LightSettings]\r\ne=5");
    // Everything under "Modality\" goes too, even after an unrelated section and without a final
    // line end. "ModalityX" merely starts with the same letters and stays.
    many->DeleteSection("Modality");
    EXPECT_EQ(many->GetText(), "[ModalityX]\r\nb=2\r\n[Other]\r\nd=4\r\n");
}

TEST(CProfileTextLoad, NormalisationAndFiles)
{
    struct Case {
        const char* what;
        std::string text;
        bool loaded;
        std::string result;
    };
    // Loading drops empty lines and ends the last line with CRLF. A text with nothing but empty
    // lines counts as not loaded.
    const std::vector<Case> cases = {
        { "three empty lines", "\r\n\r\n\r\n", false, "" },
        { "empty", "", false, "" },
        { "leading and inner empty lines", "\n\r\n[S]\r\n\r\n\r\na=1\r\n\r\n", true,
            "[S]\r\na=1\r\n" },
        { "last line without line end", "[S]\r\na=1", true, "[S]\r\na=1\r\n" },
    };
    for (const Case& c : cases) {
        Store store(c.text);
        EXPECT_EQ(store->IsLoaded() == TRUE, c.loaded) << c.what;
        EXPECT_EQ(store->GetText(), c.result) << c.what;
    }

    // The process id keeps test runs at the same time from sharing a file.
    fs::path file = fs::temp_directory_path() / ("qbprofile-" + std::to_string(getpid()) + ".ini");
    {
        // The inner block closes the stream, so the bytes are in the file before Load reads it.
        // Binary mode keeps the line ends as written.
        std::ofstream out(file, std::ios::binary);
        // The length is given because the text holds NUL bytes, where a plain C string would end.
        // The 35 bytes stop right after "B=2", so the last line has no line end.
        out << std::string("[General]\r\nA=1\r\n\0\0junk\r\n[Next]\r\nB=2\r\n", 35);
    }
    Store fromFile("");
    fromFile->SetPath(file.string());
    fromFile->Load();
    EXPECT_TRUE(fromFile->IsLoaded());
    EXPECT_EQ(fromFile->GetInt("General", "A", 0), 1);
    EXPECT_EQ(fromFile->GetInt("Next", "B", 0), 2); // the NUL bytes cut nothing off
    fs::remove(file);

    Store missing("");
    // The path now names a removed file: loading it leaves the store empty, and reads and
    // deletions must still work.
    missing->SetPath(file.string());
    missing->Load();
    EXPECT_FALSE(missing->IsLoaded());
    // With a null default, a missing entry reads as an empty string.
    EXPECT_EQ(missing->GetString("General", "A", nullptr), "");
    EXPECT_FALSE(missing->SectionExists("General"));
    missing->DeleteSection("General");
    EXPECT_EQ(missing->GetText(), "");
}

TEST(CProfileTextLoad, MalformedTextsKeepTheirSoundSections)
{
    const std::string before = "[Before]\r\nx=1\r\n";
    const std::string after = "[After]\r\ny=2\r\n";
    struct Case {
        const char* what;
        std::string middle;
    };
    // Each text goes between two sound sections and must not harm either. In "k=a[After]b" the
    // bracket is not at the start of its line, so it must not be taken for the [After] header. The
    // text with NUL bytes needs its length, 17, to be kept whole.
    const std::vector<Case> cases = {
        { "no closing bracket", "[Broken\r\nz=3\r\n" },
        { "key without '='", "[Mid]\r\njustakey\r\n" },
        { "empty section name", "[]\r\n=4\r\n" },
        { "very long line", "[Mid]\r\nlong=" + std::string(1 << 20, 'v') + "\r\n" },
        { "NUL bytes", std::string("[Mid]\r\nn\0l=\0\r\n\0\r\n", 17) },
        { "bracket inside a line", "[Mid]\r\nk=a[After]b\r\n" },
        { "bare line feeds", "[Mid]\nk=1\n\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store store(before + c.middle + after);
        EXPECT_EQ(store->GetInt("Before", "x", 0), 1);
        EXPECT_EQ(store->GetInt("After", "y", 0), 2);
        EXPECT_EQ(EntryNames(*store.p, "Before"), std::vector<std::string> { "x" });
        EXPECT_EQ(EntryNames(*store.p, "After"), std::vector<std::string> { "y" });
        // The later section is written first. The write to "Before" then moves all the text behind
        // it, so reading "After" again shows that its entries are still found.
        EXPECT_TRUE(store->WriteInt("After", "w", 5));
        EXPECT_TRUE(store->WriteInt("Before", "w", 6));
        EXPECT_EQ(store->GetInt("After", "w", 0), 5);
        EXPECT_EQ(store->GetInt("Before", "w", 0), 6);
        EXPECT_EQ(store->GetInt("After", "y", 0), 2);
    }
}

TEST(CProfileTextEnum, NamesAreCutToTheBuffer)
{
    Store store("[S]\r\nlongname=1\r\nk\\-2=2\r\n");
    // A buffer of 5 holds four characters and the NUL, so "longname" is cut to "long". The stored
    // key k\-2 comes out unescaped as "k=2".
    EXPECT_EQ(EntryNames(*store.p, "S", 5), (std::vector<std::string> { "long", "k=2" }));
    EXPECT_EQ(EntryNames(*store.p, "None"), std::vector<std::string> { "<none>" });
    CProfileText::ValueEnum* e = store->OpenValueEnum("S");
    char one[1] = { 'x' };
    // A buffer of one has room only for the NUL. The call still reports an entry, so an empty name
    // does not mean the end of the list.
    EXPECT_TRUE(store->NextValueName(e, one, 1));
    EXPECT_EQ(one[0], '\0');
    store->CloseValueEnum(e);
}

TEST(CProfileTextEntries, DeleteAndNullValue)
{
    Store store("[S]\r\na=1\r\nb=2\r\n[T]\r\na=3\r\n");
    // A null value deletes the entry, unlike an empty string, which stores an empty value.
    store->WriteString("S", "b", nullptr);
    store->DeleteEntry("T", "a");
    // The section [T] keeps its header after losing its last entry.
    EXPECT_EQ(store->GetText(), "[S]\r\na=1\r\n[T]\r\n");
    // A prefix of a key is another key.
    store->WriteString("S", "ab", "x");
    store->DeleteEntry("S", "a");
    EXPECT_EQ(store->GetString("S", "ab", ""), "x");
    EXPECT_EQ(store->GetString("S", "a", "gone"), "gone");
}

TEST(CProfileTextRefs, LastReleaseDeletes)
{
    auto* store = new CProfileText;
    // AddRef and Release return the new count, and the store began with one.
    EXPECT_EQ(store->AddRef(), 2);
    EXPECT_EQ(store->Release(), 1);
    EXPECT_EQ(store->Release(), 0); // deleted here; the leak checker would see otherwise
}

TEST(CProfileTextModel, RandomEditsAgreeWithASimpleModel)
{
    // The store against a plain model of ordered sections and entries, over many random
    // writes and deletions with keys and values full of bytes that need escaping.
    using Entries = std::vector<std::pair<std::string, std::string>>;
    // Vectors, not maps, because the order of sections and entries is part of what is compared.
    std::vector<std::pair<std::string, Entries>> model;
    // The names are chosen to be confused: "A" and "a" differ in case, "AB" only starts like "A",
    // and the names with backslashes are subsections of "A".
    const std::vector<std::string> sections = { "A", "a", "AB", "A\\B", "A\\B\\C", "Z" };
    // The NUL is added as a string of its own, since inside the literal it would end the text.
    const std::string alphabet = std::string("ab=[]#\\\"'?\r\n\t") + std::string(1, '\0');
    // The fixed seed gives the same edits in every run, so a failing step number can be
    // reproduced.
    unsigned seed = 12345;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        // Uses the upper 16 bits and gives a number from 0 to n - 1.
        return (seed >> 16) % n;
    };
    auto randomText = [&](unsigned maxLength) {
        std::string s;
        for (unsigned i = next(maxLength + 1); i > 0; --i)
            s += alphabet[next(static_cast<unsigned>(alphabet.size()))];
        return s;
    };
    auto findSection = [&](const std::string& name) {
        return std::find_if(
            model.begin(), model.end(), [&](const auto& s) { return s.first == name; });
    };

    Store store("[Init]\r\n");
    // "Init" is not among the names drawn below, so no step touches it and it must survive them
    // all.
    model.push_back({ "Init", {} });
    for (int step = 0; step < 3000; ++step) {
        const std::string& section = sections[next(static_cast<unsigned>(sections.size()))];
        // Values are written through C strings: a NUL ends them.
        std::string key = randomText(3);
        // Cuts the key where c_str() would end for the store, so that the model holds the same
        // key. Without a NUL, find gives npos and the key stays whole. It may be empty, which is a
        // valid key here.
        key = key.substr(0, key.find('\0'));
        std::string value = randomText(6);
        value = value.substr(0, value.find('\0'));
        unsigned op = next(10);
        auto it = findSection(section);
        // Of ten draws, 0 to 6 write, 7 and 8 delete an entry and 9 deletes a section, so the
        // store has time to fill up.
        if (op < 7) {
            store->WriteString(section.c_str(), key.c_str(), value.c_str());
            if (it == model.end()) {
                model.push_back({ section, {} });
                // push_back may move the model's sections, which makes the old iterator invalid.
                it = model.end() - 1;
            }
            auto entry = std::find_if(it->second.begin(), it->second.end(),
                [&](const auto& e) { return e.first == key; });
            if (entry == it->second.end())
                it->second.push_back({ key, value });
            else
                entry->second = value;
        } else if (op < 9) {
            store->DeleteEntry(section.c_str(), key.c_str());
            if (it != model.end()) {
                auto entry = std::find_if(it->second.begin(), it->second.end(),
                    [&](const auto& e) { return e.first == key; });
                // Only the entry goes. A section left empty stays in the model, so the store must
                // keep its header as well.
                if (entry != it->second.end())
                    it->second.erase(entry);
            }
        } else {
            store->DeleteSection(section.c_str());
            // Deleting "A" also takes "A\B" and "A\B\C", but neither "AB" nor "a".
            std::erase_if(model, [&](const auto& s) {
                return s.first == section || s.first.rfind(section + "\\", 0) == 0;
            });
        }

        for (const auto& [name, entries] : model) {
            std::vector<std::string> expected;
            for (const auto& [k, v] : entries) {
                expected.push_back(k);
                // "<missing>" cannot be a real value, because the alphabet has no '<'.
                ASSERT_EQ(store->GetString(name.c_str(), k.c_str(), "<missing>"), v)
                    << "step " << step << " [" << name << "]";
            }
            // Catches extra or reordered entries, which the reads above would miss. Keys have at
            // most 3 characters, so the default buffer cuts none.
            ASSERT_EQ(EntryNames(*store.p, name.c_str()), expected) << "step " << step;
        }
        // Covers the names absent from the model too. "A" must be reported while only "A\B" is
        // there.
        for (const std::string& name : sections) {
            bool inModel = std::any_of(model.begin(), model.end(), [&](const auto& s) {
                return s.first == name || s.first.rfind(name + "\\", 0) == 0;
            });
            ASSERT_EQ(store->SectionExists(name.c_str()) == TRUE, inModel) << name;
        }
    }
}

TEST(CProfileTextRefs, AnUploadOnAWorkerReadsWhileTheInterfaceWrites)
{
    auto* store = new CProfileText;
    store->SetText("[General]\r\n");
    // Taken before the thread starts, so the store outlives the worker's use of it whichever side
    // releases first.
    store->AddRef(); // the upload job's reference
    std::atomic<bool> stop { false };
    std::thread upload([store, &stop] {
        size_t longest = 0;
        // A do loop reads at least once even if the writer has already finished, so longest is
        // above 0.
        do
            longest = std::max(longest, store->GetText().size());
        while (!stop);
        store->SetSent(TRUE);
        store->Release();
        EXPECT_GT(longest, 0u);
    });
    // The keys k0 to k99 are each written 20 times. The last write to k99 is i = 1999, the value
    // expected below.
    for (int i = 0; i < 2000; ++i)
        store->WriteInt("General", ("k" + std::to_string(i % 100)).c_str(), i);
    // The worker loops until this is set, so joining first would wait forever.
    stop = true;
    upload.join();
    EXPECT_EQ(store->GetInt("General", "k99", 0), 1999);
    // The worker gave its reference back before the join ended, so this is the last one and
    // deletes the store.
    EXPECT_EQ(store->Release(), 0);
}
