// Window/level tables: every sample value a pixel object can hold mapped to a display value.
// A table is a malloc'd array of 2^max(input bits, output bits) entries, one byte wide for entry
// bits up to 8 and two bytes wide above. CWindowLut keeps one built table with the parameters it
// was built from, so that tiles with equal parameters can share it
// (CAppStudyDoc::AcquireWindowLut).
#pragma once

#include "data/WindowLine.h"
#include "platform/WinTypes.h"

#include <atomic>

// Returns a new table (free it with std::free), or null when the memory cannot be had.
void* BuildWindowLut(double intercept, double slope, int windowWidth, int windowCenter, BOOL invert,
    int inputBits, int shift, int entryBits, int outputBits);

class CWindowLut
{
public:
    CWindowLut(double intercept, double slope, int windowWidth, int windowCenter, BOOL invert,
        int inputBits, int shift, int entryBits, int outputBits);
    virtual ~CWindowLut();
    CWindowLut(const CWindowLut&) = delete;
    CWindowLut& operator=(const CWindowLut&) = delete;

    // Builds the table once, right after construction; null when the memory cannot be had.
    void* Build();

    BOOL Matches(double intercept, double slope, int windowWidth, int windowCenter, BOOL invert,
        int inputBits, int shift, int entryBits, int outputBits) const;

    // The table as an array of entries; null until built or when building failed.
    const void* GetTable() const { return m_table; }
    const BYTE* GetTable8() const { return static_cast<const BYTE*>(m_table); }
    const WORD* GetTable16() const { return static_cast<const WORD*>(m_table); }
    int GetEntryCount() const;

    double GetIntercept() const { return m_intercept; }
    double GetSlope() const { return m_slope; }
    int GetWindowWidth() const { return m_windowWidth; }
    int GetWindowCenter() const { return m_windowCenter; }
    BOOL GetInvert() const { return m_invert; }
    int GetInputBits() const { return m_inputBits; }
    int GetShift() const { return m_shift; }
    int GetEntryBits() const { return m_entryBits; }
    int GetOutputBits() const { return m_outputBits; }

    // The table's line for drawing 16-bit samples without the table (not usable for tables of
    // wide entries or output, or ramps too long for the vector paths).
    const SGreyLine& GetGreyLine() const { return m_greyLine; }

    // Use count of a shared table; changed only by the owner of the shared list, under its lock.
    LONG AddUse() { return ++m_refCount; }
    LONG RemoveUse() { return --m_refCount; }
    LONG GetUseCount() const { return m_refCount.load(); }

private:
    std::atomic<LONG> m_refCount { 1 };
    const double m_intercept;
    const double m_slope;
    const int m_windowWidth;
    const int m_windowCenter;
    const BOOL m_invert;
    const int m_inputBits;
    const int m_shift;
    const int m_entryBits;
    const int m_outputBits;
    const SGreyLine m_greyLine;
    void* m_table = nullptr;
};
