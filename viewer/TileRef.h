// A tile kept by something that does not own it (a bar that shows the active tile): it reads
// null once the tile is gone, even when a new tile has taken the old one's block of memory.
#pragma once

#include <memory>

class CImageTile;

class CTileRef
{
public:
    CTileRef() = default;
    CTileRef(CImageTile* tile) { *this = tile; }
    CTileRef& operator=(CImageTile* tile);

    CImageTile* Get() const { return m_life.expired() ? nullptr : m_tile; }
    operator CImageTile*() const { return Get(); }
    CImageTile* operator->() const { return Get(); }

private:
    CImageTile* m_tile = nullptr;
    std::weak_ptr<const void> m_life;
};
