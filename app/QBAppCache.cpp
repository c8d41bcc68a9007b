// The cache folder and its settings, emptying the cache on request, and the two byte budgets
// that the cache's downloads draw on.
#include "app/QBApp.h"

#include "base/LockHolder.h"
#include "base/ResourceStrings.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "server/CacheBlock.h"
#include "server/CacheManager.h"
#include "server/HttpRequest.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// This is 2000 times 1048576, so GetCacheSizeMB reports exactly 2000 for it.
constexpr unsigned long long kDefaultCacheBytes = 2097152000ull;
constexpr UINT kCreateFolderQuestion = 40370;
constexpr UINT kCacheFolderCaption = 40371;
constexpr UINT kNoCacheFolder = 40372;
constexpr UINT kCacheFolderError = 40373;
constexpr UINT kNoCacheManager = 40374;
constexpr UINT kEmptyCacheQuestion = 40375;
constexpr UINT kEmptyCacheCaption = 40376;
constexpr int kUncached = 3;

std::string WithSeparator(std::string folder)
{
    // An empty folder stays empty; adding the separator would turn it into the root folder.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// A folder we can keep files in: a directory that we may write and enter.
bool IsUsableFolder(const std::string& path)
{
    struct stat st {
    };
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)
        && access(path.c_str(), W_OK | X_OK) == 0;
}

void MarkUncached(CHttpRequest* request)
{
    if (request && request->m_block)
        request->m_block->SetState(kUncached);
}

} // namespace

// Returns 0 for a usable folder, 1 if the path is empty or cannot serve, -1 if the user declines
// to create it, and 2 if it is still not usable after the attempt to create it. With quiet set, it
// is created without asking.
int CheckCacheFolder(const std::string& folder, BOOL quiet)
{
    if (folder.empty())
        return 1;
    struct stat st {
    };
    if (stat(folder.c_str(), &st) == 0)
        return IsUsableFolder(folder) ? 0 : 1;
    // Only a path that does not exist goes on to creation. Any other failure of stat, such as
    // denied access, ends here without a question.
    if (errno != ENOENT && errno != ENOTDIR)
        return 1;
    if (!quiet
        && g_app.MessageBox(FormatResourceString(kCreateFolderQuestion, folder).c_str(),
               LoadResourceString(kCacheFolderCaption), MB_YESNO | MB_ICONQUESTION)
            != IDYES)
        return -1;
    // Patients' images: the folders are the user's alone.
    Folders::CreatePrivateFolders(folder);
    // The outcome is judged by looking at the folder again, not by what the creation reports.
    return IsUsableFolder(folder) ? 0 : 2;
}

void CQBApp::ResetCacheSettings(BOOL reset)
{
    if (!reset)
        return;
    m_cacheFolder.clear();
    m_cacheSizeBytes = kDefaultCacheBytes;
    m_purgeCache = FALSE;
    m_purgeDays = 30;
}

// The folder is both input and output. It is replaced only on success, by the path with a closing
// separator or by a fallback folder; on FALSE it is unchanged.
BOOL CQBApp::CreateCacheFolder(std::string& folder)
{
    const int result = CheckCacheFolder(folder, FALSE);
    if (result == 0) {
        folder = WithSeparator(folder);
        return TRUE;
    }
    // A refusal by the user ends the search: no fallback is tried and no error is shown.
    if (result == -1)
        return FALSE;
    // The text is prepared now but shown only if both fallbacks fail as well. For result 1 it
    // stays empty and a general text takes its place.
    std::string message;
    if (result == 2)
        message = "Cache directory\n" + folder + "\ncouldn't create";
    // The user's cache folder first, then the private temporary folder.
    for (const std::string& base : { Folders::CacheFolder(), Folders::TempFolder() }) {
        if (base.empty())
            continue;
        const std::string candidate = WithSeparator(Folders::JoinPath(base, "QBCache"));
        if (CheckCacheFolder(candidate, TRUE) == 0) {
            folder = candidate;
            return TRUE;
        }
    }
    if (message.empty())
        message = LoadResourceString(kNoCacheFolder);
    MessageBox(message.c_str(), LoadResourceString(kCacheFolderError), MB_ICONERROR);
    return FALSE;
}

void CQBApp::EmptyCache(QWidget* owner, BOOL quiet)
{
    if (!m_pCacheManager) {
        if (!quiet)
            MessageBoxOwned(owner, LoadResourceString(kNoCacheManager), nullptr, MB_ICONERROR);
        return;
    }
    if (!quiet
        && MessageBoxOwned(owner, LoadResourceString(kEmptyCacheQuestion),
               LoadResourceString(kEmptyCacheCaption), MB_YESNO | MB_ICONQUESTION)
            != IDYES)
        return;
    m_pCacheManager->ClearCache();
    if (!m_pStudyDoc)
        return;
    // The open study's images are no longer in the cache: their next use fetches them again.
    CAppLockHolder images(m_pImageListMutex);
    // Both locks are held together until the method returns, the image list first. Code that needs
    // both must take them in this order, or two threads could block each other.
    CAppLockHolder requests(m_pDcvImageMutex);
    for (CDcvStudy* study : m_pStudyDoc->GetStudies())
        for (CDcvGroup* group : study->GetGroups())
            for (CDcvImage* image : group->GetImages()) {
                MarkUncached(image->GetFullRequest());
                MarkUncached(image->GetThumbnailRequest());
            }
}

// ---- Byte budgets ----

void CQBApp::ResetCacheCounter(int which)
{
    if (which == 0 || which == 1)
        m_cacheBudgets[which] = 0;
}

void CQBApp::MeasureCacheCounter(int which)
{
    // Without a cache manager the budget keeps its old value; it is not set to zero.
    if ((which != 0 && which != 1) || !m_pCacheManager)
        return;
    CLargeCount room;
    m_pCacheManager->ComputePrefetchRoom(&room, TRUE);
    m_cacheBudgets[which] = room.value;
}

// Despite its name, this lowers the budget. With a budget of 100 and 30 bytes used, an amount of
// 50 leaves 50, while 80 would leave 20, less than the bytes used, and so gives 0.
void CQBApp::AddToCacheCounter(BOOL which, unsigned long long amount)
{
    const int index = which ? 1 : 0;
    const unsigned long long used = m_pCacheManager ? m_pCacheManager->GetUsedBytes().value : 0;
    // Other threads may change the budget meanwhile. A failed exchange loads the current value
    // into budget, and the loop computes the result again from that, so no deduction is lost.
    unsigned long long budget = m_cacheBudgets[index].load();
    unsigned long long lowered;
    do {
        // More than the budget holds leaves nothing, never a wrapped-around amount.
        lowered = amount >= budget ? 0 : budget - amount;
        if (lowered < used)
            lowered = 0;
    } while (!m_cacheBudgets[index].compare_exchange_weak(budget, lowered));
}

unsigned long long CQBApp::GetCacheCounter(int which)
{
    // An unknown counter gives 0, which a caller cannot tell from a used-up budget.
    return which == 0 || which == 1 ? m_cacheBudgets[which].load() : 0;
}
