// A locale with a decimal comma for round trips that must not depend on the user's locale.
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// A locale with a decimal comma, made with localedef into a private folder when the system has
// none installed.
class DecimalCommaLocale
{
public:
    DecimalCommaLocale()
    {
        for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE" }) {
            if (TrySet(name))
                return;
        }
        m_folder
            = std::filesystem::temp_directory_path() / ("qblocale" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        const std::string command = "localedef -i de_DE -f UTF-8 '"
            + (m_folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            setenv("LOCPATH", m_folder.c_str(), 1);
            TrySet("de_DE.UTF-8");
        }
    }
    ~DecimalCommaLocale()
    {
        std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
        if (!m_folder.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_folder, ec);
        }
    }
    bool Active() const { return m_active; }

private:
    bool TrySet(const char* name)
    {
        if (!std::setlocale(LC_NUMERIC, name))
            return false;
        char buffer[16];
        std::snprintf(buffer, sizeof(buffer), "%.1f", 1.5);
        m_active = std::string(buffer) == "1,5";
        if (!m_active)
            std::setlocale(LC_NUMERIC, "C");
        return m_active;
    }
    std::filesystem::path m_folder;
    bool m_active = false;
};
