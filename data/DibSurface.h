// The off-screen bitmap in which an image is composed before it reaches the screen: an 8-bit
// grey bitmap with a 256-entry colour table or a 24-bit colour bitmap (blue, green, red), covering
// one rectangle of the destination. The bits are our own buffer in bottom-up row order (the last
// row of the rectangle first), each row a multiple of 4 pixels long. Painters and QImage views of
// the buffer are made without copying it.
#pragma once

#include "platform/WinTypes.h"

#include <cstdlib>
#include <string>

class QImage;
class QPainter;

class CDibSurface
{
public:
    enum : int { kNoBitmap = 0, kHeapBuffer = 1, kDibSection = 2 };

    // Header of the bitmap as it is written to a bitmap file (40 bytes when packed).
    struct InfoHeader {
        DWORD size = 40;
        LONG width = 0;
        LONG height = 0;
        WORD planes = 1;
        WORD bitCount = 0;
        DWORD compression = 0;
        DWORD sizeImage = 0;
        LONG xPelsPerMeter = 0;
        LONG yPelsPerMeter = 0;
        DWORD clrUsed = 0;
        DWORD clrImportant = 0;
    };
    // One colour-table entry, in the byte order of a bitmap file.
    struct RgbQuad {
        BYTE blue = 0;
        BYTE green = 0;
        BYTE red = 0;
        BYTE reserved = 0;
    };

    CDibSurface();
    ~CDibSurface();
    CDibSurface(const CDibSurface&) = delete;
    CDibSurface& operator=(const CDibSurface&) = delete;

    // Makes the surface ready for a drawing (remade when format or rectangle changed, else only
    // cleared to the background); returns the kind, nonzero when the surface has bits. A
    // drawing that writes every pixel passes clear FALSE and leaves the bits as they are.
    int Prepare(BOOL grey, int paletteNumber, const RECT& rect, BOOL clear = TRUE);
    void Release();
    void Destroy() { Release(); }

    // A painter that draws on the surface in destination coordinates, or null (no bits, or a
    // plain heap buffer). EndDraw ends it and deletes it.
    QPainter* BeginDraw();
    void EndDraw(QPainter* dc);

    // Copies the surface to the painter at its rectangle.
    void Blit(QPainter* dc) const;
    // Copies the part where the two rectangles overlap from the other surface into this one.
    void CopyOverlap(const CDibSurface& other);
    BOOL SaveAsBitmapFile(const std::string& path) const;

    int GetKind() const { return m_kind; }
    BYTE* GetBits() const { return m_bits; }
    BOOL IsGrey() const { return m_grey; }
    int GetPaletteNumber() const { return m_paletteNumber; }
    const RECT& GetRect() const { return m_rect; }
    int GetRowLength() const { return m_rowLength; } // pixels per stored row
    int GetHeight() const { return m_height; }
    int GetBytesPerPixel() const { return m_grey ? 1 : 3; }
    int GetRowBytes() const { return m_rowLength * GetBytesPerPixel(); }
    size_t GetCapacity() const { return m_capacity; } // bytes the bits may grow to in place
    // Address of surface column x, row y counted from the top; null outside.
    BYTE* GetPixelAddress(int x, int y) const;
    const InfoHeader& GetInfoHeader() const { return m_info; }
    const RgbQuad* GetColorTable() const { return m_colors; }

    DWORD GetBackground() const { return m_background; } // 0x00BBGGRR
    void SetBackground(DWORD colour) { m_background = colour; }

    // The bits as an image, top row first (a mirrored view: the bottom-up rows read top-down),
    // without a copy; valid while the surface is not remade or released.
    QImage MirroredImage() const;

    // Application display colours that new surfaces take: the image panel background and the
    // 256-entry logical palette of grey surfaces (a grey ramp until the application sets one).
    static void SetPanelBackground(DWORD colour);
    static DWORD GetPanelBackground();
    static void SetLogPalette(const RgbQuad* entries256);
    static void GetLogPalette(RgbQuad* entries256);
    // How many times surfaces took fresh memory for their bits (the process's count).
    static long long GetBitsAllocations();
    // How many of those took memory made ready ahead (PrepareMemory).
    static long long GetPreparedTaken();

    // Bytes the bits of a surface of this format and rectangle take (rows padded to four
    // pixels); 0 for a shape that is refused.
    static size_t BitsSize(BOOL grey, const RECT& rect);
    // Has memory for count surfaces of bytes each mapped and filled in on a worker thread, for
    // the next surfaces that take fresh memory: a large surface then starts without faulting
    // its pages in. Small sizes (plain heap memory) are not prepared.
    static void PrepareMemory(size_t bytes, int count);
    // Returns once the memory asked for so far is ready (or could not be had).
    static void WaitForPreparedMemory();
    // Gives back the memory made ready ahead that no surface took (a page whose size changed
    // while its surfaces had room for the new one leaves it unused): for when a study closes;
    // the next page's first paint asks again for what it needs. Returns the bytes given back.
    static size_t ReleasePreparedMemory();

private:
    void MakeBits(BOOL grey, int paletteNumber, const RECT& rect);
    void Clear();

    int m_kind = kNoBitmap;
    DWORD m_background = 0;
    InfoHeader m_info;
    RgbQuad m_colors[256];
    BYTE* m_bits = nullptr;
    size_t m_capacity = 0; // bytes at m_bits, kept across shapes that fit
    BOOL m_grey = FALSE;
    int m_paletteNumber = 0;
    RECT m_rect;
    int m_rowLength = 0;
    int m_height = 0;
    // While drawing: the image the painter paints on (freed by EndDraw).
    QImage* m_drawImage = nullptr;
};
