#include "platform/TempFiles.h"

#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace TempFiles
{

std::string CreateUnique(const std::string& folder, const std::string& prefix)
{
    if (folder.empty())
        return {};
    std::string pattern = folder + "/" + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return {};
    ::close(fd);
    return std::string(name.data());
}

} // namespace TempFiles
