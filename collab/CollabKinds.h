// The wire's fixed numbers: the kind byte of every channel, the routing message and the cap on a
// unit's length. Every member of a session must use the same values, so they live here once.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>

namespace CollabKind
{
constexpr BYTE kServer = 2; // server channel: membership notices and the per-member relay
constexpr BYTE kController = 3; // session controller
constexpr BYTE kCursor = 5; // cursor outlet
constexpr BYTE kControl = 6; // floor-control polls
constexpr BYTE kSettings = 7;
constexpr BYTE kStudy = 8;
constexpr BYTE kViewer = 9;
constexpr BYTE kApplication = 10;
constexpr BYTE kInfoPanel = 11;
constexpr BYTE kExplorerPanel = 12;
constexpr BYTE kArchivePanel = 13;
constexpr BYTE kCachePanel = 14;
constexpr BYTE kRouting = 15; // names the member of the messages after it; no channel has it
constexpr BYTE kSeriesPanels = 16; // the study, thumbnail and inserted-images cards
constexpr BYTE kMonitorPanel = 17;
constexpr BYTE kReport = 18;
constexpr BYTE kDictationPanel = 19;
constexpr BYTE kPrint = 20;
constexpr BYTE kMagnifier = 21;
constexpr BYTE kReserved = 255; // a session kind that no channel has
} // namespace CollabKind

// Sub-code of the server channel's relay of one unit to one member.
constexpr BYTE kRelayToMember = 0xA0;

// A message: kind byte, 32-bit payload length, payload.
constexpr std::size_t kMessageHeader = 5;
// A unit: 32-bit length (bit 31 the echo mark), 32-bit sender, messages.
constexpr std::size_t kUnitHeader = 8;
constexpr DWORD kEchoMark = 0x80000000u;
// The largest unit body a member reads. The biggest units are a study's compressed lists and a
// joining member's initial state, far below this; a length above it is a broken or hostile
// stream and ends the connection before anything is allocated.
constexpr DWORD kMaxUnitLength = 64u * 1024 * 1024;

// Kinds that pass where others are held back: sent before joining, never held.
inline bool IsSessionKind(int kind)
{
    const BYTE low = static_cast<BYTE>(kind & 0xFF);
    return low == CollabKind::kController || low == CollabKind::kControl
        || low == CollabKind::kReserved;
}

// Little-endian 32-bit values of the wire.
inline DWORD ReadWireDword(const BYTE* p)
{
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

inline void WriteWireDword(BYTE* p, DWORD value)
{
    p[0] = BYTE(value);
    p[1] = BYTE(value >> 8);
    p[2] = BYTE(value >> 16);
    p[3] = BYTE(value >> 24);
}

// Session kinds and the server channel's: the server's notices (the member's id, the members,
// taken in) and the create and join requests travel before a member has joined, so they pass
// where other kinds are held back.
inline bool PassesBeforeJoin(int kind)
{
    return IsSessionKind(kind) || static_cast<BYTE>(kind & 0xFF) == CollabKind::kServer;
}
