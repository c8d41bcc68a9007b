/* A plug-in written in C against the public header alone. The test asks it to read the open
 * studies through the viewer's services (QBReaderRun); it answers with a text of lines
 * "key=value" and gives every text the viewer handed it back through QBFree. */
#include "plugins/QBPlugin.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define READER_ID "test.reader"

const char* QBPluginGetHumanName(void)
{
    return "Reader plug-in";
}
const char* QBPluginGetUniquePluginID(void)
{
    return READER_ID;
}
void QBPluginInitialize(void) { }
void QBPluginDelete(void) { }
void* QBPluginGetGlobalMessageWindow(void)
{
    return NULL;
}
int QBPluginCreatePluginWindow(const char* text, void* parent)
{
    (void)text;
    (void)parent;
    return 0;
}
int QBPluginCreatePluginWindowState(const char* state, void* parent)
{
    (void)state;
    (void)parent;
    return 0;
}
void QBPluginFree(void* pointer)
{
    free(pointer);
}

/* The answer being built. */
static char* g_out = NULL;
static size_t g_length = 0;

static void Add(const char* key, const char* value)
{
    size_t more = strlen(key) + strlen(value ? value : "(null)") + 2;
    char* grown = (char*)realloc(g_out, g_length + more + 1);
    if (!grown)
        return;
    g_out = grown;
    g_length += (size_t)sprintf(g_out + g_length, "%s=%s\n", key, value ? value : "(null)");
}

/* Adds a text the viewer returned and gives it back. */
static void AddOwned(const char* key, char* value)
{
    Add(key, value);
    QBFree(value);
}

static void AddNumber(const char* key, long value)
{
    char text[32];
    snprintf(text, sizeof text, "%ld", value);
    Add(key, text);
}

static void ListStudies(void)
{
    int32_t studies = QBGetStudyCount();
    for (int32_t s = 0; s < studies; ++s) {
        char* uid = QBGetStudyUID(s);
        int32_t groups = QBGetGroupCount(uid);
        Add("study", uid);
        for (int32_t g = 0; g < groups; ++g) {
            QBGroup group = QBGetGroup(uid, g);
            int32_t images = QBGetImageCount(group);
            for (int32_t i = 0; i < images; ++i)
                AddOwned("image", QBGetGroupImageID(group, i));
        }
        QBFree(uid);
    }
}

static void ReadImage(const char* imageId)
{
    QBDicomObject dataset = QBGetDicomDataSet(imageId);
    uint16_t value = 0;
    QBDicomObject sequence;
    QBDicomObject item;
    AddOwned("imagetype", QBGetDicomStringArray(dataset, 0x0008, 0x0008));
    if (QBGetDicomUint16(dataset, 0x0018, 0x1310, 1, &value))
        AddNumber("matrix1", value);
    AddNumber("matrix9", QBGetDicomUint16(dataset, 0x0018, 0x1310, 9, &value));
    sequence = QBGetDicomSequence(dataset, 0x0008, 0x1140);
    AddNumber("items", QBGetDicomElementCount(sequence));
    item = QBGetDicomSequenceIndex(sequence, 0);
    AddOwned("referenced", QBGetDicomStringArray(item, 0x0008, 0x1155));
    AddOwned("empty", QBDicomToString(dataset, 0x0010, 0x0030));
    AddOwned("series", QBGetSeriesUID(imageId));
    AddOwned("sop", QBImageSOPInstanceUID(imageId));
}

/* A 16-bit ramp whose highest value is 4095, made a new series of the image's study. */
static void AddComputedImage(const char* imageId)
{
    enum { kColumns = 32, kRows = 16 };
    uint16_t pixels[kColumns * kRows];
    char error[128];
    char* added;
    char* again;
    QBNewFile file;
    uint16_t rows = 99;
    for (int i = 0; i < kColumns * kRows; ++i)
        pixels[i] = (uint16_t)(i * 4095 / (kColumns * kRows - 1));
    file = QBCreateNewDicomFile(READER_ID, imageId, pixels, 1, kColumns, kRows, NULL);
    if (!file) {
        Add("added", NULL);
        return;
    }
    QBNewFileNewSeriesUID(file, NULL, 0);
    added = QBNewFileAddToViewer(file, error);
    Add("added", added);
    Add("error", error);
    again = QBNewFileAddToViewer(file, error);
    Add("again", again);
    Add("error", error);
    QBFree(again);
    /* Changes after the add reach nothing. */
    QBNewFileSetDatasetUint16(file, 0x0028, 0x0010, &rows, 1);
    AddNumber("candelete", QBCanDeleteImage(READER_ID, added));
    QBFree(added);
}

/* Runs one command ("list", "read <id>", "add <id>"); the answer is freed with free(). */
char* QBReaderRun(const char* command)
{
    g_out = NULL;
    g_length = 0;
    Add("begin", "");
    if (strcmp(command, "list") == 0)
        ListStudies();
    else if (strncmp(command, "read ", 5) == 0)
        ReadImage(command + 5);
    else if (strncmp(command, "add ", 4) == 0)
        AddComputedImage(command + 4);
    return g_out;
}
