// What the exported functions share: the guard that keeps exceptions from crossing into a
// plug-in, heap copies of texts, and finding studies and images by the texts plug-ins name
// them with.
#pragma once

#include "plugins/QBPlugin.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class CDcvGroup;
class CDcvImage;
class CDcvStudy;
class CPluginContainer;
class QWidget;

// Runs body; anything thrown gives the failure value instead.
template <class R, class F> R Guarded(R failure, F&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

template <class F> void GuardedVoid(F&& body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

// A zero-terminated copy on the heap, freed with QBFree; null when memory is short.
inline char* HeapText(const std::string& text) noexcept
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The open studies in display order; empty without a study document.
std::vector<CDcvStudy*> OpenStudies();
// The first open study with that Study Instance UID.
CDcvStudy* FindOpenStudy(const std::string& uid);
// The first image of the open studies whose image id equals the text (case-sensitive).
CDcvImage* FindImageById(const char* imageId);
// The container that hosts a plug-in window: the first ancestor of the window's parent that
// is the window of an open container.
CPluginContainer* FindHostingContainer(QWidget* window);
