// Cursors, button images and palettes loaded at start-up.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <vector>

class CT3Image;
class CT3ImageList;
class QCursor;
class QIcon;

class CAppResources
{
public:
    // Cursors and button images (app/QBAppResources.cpp), loaded at start-up.
    virtual void LoadCursors() = 0;
    // The loaded cursor of a cursor resource id; null when the table does not hold it.
    virtual const QCursor* GetResourceCursor(int id) const = 0;
    virtual void LoadButtonImages() = 0;
    virtual void FreeButtonImages() = 0;
    virtual void ReloadButtonImages() = 0;
    std::vector<class QCursor> m_cursors;
    std::vector<std::unique_ptr<class CT3Image>>
        m_buttonImages; // null where an image failed to load
    std::unique_ptr<class CT3ImageList> m_pButtonImageList;
    std::vector<class QIcon> m_icons;
    // The application's 256-entry grey and colour palettes, 0x00BBGGRR, built at start-up
    // without static colours (app/QBAppPalette.cpp).
    static std::vector<DWORD> BuildPalette(BOOL colour);
    // With static colours (fewer than 256), those take the last entries, the first colour in
    // entry 255, and the computed ones are thinned evenly into the entries left.
    static std::vector<DWORD> BuildPalette(BOOL colour, const std::vector<DWORD>* staticColours);
    std::vector<DWORD> m_greyPalette;
    std::vector<DWORD> m_colourPalette;

protected:
    CAppResources() = default;
    ~CAppResources() = default;
    CAppResources(const CAppResources&) = delete;
    CAppResources& operator=(const CAppResources&) = delete;
};

extern CAppResources& g_appResources;
inline CAppResources& AppResources()
{
    return g_appResources;
}
