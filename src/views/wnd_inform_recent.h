#pragma once
// The web panel's page keys in order of use, and the Ctrl+Tab cycle over them. The empty key
// stands for the post view; it is always present (removing it sends it to the least recent end).
// A plain class, so the order rules can be checked without windows.

#include <QString>
#include <QStringList>

class CInformRecentKeys {
public:
    CInformRecentKeys() { Reset(); }

    // Only the post view's key remains; the cycle position returns to 0.
    void Reset();
    // Moves (or adds) the key to the most recent end.
    void Touch(const QString& key);
    // Adds the key at the least recent end (a page opened in the background).
    void AddLeastRecent(const QString& key);
    // Removes the key and answers the key to show next: the most recent remaining one.
    QString Remove(const QString& key);

    // One Ctrl+Tab step towards less recent keys (or back), wrapping at both ends; answers the
    // key at the new position. With fewer than two keys nothing moves.
    QString Step(bool backwards);
    // Ctrl released: the key at the cycle position becomes the most recent; position 0.
    QString EndCycle();

    int Count() const { return static_cast<int>(keys_.size()); }
    int CyclePosition() const { return position_; }
    // Least recent first.
    const QStringList& Keys() const { return keys_; }
    QString MostRecent() const { return keys_.isEmpty() ? QString() : keys_.last(); }

private:
    QString KeyAt(int position) const;

    QStringList keys_;
    int position_ = 0;
};
