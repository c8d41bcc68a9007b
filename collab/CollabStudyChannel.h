// References of series groups as the program's place texts name them: the study's key and the
// group's position in the study.
#pragma once

#include <string>

class CDcvGroup;

class CCollabStudyChannel
{
public:
    // The key as a string token and the 0-based position as an integer token; "none" when the
    // group is in no study's list.
    static std::string MakeGroupRef(const CDcvGroup* group);
    // The open group a reference names; null for "none", a text that does not read, a key no
    // open study has or a position beyond its groups.
    static CDcvGroup* FindGroupByRef(const char*& cursor);
};
