// A plug-in for the tests. Defines choose what it exports and what it calls itself:
//   QB_TEST_ID, QB_TEST_NAME       its unique id and human name
//   QB_TEST_VERSION                the version it carries
//   QB_TEST_NO_FREE                no QBPluginFree (must not load)
//   QB_TEST_NO_HOOKS               no QBPluginMFCPreTranslateMessage / QBPluginMFCOnIdle
//   QB_TEST_OTHER_MENU             adds "Tools\Other item" instead of "Tools\Test item"
#include "TestPluginState.h"
#include "plugins/QBPlugin.h"

#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

QB_PLUGIN_VERSION(QB_TEST_VERSION);

namespace
{

TestPluginState* State()
{
    // The function is a weak symbol, so its address is null in a program that does not define it.
    // The address is tested before the call, and callers must expect a null record.
    return QBTestPluginState ? QBTestPluginState(QB_TEST_ID) : nullptr;
}

// Answers the viewer's messages for a window or the global window.
bool Answer(QBPluginMessage* record, bool global)
{
    TestPluginState* state = State();
    if (!record || !state)
        return false;
    switch (record->message) {
    case WM_PLUGIN_CMDMSG: {
        // wParam carries the address of an array of at least three values: the command id, the
        // code, and room for the answer. The id is recorded for code 0 alone, while the flags are
        // written for every code.
        auto* values = reinterpret_cast<uint32_t*>(record->wParam);
        if (values[1] == 0)
            state->commands.push_back(values[0]);
        values[2] = state->commandFlags;
        return true;
    }
    case WM_PLUGIN_QUERYCLOSE:
        record->result = global ? state->globalQueryCloseAnswer : state->queryCloseAnswer;
        return true;
    case WM_PLUGIN_IDLE:
        if (global)
            ++state->idleMessages;
        return true;
    case WM_PLUGIN_DROPPANEL:
        // The panel is recorded only when lParam is 0, but the answer is 1 either way.
        if (record->lParam == 0)
            state->droppedPanels.push_back(record->wParam);
        record->result = 1;
        return true;
    default:
        if (global)
            state->globalMessages.emplace_back(record->message, record->wParam);
        return false;
    }
}

class TestWindow : public QWidget
{
public:
    TestWindow(QWidget* parent, const std::string& text)
        : QWidget(parent)
        , m_text(text)
    {
    }

protected:
    // Events without a plug-in record go to QWidget as usual. The state request is handled here
    // and not in Answer because it needs this window's text. That text is copied with strdup, so
    // it must be released with free, as QBPluginFree does.
    bool event(QEvent* event) override
    {
        QBPluginMessage* record = QBPluginEvent::RecordOf(event);
        if (!record)
            return QWidget::event(event);
        if (record->message == WM_PLUGIN_GETSTATE) {
            if (TestPluginState* state = State()) {
                ++state->statesAsked;
                state->emptyStates += m_text.empty() ? 1 : 0;
            }
            // An empty text saves no state at all.
            if (!m_text.empty())
                *reinterpret_cast<char**>(record->lParam) = strdup(("kept " + m_text).c_str());
            return true;
        }
        Answer(record, false);
        return true;
    }

private:
    std::string m_text;
};

class GlobalWindow : public QObject
{
protected:
    bool event(QEvent* event) override
    {
        QBPluginMessage* record = QBPluginEvent::RecordOf(event);
        if (!record)
            return QObject::event(event);
        Answer(record, true);
        return true;
    }
};

GlobalWindow* g_global = nullptr;

int MakeWindow(const char* text, void* parent)
{
    const std::string made = text ? text : "";
    // The text "refuse" or a null parent gives 0, with no window made and nothing recorded. A null
    // text counts as an empty one.
    if (made == "refuse" || !parent)
        return 0;
    // The void pointer must have been made from a QWidget pointer, since the cast checks nothing.
    // As a child, the window is deleted along with its parent.
    auto* window = new TestWindow(static_cast<QWidget*>(parent), made);
    window->setGeometry(static_cast<QWidget*>(parent)->rect());
    window->show();
    if (TestPluginState* state = State())
        state->windows.push_back(made);
    return 1;
}

} // namespace

extern "C" {

const char* QBPluginGetHumanName()
{
    return QB_TEST_NAME;
}
const char* QBPluginGetUniquePluginID()
{
    return QB_TEST_ID;
}

void QBPluginInitialize()
{
    if (TestPluginState* state = State())
        ++state->initialised;
    g_global = new GlobalWindow;
#ifdef QB_TEST_OTHER_MENU
    QBAddMenu(QB_TEST_ID, 0, "Tools\\Other item", 7, 0);
#else
    QBAddMenu(QB_TEST_ID, 0, "Tools\\Test item", 7, 0);
#endif
}

void QBPluginDelete()
{
    if (TestPluginState* state = State()) {
        ++state->deleted;
        // dladdr returns nonzero only when the address lies in a loaded object, so the flag tells
        // whether this library was still known to the loader during the call.
        Dl_info info {};
        state->libraryLoadedAtDelete = dladdr(reinterpret_cast<void*>(&QBPluginDelete), &info) != 0;
    }
    delete g_global;
    // Cleared so that QBPluginGetGlobalMessageWindow returns null from here on and not a deleted
    // object.
    g_global = nullptr;
}

void* QBPluginGetGlobalMessageWindow()
{
    return g_global;
}
int QBPluginCreatePluginWindow(const char* text, void* parent)
{
    return MakeWindow(text, parent);
}
int QBPluginCreatePluginWindowState(const char* state, void* parent)
{
    // The state this plug-in saved is "kept <text>".
    std::string text = state ? state : "";
    // Finding the prefix at position 0 strips it: "kept abc" creates a window with "abc". A state
    // without the prefix is used whole.
    if (text.rfind("kept ", 0) == 0)
        text = text.substr(5);
    return MakeWindow(text.c_str(), parent);
}

#ifndef QB_TEST_NO_FREE
void QBPluginFree(void* pointer)
{
    // Calls with null count in both frees and nullFrees; free itself ignores a null pointer.
    if (TestPluginState* state = State()) {
        ++state->frees;
        if (!pointer)
            ++state->nullFrees;
    }
    std::free(pointer);
}
#endif

#ifndef QB_TEST_NO_HOOKS
int QBPluginMFCPreTranslateMessage(QBPluginMessage* message)
{
    TestPluginState* state = State();
    if (!state || !message)
        return 0;
    ++state->preTranslated;
    state->lastPreTranslated = message->message;
    // Nonzero only for message 0x0100 with the chosen key in wParam. A swallowKey of 0 means that
    // no key is consumed. The message has been counted by then, swallowed or not.
    return message->message == 0x0100 && state->swallowKey && message->wParam == state->swallowKey;
}

int QBPluginMFCOnIdle(int32_t)
{
    if (TestPluginState* state = State())
        ++state->idle;
    return 0;
}
#endif
}
