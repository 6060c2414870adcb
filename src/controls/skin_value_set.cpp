/*
 * Guards one std::set<int> and a borrowed closing flag with a single mutex, which each public
 * function holds while it works, so calls from several threads do not interleave.
 */
#include "controls/skin_value_set.h"

#include <mutex>
#include <set>

namespace {

struct ValueSet {
    std::mutex lock;
    std::set<int> values;
    const std::atomic<bool>* closing = nullptr;
};

ValueSet& Values()
{
    static ValueSet set;
    return set;
}

}  // namespace

bool AddSkinValue(int value)
{
    ValueSet& set = Values();
    std::lock_guard<std::mutex> guard(set.lock);
    return set.values.insert(value).second;
}

bool RemoveSkinValue(int value)
{
    ValueSet& set = Values();
    std::lock_guard<std::mutex> guard(set.lock);
    // The lock guards the pointer, not the flag behind it, so that flag must outlive its
    // registration here.
    if (set.closing != nullptr && set.closing->load())
        return false;
    return set.values.erase(value) > 0;
}

bool HasSkinValue(int value)
{
    ValueSet& set = Values();
    std::lock_guard<std::mutex> guard(set.lock);
    return set.values.count(value) > 0;
}

void SetSkinValueClosingFlag(const std::atomic<bool>* closing)
{
    ValueSet& set = Values();
    std::lock_guard<std::mutex> guard(set.lock);
    set.closing = closing;
}
