// Records a test makes itself (often on its stack), put in one of the application's owning
// lists for the test's span. The list's own records are set aside and come back when the
// object goes, also after a failed assertion; the lent records are let go, never freed.
// Records the program added meanwhile are freed with the list.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

template <class T>
class CLentRecords
{
public:
    explicit CLentRecords(std::vector<std::unique_ptr<T>>& list, std::initializer_list<T*> lent = {})
        : m_list(list)
        , m_saved(std::move(list))
    {
        m_list.clear();
        Set(lent);
    }
    ~CLentRecords()
    {
        Clear();
        m_list = std::move(m_saved);
    }
    CLentRecords(const CLentRecords&) = delete;
    CLentRecords& operator=(const CLentRecords&) = delete;

    // The list holds exactly these, in this order.
    void Set(std::initializer_list<T*> records)
    {
        Clear();
        for (T* record : records)
            Add(record);
    }
    void Add(T* record)
    {
        m_lent.push_back(record);
        m_list.emplace_back(record);
    }
    void Clear()
    {
        for (auto& owned : m_list) {
            if (std::find(m_lent.begin(), m_lent.end(), owned.get()) != m_lent.end())
                static_cast<void>(owned.release());
        }
        m_list.clear();
    }

private:
    std::vector<std::unique_ptr<T>>& m_list;
    std::vector<std::unique_ptr<T>> m_saved;
    std::vector<T*> m_lent;
};
