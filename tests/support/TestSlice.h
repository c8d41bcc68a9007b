// The identity and pixel geometry of a small single-frame slice that on-screen tests write into a
// served folder (16 bits allocated, 12 stored, MONOCHROME2); each test adds what its case needs:
// dates, descriptions, position, the pixel data.
#pragma once

#include "tools/slice_writer/SliceWriter.h"

using CTestSlice = CSyntheticSlice;

inline void FillTestSlice(DcmDataset* ds, const CTestSlice& slice)
{
    FillSyntheticSlice(ds, slice);
}
