/* The interface between the viewer and its plug-in libraries.
 *
 * A plug-in is a shared library ("name.so") that exports the entry points below with C linkage.
 * The viewer binds them by name; the first eight must all be present. Windows are QWidget
 * pointers. Messages reach a plug-in window (and the global message window) as one record,
 * sent synchronously: the answer is in the record's result when the send returns.
 *
 * Plain C for x86-64: fixed-width integers and pointer-sized values only.
 */
#ifndef QB_PLUGIN_H
#define QB_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One message to a plug-in window, or one input message offered to a plug-in's
 * pre-translation entry (keys: WM_KEYDOWN 0x0100 ... with the virtual key in wParam; mouse:
 * WM_MOUSEMOVE 0x0200 ... with the key flags in wParam and y << 16 | x in lParam). */
typedef struct QBPluginMessage {
    uint32_t message;
    uint32_t reserved;
    uintptr_t wParam;
    intptr_t lParam;
    intptr_t result;
} QBPluginMessage;

/* The Qt event type that carries a QBPluginMessage (see QBPluginEvent below). */
#define QB_PLUGIN_EVENT_TYPE 20802

/* Messages from the viewer to plug-in windows. */
/* wParam: uint32_t[3] {command id, code, result flags}; lParam: void*[2] {command UI or
 * extra, handler info} */
#define WM_PLUGIN_CMDMSG 0x8000u
#define WM_PLUGIN_QUERYTOOL 0x8001u /* wParam: record type; lParam: record, size first */
#define WM_PLUGIN_COMMAND 0x8002u /* wParam: command code; lParam: record, size first */
#define WM_PLUGIN_DROPPANEL 0x8003u /* wParam: image panel; lParam: 1 query, 0 drop */
#define WM_PLUGIN_GETSTATE 0x8004u /* wParam: save flag; lParam: char** (freed by QBPluginFree) */
#define WM_PLUGIN_DBLCLICK 0x8005u /* wParam: 2 | key flags << 16; lParam: the tile */
#define WM_PLUGIN_DATA 0x8006u /* wParam: data; lParam: size */
#define WM_PLUGIN_QUERYCLOSE 0x8007u /* answer 1 keeps the studies open */
#define WM_PLUGIN_IDLE 0x8008u /* for modules without QBPluginMFCOnIdle */

/* Messages a container window takes (sent by the viewer on the plug-in's behalf). */
#define WM_APP_PLUGINACTIVATE 0xA001u
#define WM_APP_PLUGINCLOSE 0xA002u

/* Result flags of WM_PLUGIN_CMDMSG. */
#define QB_CMD_HANDLED 0x1u
#define QB_CMD_ENABLED 0x2u
#define QB_CMD_CHECKED 0x4u
#define QB_CMD_INDETERMINATE 0x8u

/* The entry points, in the order the viewer binds them. */
typedef const char* (*QBPluginGetHumanNameFn)(void);
typedef const char* (*QBPluginGetUniquePluginIDFn)(void);
typedef void (*QBPluginInitializeFn)(void);
typedef void (*QBPluginDeleteFn)(void);
/* The window that hears idle messages, commands and the close query; may be null. */
typedef void* (*QBPluginGetGlobalMessageWindowFn)(void);
/* Creates the plug-in's window as a child of parent; nonzero on success. */
typedef int (*QBPluginCreatePluginWindowFn)(const char* text, void* parent);
typedef int (*QBPluginCreatePluginWindowStateFn)(const char* state, void* parent);
/* Frees what the plug-in handed to the viewer (a state text); also called with null. */
typedef void (*QBPluginFreeFn)(void* pointer);
/* Optional: nonzero keeps the message from every later module and from its window. */
typedef int (*QBPluginMFCPreTranslateMessageFn)(QBPluginMessage* message);
/* Optional: called once per idle pass, with 0. */
typedef int (*QBPluginMFCOnIdleFn)(int32_t count);

/* A library's version, read by the viewer from the file without loading it: the text
 * "QBPluginVersion=" followed by four dotted numbers, e.g. QB_PLUGIN_VERSION("1.2.0.0"). */
#define QB_PLUGIN_VERSION_MARK "QBPluginVersion="
#define QB_PLUGIN_VERSION(version)                                                                 \
    __attribute__((used)) static const char qb_plugin_version[] = QB_PLUGIN_VERSION_MARK version

/* Services of the viewer a plug-in calls. */

/* Adds "Pop-up\...\Item" to the menu bars of the main frames; key 0 places top-level entries
 * after the sixth, and frames made later get them too. Choosing the item sends
 * WM_PLUGIN_CMDMSG with the plug-in's own command id. 0 when no module has the id. */
int QBAddMenu(
    const char* pluginId, int32_t key, const char* path, int32_t command, int32_t separator);
/* Creates a container in the active grid cell and the plug-in's window in it (through
 * QBPluginCreatePluginWindow with the text); the container, or null. */
void* QBCreateWindowInActiveCell(const char* pluginId, const char* text);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(__has_include)
#if __has_include(<QEvent>)
#include <QEvent>
#define QB_PLUGIN_HAS_EVENT 1
#endif
#endif

#ifdef QB_PLUGIN_HAS_EVENT
/* The event that carries a message record (C++ with QtCore). */
class QBPluginEvent : public QEvent
{
public:
    explicit QBPluginEvent(QBPluginMessage* record)
        : QEvent(static_cast<QEvent::Type>(QB_PLUGIN_EVENT_TYPE))
        , m_record(record)
    {
    }
    QBPluginMessage* Record() const { return m_record; }

    /* The record of a viewer message, or null for any other event. */
    static QBPluginMessage* RecordOf(QEvent* event)
    {
        return event && event->type() == static_cast<QEvent::Type>(QB_PLUGIN_EVENT_TYPE)
            ? static_cast<QBPluginEvent*>(event)->m_record
            : nullptr;
    }

private:
    QBPluginMessage* m_record;
};
#endif

#endif
