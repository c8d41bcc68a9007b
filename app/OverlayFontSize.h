// The point size of the texts drawn over images: profile "General", "OverlayFontSize".
#pragma once

constexpr int kOverlayFontSizeDefault = 9;
constexpr int kOverlayFontSizeMin = 5;
constexpr int kOverlayFontSizeMax = 15;

// The stored size, clamped to 5 to 15.
int GetOverlayFontSize();
// Stores the size as given.
void StoreOverlayFontSize(int size);
// Stores the size; when the size in effect changes, every image of the open study is drawn
// again.
void SetOverlayFontSize(int size);
