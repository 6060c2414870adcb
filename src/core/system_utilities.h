#pragma once
// Two system calls of the core, as far as the desktop allows them here.
//
// ShutdownWindows asks the system to power the machine off now (systemctl poweroff, which the
// login manager grants or refuses for this user without asking for a password); true when the
// request was accepted.
//
// SetThreadAffinity pins a thread to the processors of the mask (bit n = processor n). Nothing to
// do (0) without a thread or on a single processor; the processor count is the environment's
// "NUMBER_OF_PROCESSORS" when set, otherwise the processors online. Returns 0, or the system's
// error number when the mask could not be set (EINVAL for a mask of no usable processor).

#include <cstdint>
#include <thread>

bool ShutdownWindows();
int SetThreadAffinity(std::thread* thread, uint64_t mask);
