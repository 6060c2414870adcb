#pragma once
// A process-wide set of numbers kept by the skin module. Removing is refused while the program
// closes, so a window being torn down cannot drop a value another part still counts on.

#include <atomic>

// Adds the value when it is absent; true when it was added.
bool AddSkinValue(int value);
// Removes the value: false while the program closes; otherwise whether it was present.
bool RemoveSkinValue(int value);
bool HasSkinValue(int value);
// The program's closing flag; null for none.
void SetSkinValueClosingFlag(const std::atomic<bool>* closing);
