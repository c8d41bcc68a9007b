/*
 * Finds a message text by its number in a table built into the program, and can put one value into
 * the text found. FormatResourceString goes through LoadResourceString, so both see the same table
 * and differ in how they treat an unknown id: the first gives an empty string, the second null.
 * Nothing here is changed after the build, so calls need no set-up, order or locking.
 */
#include "base/ResourceStrings.h"

namespace
{

// The text points to a string literal, which lives as long as the program, so an entry owns
// nothing and no one frees it.
struct CStringEntry {
    UINT id;
    const char* text;
};

// The lookup takes the first entry with a matching id, so a second entry with the same id would
// never be reached. The order of the ids does not matter to it. A text meant for
// FormatResourceString carries at most one "%s", since one is all that gets replaced.
constexpr CStringEntry kStrings[] = {
    { 137, " Info" },
    { 143, " Report" },
    { 1003, "Version " },
    { 40002, "Error" },
    { 40003, "Warning" },
    { 40004, "Sign On" },
    { 40005, "Sign Off" },
    { 40007, "Error" },
    { 40008, "Are you sure?" },
    { 40035, "This annotation is out of image.\nDo you want to delete it?" },
    { 40036, "This annotation is empty.\nDo you want to delete it?" },
    { 40042, "\"From\" must be less then or equal to \"To\"" },
    { 40045, "The specified path is incorrect." },
    { 40046, "The specified filename has no extension." },
    { 40047, "There is no active image in this image panel." },
    { 40048,
        "The folder \"%s\" does not exist. You should specify an existing folder for the "
        "image(s)." },
    { 40100, "Collaboration" },
    { 40125, "Fatal socket sending error occurred, must disconnect." },
    { 40126, "A fatal socket error occurred." },
    { 40180, "Dicom print" },
    { 40181, "Printing completed successfully" },
    { 40182, "Dicom print: an error occurred during printing." },
    { 40183, "Error: lost the printer name." },
    { 40184, "Unable to create connection with printer '%s'." },
    { 40185, "There are no images selected. You should select the images you want to print." },
    { 40186, "Image ranges are incorrect" },
    { 40187, "Printing" },
    { 40188,
        "Some of the images to be printed have not downloaded completely.\nPrinting them now "
        "would result in poor quality, so it is recommended\nto wait for them to download.\n"
        "Print anyway?" },
    { 40189, "Dicom print internal software error: the parameters are incorrect." },
    { 40190, "Do you want to delete the rest of the dictation?" },
    { 40301, "You are signed on as %s." },
    { 40302, "Welcome %s!" },
    { 40303, "Hi, %s! Are you sure you want to sign off?" },
    { 40304, "You are signed off" },
    { 40305, "Good bye %s!" },
    { 40311, "Server not found   " },
    { 40325, "Are you sure you want to remove\nthis image from the report?" },
    { 40326, "This image is attached to the report.\nDo you want to remove it?" },
    { 40334, "View image" },
    { 40335, "No appropriate window in layout" },
    { 40336, "%s is a protected name." },
    { 40337, "%s is an existing name.\nOverwrite it?" },
    { 40338, "%s is a protected name." },
    { 40340, "Are you sure you want to delete\nthe selected image from the grid?" },
    { 40341, "Are you sure you want to delete\nthe selected image from the report?" },
    { 40342, "Are you sure you want to delete\nthe selected image from the print?" },
    { 40343, "Add layout template" },
    { 40344, "Delete layout template" },
    { 40345, "Add window/level setting" },
    { 40346, "Delete window/level setting" },
    { 40362, "No image selected" },
    { 40365, "There is no previous study in the list,\nor they cannot be downloaded." },
    { 40366, "There is no next study in the list,\nor they cannot be downloaded." },
    { 40370, "The specified cache directory\n%s\ndoesn't exist.\nCreate it?" },
    { 40371, "Cache directory" },
    { 40372, "Cache directory doesn't exist" },
    { 40373, "Cache directory error" },
    { 40374, "Cache manager not found" },
    { 40375, "Delete all files in the cache directory?" },
    { 40376, "Empty cache" },
    { 40440, "Only images selected in a grid cell can be copied." },
    { 40441, "Only images selected in a grid cell can be saved." },
    { 40442,
        "Some actual size images have been turned into non-actual size mode,\nbecause one of the "
        "monitors is not calibrated. " },
    { 40443,
        "Some actual size images cannot be printed in this mode.\nContinue printing whith these "
        "images set to fit mode?" },
    { 40444,
        "The actual size images on the print panel cannot be dicom-printed.\nContinue printing by "
        "turning these images into fit mode?" },
    { 40780, "This is not a valid number." },
    { 40781, "The number must be between 1 and 1638." },
    { 41005, "CD contents" },
};

} // namespace

// The pointer returned leads into the table itself: it stays valid, must not be freed, and has to
// be tested for null before use when the id may be unknown.
const char* LoadResourceString(UINT id)
{
    // A plain scan from the top, so the cost grows with the table and no sorting has to be kept
    // up.
    for (const CStringEntry& entry : kStrings)
        if (entry.id == id)
            return entry.text;
    return nullptr;
}

// The pattern is searched as plain text and never handed to a printf function, so percent signs in
// the value have no effect. Id 40302 with the value "Ann" gives "Welcome Ann!".
std::string FormatResourceString(UINT id, const std::string& value)
{
    const char* pattern = LoadResourceString(id);
    // Building a std::string from a null pointer is undefined, hence the empty text for an unknown
    // id.
    std::string text = pattern ? pattern : "";
    const size_t at = text.find("%s");
    // The 2 is the length of "%s". The search is not repeated, so a "%s" inside the value stays as
    // it is. A text without the mark is returned unchanged and the value is dropped.
    if (at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}
