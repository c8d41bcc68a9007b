/*
 * Loads libcurl with dlopen, fills a table of its functions by name and initialises the library,
 * all on the first call of Curl(). The table is either complete, with `loaded` set, or entirely
 * empty.
 */
#include "platform/InternetCurl.h"

#include <dlfcn.h>

namespace
{

template <typename F> bool Bind(void* library, const char* name, F& target)
{
    target = reinterpret_cast<F>(dlsym(library, name));
    return target != nullptr;
}

CurlApi LoadCurl()
{
    CurlApi api;
    // The versioned name comes first; the plain one is usually there only with development
    // packages.
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        library = dlopen("libcurl.so", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return api;
    // The chain stops at the first missing function, and the half-filled table is then dropped for
    // an empty one.
    bool ok = Bind(library, "curl_global_init", api.global_init)
        && Bind(library, "curl_easy_init", api.easy_init)
        && Bind(library, "curl_easy_setopt", api.easy_setopt)
        && Bind(library, "curl_easy_getinfo", api.easy_getinfo)
        && Bind(library, "curl_easy_pause", api.easy_pause)
        && Bind(library, "curl_easy_cleanup", api.easy_cleanup)
        && Bind(library, "curl_multi_init", api.multi_init)
        && Bind(library, "curl_multi_add_handle", api.multi_add_handle)
        && Bind(library, "curl_multi_remove_handle", api.multi_remove_handle)
        && Bind(library, "curl_multi_perform", api.multi_perform)
        && Bind(library, "curl_multi_poll", api.multi_poll)
        && Bind(library, "curl_multi_info_read", api.multi_info_read)
        && Bind(library, "curl_multi_cleanup", api.multi_cleanup)
        && Bind(library, "curl_slist_append", api.slist_append)
        && Bind(library, "curl_slist_free_all", api.slist_free_all);
    // The library stays loaded for the life of the process.
    if (!ok || api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return CurlApi {};
    api.loaded = true;
    return api;
}

} // namespace

const CurlApi& Curl()
{
    // The language runs this initialiser once even when threads race to it. A failure is kept too:
    // later calls do not try again.
    static const CurlApi api = LoadCurl();
    return api;
}
