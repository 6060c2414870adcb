#pragma once
// Fatal signals as the program's exception reports see them. InstallCrashHandler catches SIGSEGV,
// SIGBUS, SIGFPE, SIGILL and SIGABRT; for each it gives the writer the exception code the signal
// stands for, the faulting instruction and the machine context, then puts the earlier action back
// and raises the signal again, so the process dies as it would have without us (or the earlier
// handler runs).
//
// Everything a writer may call while a crash is handled is async-signal-safe: fixed buffers, no
// allocation, no locks, plain system calls. Prepare texts before the crash.

#include <cstddef>
#include <cstdint>

namespace platform {

// A text built in a caller's fixed buffer; what does not fit is dropped.
class CrashText {
public:
    CrashText(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    void Append(const char* text);
    void Append(const char* bytes, size_t count);
    // Upper-case hexadecimal, at least `width` digits with leading zeros.
    void AppendHex(uint64_t value, int width);
    // Decimal, at least `width` digits with leading zeros.
    void AppendDecimal(uint64_t value, int width);

    const char* data() const { return buffer_; }
    size_t size() const { return size_; }

private:
    char* buffer_;
    size_t capacity_;
    size_t size_ = 0;
};

struct CrashEvent {
    int signal = 0;
    uint32_t code = 0;              // the exception code this signal stands for (ExceptionCodeOfSignal)
    uintptr_t address = 0;          // the faulting instruction
    const void* context = nullptr;  // the machine context (ucontext_t)
};

using CrashReportWriter = void (*)(const CrashEvent& event);

// Catches the five fatal signals and calls `writer` on the faulting thread. A second crash while a
// report is being written (another thread) is not reported: that thread waits until the report
// is written (at most ten seconds) and then ends the process. Returns false when a handler could
// not be set. The calling thread gets an alternate signal stack for the handler.
bool InstallCrashHandler(CrashReportWriter writer);
// Gives the calling thread an alternate signal stack of its own (unless it has one), so a stack
// overflow on it can still be reported; the stack is released when the thread ends. Every thread
// the program starts calls this first. False when no stack could be set.
bool EnsureThreadCrashStack();
// Puts the actions from before InstallCrashHandler back.
void UninstallCrashHandler();

// The exception code a signal stands for: SIGSEGV 0xC0000005 (access violation), SIGBUS
// 0x80000002 when misaligned else 0xC0000006 (in-page error), SIGILL 0xC0000096 for privileged
// instructions else 0xC000001D, SIGFPE by its kind (0xC0000094 integer divide by zero,
// 0xC0000095 integer overflow, 0xC000008C..0xC0000093 floating-point), SIGABRT 0x40000015 (fatal
// application exit).
uint32_t ExceptionCodeOfSignal(int signal, int signalCode);

// The short description of a signal ("Segmentation fault", "Aborted").
const char* SignalDescription(int signal);

// Writes the registers of a machine context, one group per line with CR LF, in the layout of
// the exception report: x86-64 "RAX:" .. "R15:", "CS:RIP:", "SS:RSP:  RBP:", "FS:  GS:",
// "Flags:"; aarch64 "X0:" .. "X28:", "PC:", "SP:  FP:  LR:", "PSTATE:". Nothing on other machines.
void AppendCrashRegisters(const void* context, CrashText& out);

// The program counter of a machine context (0 when unknown).
uintptr_t ContextProgramCounter(const void* context);

// Where a code address lies: the module (the mapped file), the 1-based number of the module's
// mapping that holds it and its offset from the module's lowest mapping (the address tools such as
// addr2line take). Section 0, offset 0 and an empty path when no mapped file holds it.
struct LogicalAddress {
    unsigned section = 0;
    uintptr_t offset = 0;
    const char* modulePath = "";  // valid until the next LoadModuleMap
};
// Takes a snapshot of the process's mappings (/proc/self/maps) into a fixed buffer.
bool LoadModuleMap();
LogicalAddress FindLogicalAddress(uintptr_t address);
// The file name of a module path (the text after its last '/').
const char* ModuleFileName(const char* modulePath);

// The call stack of the crashed thread: program counters from the faulting instruction outwards
// (the handler's own frames are left out when the faulting frame is found). Returns the count.
int CaptureCallStack(const void* context, uintptr_t* counters, int capacity);

// The local time now, from the clock and the time-zone offset taken when the handler was
// installed (or RefreshCrashTimeZone was last called).
struct CrashTime {
    int year, month, day, hour, minute, second;
};
CrashTime CrashLocalTime();
void RefreshCrashTimeZone();

}  // namespace platform
