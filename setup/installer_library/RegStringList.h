// A list of texts kept as one string value: every item followed by a line feed.
#pragma once

#include <string>
#include <vector>

struct RegKeyHandle;

class CRegStringList
{
public:
    // Reads the value; a missing value gives an empty list, and a last piece without a line
    // feed is dropped.
    CRegStringList(RegKeyHandle* root, std::string keyPath, std::string valueName);

    // Appends the text unless an equal item (exact case) is there.
    void AddUnique(const std::string& text);
    // Writes every item with its line feed, creating the key when needed.
    bool Save() const;

    const std::vector<std::string>& Items() const { return m_items; }

private:
    RegKeyHandle* m_root;
    std::string m_keyPath;
    std::string m_valueName;
    std::vector<std::string> m_items;
};
