// Fuzz entries for the texts and streams that come from outside: the streamed study answer
// and the saved page layouts. Each checks that reading in pieces or reading back what was
// written gives the same result, and stops the process (a finding) when it does not. The
// seed corpus replays through the same code as an ordinary test.
#pragma once

#include "app/AppLocks.h"
#include "base/ProfileText.h"
#include "base/StateText.h"
#include "server/ImageStreamReader.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/PanelFactory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fuzz
{

class CStreamRecorder : public IImageStreamTarget
{
public:
    void AnnounceImages(int count) override { m_announced += count; }
    void FinishImage() override { ++m_finished; }
    void DeliverImage(std::string name, const BYTE* data, DWORD length) override
    {
        m_images.emplace_back(
            std::move(name), std::string(reinterpret_cast<const char*>(data), length));
    }
    void ReceiveBytes(const BYTE* data, DWORD length) override
    {
        m_received.append(reinterpret_cast<const char*>(data), length);
    }
    bool operator==(const CStreamRecorder& other) const
    {
        return m_announced == other.m_announced && m_finished == other.m_finished
            && m_images == other.m_images && m_received == other.m_received;
    }

private:
    int m_announced = 0;
    int m_finished = 0;
    std::vector<std::pair<std::string, std::string>> m_images;
    std::string m_received;
};

struct CStreamOutcome {
    CStreamRecorder recorder;
    BOOL written = TRUE;
    BOOL finished = FALSE;
};

inline void ReadStream(const uint8_t* data, size_t size, size_t piece, CStreamOutcome& out)
{
    CImageStreamReader reader(&out.recorder);
    for (size_t at = 0; at < size && out.written; at += piece) {
        const size_t n = std::min(piece, size - at);
        out.written = reader.Write(data + at, DWORD(n));
    }
    out.finished = reader.Finish();
}

// A streamed study answer. The first byte chooses the size of the pieces it arrives in; the
// stream read in those pieces must give what it gives when read whole. Returns 0 when the
// stream was read to a good end.
inline int ReadStudyStream(const uint8_t* data, size_t size)
{
    if (size < 1)
        return -1;
    const size_t piece = size_t(data[0] % 61) + 1;
    CStreamOutcome whole;
    CStreamOutcome pieces;
    ReadStream(data + 1, size - 1, size - 1 ? size - 1 : 1, whole);
    ReadStream(data + 1, size - 1, piece, pieces);
    // Refusal may come at another byte, but never for only one of the two.
    if (whole.written != pieces.written || whole.finished != pieces.finished)
        std::abort();
    if (whole.written && !(whole.recorder == pieces.recorder))
        std::abort();
    return whole.written && whole.finished ? 0 : -1;
}

inline void MakeLayoutPage(CGridPage& page)
{
    static const bool locks = [] {
        AppLocks().CreateLocks();
        return true;
    }();
    (void)locks;
    page.Create(900, 600, 21, 2, 0, 0xFFFFFF, 0xFF00FF, 0, nullptr, 0, nullptr, 0);
}

// A saved page layout. When the text reads, what the page writes must read back into a page
// that writes it again unchanged, with the same cells. Returns 0 when the text read.
inline int ReadPageLayout(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CGridPage page;
    MakeLayoutPage(page);
    CStateReader reader(text);
    if (!page.ReadState(reader)) {
        if (!page.IsEmpty())
            std::abort(); // a refused text leaves no cells behind
        return -1;
    }
    std::string written;
    page.WriteState(written, 1);
    CGridPage again;
    MakeLayoutPage(again);
    CStateReader second(written);
    if (!again.ReadState(second))
        std::abort();
    std::string rewritten;
    again.WriteState(rewritten, 1);
    if (rewritten != written || again.GetCells().size() != page.GetCells().size())
        std::abort();
    return 0;
}

// A user's profile text from the server, then one entry written into it. Parts of the input
// are cut at 0xFF bytes: the text, a section, a key and a value. Whatever the text held, the
// entry reads back as written, the section lists its key, and escaping is undone exactly.
// (A text may name a key twice in a section; as with INI files the first one counts.)
// Returns 0 when the entry could be written.
inline int WriteProfileEntry(const uint8_t* data, size_t size)
{
    std::vector<std::string> parts(4);
    size_t part = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && part < 3)
            ++part;
        else if (data[i] != 0)
            parts[part] += char(data[i]);
    }
    const std::string& section = parts[1];
    const std::string& key = parts[2];
    const std::string& value = parts[3];
    if (CProfileText::Unescape(CProfileText::Escape(value)) != value)
        std::abort();
    CProfileText profile;
    profile.SetText(parts[0]);
    const std::string before = profile.GetText();
    profile.SetText(before);
    if (profile.GetText() != before)
        std::abort(); // a text taken over once is taken over unchanged
    if (!profile.IsLoaded())
        return -1; // nothing is read from a profile that never came
    if (!profile.WriteString(section.c_str(), key.c_str(), value.c_str()))
        return -1;
    if (profile.GetString(section.c_str(), key.c_str(), "") != value)
        std::abort();
    bool listed = false;
    CProfileText::ValueEnum* e = profile.OpenValueEnum(section.c_str());
    char name[4096];
    while (e && profile.NextValueName(e, name, int(sizeof name)))
        listed = listed || key == name;
    profile.CloseValueEnum(e);
    if (!listed && key.size() < sizeof name)
        std::abort();
    return 0;
}

// Image panels that keep their state as an opaque text, so that links can bind to them.
class CTextPanelFactory : public CPanelFactory
{
public:
    class CTextPanel : public CQBPanel
    {
    public:
        explicit CTextPanel(std::string state)
            : CQBPanel(0)
            , m_state(std::move(state))
        {
        }
        std::string GetTypeName() const override { return "image"; }
        void WriteState(std::string& text, int) override { text = m_state; }

    private:
        std::string m_state;
    };
    CQBPanel* CreatePanel(
        CGridPage*, const std::string& type, const std::string& state, int) override
    {
        return type == "image" ? new CTextPanel(state) : nullptr;
    }
};

// The displayed pages of two monitors.
struct CTwoPageSet {
    CTwoPageSet()
        : set(TRUE)
    {
        static const bool locks = [] {
            AppLocks().CreateLocks();
            return true;
        }();
        (void)locks;
        for (int i = 0; i < 2; ++i) {
            pages[i] = std::make_unique<CGridPage>();
            pages[i]->Create(900, 600, 21, 2, 0, 0xFFFFFF, 0xFF00FF, 0, &factory, 0, &set, i);
            set.SetPage(i, pages[i].get());
        }
    }
    ~CTwoPageSet()
    {
        for (int i = 0; i < 2; ++i)
            set.SetPage(i, nullptr);
    }
    std::string State() const
    {
        std::string text;
        set.WriteState(text, 1);
        return text;
    }
    CTextPanelFactory factory;
    CGridPageSet set;
    std::unique_ptr<CGridPage> pages[2];
};

// A saved set of pages with their links. When the text reads, what the set writes must read
// back into a set that writes it again unchanged. Returns 0 when the text read.
inline int ReadPageSetLayout(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string written;
    {
        CTwoPageSet set;
        const char* p = text.c_str();
        if (!set.set.ReadState(p))
            return -1;
        written = set.State();
    }
    CTwoPageSet again;
    const char* p = written.c_str();
    if (!again.set.ReadState(p) || again.State() != written)
        std::abort();
    return 0;
}

} // namespace fuzz
