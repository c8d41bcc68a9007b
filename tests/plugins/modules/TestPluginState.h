// What a test plug-in tells the test program that loaded it. The program keeps one record per
// plug-in id, so the record outlives the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TestPluginState {
    int initialised = 0;
    int deleted = 0;
    int idle = 0; // entry 10
    int idleMessages = 0; // WM_PLUGIN_IDLE to the global window
    int preTranslated = 0;
    uint32_t lastPreTranslated = 0;
    uintptr_t swallowKey = 0; // a WM_KEYDOWN of this key is consumed
    uint32_t commandFlags = 0; // answer to WM_PLUGIN_CMDMSG
    std::vector<uint32_t> commands; // plug-in command ids of chosen items (code 0)
    int queryCloseAnswer = 0;
    int globalQueryCloseAnswer = 0;
    int statesAsked = 0;
    int emptyStates = 0;
    int frees = 0;
    int nullFrees = 0;
    std::vector<std::string> windows; // creation texts of the windows made
    std::vector<uintptr_t> droppedPanels;
    std::vector<std::pair<uint32_t, uintptr_t>>
        globalMessages; // other messages to the global window
    bool libraryLoadedAtDelete = false;
};

// Defined by the test program; absent from the viewer itself.
extern "C" TestPluginState* QBTestPluginState(const char* id) __attribute__((weak));
