#pragma once
// The deadlines of the check at log-in. Each request of it (the configuration files, the update
// list and its signature, the crash logs) has a deadline of its own, and the check as a whole one
// more: a service that answers every request just inside its deadline would otherwise hold the
// program's start for the sum of them. Time is the platform's tick, so tests can drive it.

#include <cstdint>

class CheckDeadline {
public:
    // Each request may take `requestMs`; all of them together `totalMs` from now (0: no bound
    // for the whole).
    CheckDeadline(int requestMs, int totalMs);

    // The deadline of the next request: its own, cut to what is left of the whole. 0 once the
    // whole is spent: no request is made then.
    int NextRequestMs() const;

private:
    uint32_t start_;
    int requestMs_;
    int totalMs_;
};
