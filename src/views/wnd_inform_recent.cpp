/*
 * Keeps keys from least to most recent, while position_ counts back from the end. Step moves only
 * position_; EndCycle then moves the chosen key to the end.
 */
#include "views/wnd_inform_recent.h"

void CInformRecentKeys::Reset()
{
    keys_ = QStringList{QLatin1String("")};
    position_ = 0;
}

void CInformRecentKeys::Touch(const QString& key)
{
    keys_.removeAll(key);
    keys_.append(key);
}

void CInformRecentKeys::AddLeastRecent(const QString& key)
{
    keys_.removeAll(key);
    keys_.prepend(key);
}

QString CInformRecentKeys::Remove(const QString& key)
{
    if (key.isEmpty()) {
        // The post view can always be shown: it only goes back to the least recent end.
        AddLeastRecent(QLatin1String(""));
    } else {
        keys_.removeAll(key);
    }
    // A removal can leave the position past the end: 2 with two keys left becomes 0.
    if (position_ >= Count())
        position_ = 0;
    return MostRecent();
}

QString CInformRecentKeys::KeyAt(int position) const
{
    if (position < 0 || position >= Count())
        return QString();
    return keys_[Count() - 1 - position];
}

QString CInformRecentKeys::Step(bool backwards)
{
    const int n = Count();
    // Adding n keeps a backward step from going negative: from 0 with three keys, (0 + 3 - 1) % 3
    // = 2, the least recent.
    if (n > 1)
        position_ = backwards ? (position_ + n - 1) % n : (position_ + 1) % n;
    return KeyAt(position_);
}

QString CInformRecentKeys::EndCycle()
{
    const QString key = KeyAt(position_);
    if (position_ > 0 && position_ < Count())
        Touch(key);
    position_ = 0;
    return key;
}
