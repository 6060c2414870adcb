#pragma once
// The program's end and the settings another process's lock held back. While the program runs,
// a settings write that meets another process's writer is kept and written once that lock is
// free (platform::Registry, LockedStoreWrites::Keep). At the end the program waits for those
// writes a while; when some are still kept it says so and asks whether to end without them: the
// box closes by itself, and the program ends, as soon as they are written, and "아니오" waits
// another while before asking again. A user who ends without them has been told what is lost.

#include <chrono>

constexpr std::chrono::seconds kKeptSettingsQuietWait{5};

// Returns once every kept settings write is on disk or the user chose to end without them.
void FinishKeptSettingsWrites();
