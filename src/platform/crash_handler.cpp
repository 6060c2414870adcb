#include "platform/crash_handler.h"
#include "platform/civil_date.h"
#include "platform/hex_digit.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

struct sigaction g_previous[kSignalCount];
std::atomic<CrashReportWriter> g_writer{nullptr};
std::atomic<bool> g_installed{false};
std::atomic<bool> g_reporting{false};
std::atomic<long> g_reporterThread{0};  // the kernel id of the thread writing the report
std::atomic<bool> g_reportWritten{false};
// How long a fault on another thread waits for a report under way before it ends the process.
constexpr int kReportWaitMs = 10000;
std::atomic<long> g_utcOffsetSeconds{0};

// A stack for the handler, so a thread that overflowed its own stack can still be reported. The
// alternate stack belongs to one thread: this one serves the thread that installs the handler,
// every other thread gets its own from EnsureThreadCrashStack.
constexpr size_t kAltStackSize = 64 * 1024;
alignas(16) char g_altStack[kAltStackSize];

// A thread's own alternate stack, given back when the thread ends.
class ThreadAltStack {
public:
    bool Install()
    {
        if (memory_ != nullptr)
            return true;
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0)
            return true;  // the thread has one already
        void* memory =
            mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return false;
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = kAltStackSize;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(memory, kAltStackSize);
            return false;
        }
        memory_ = memory;
        return true;
    }
    ~ThreadAltStack()
    {
        if (memory_ == nullptr)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory_, kAltStackSize);
    }

private:
    void* memory_ = nullptr;
};

long CurrentThreadId()
{
    return static_cast<long>(syscall(SYS_gettid));
}

// Sleeps in small steps until the report under way is written, or the bound has passed.
void WaitForReport()
{
    const timespec step{0, 10 * 1000 * 1000};
    for (int waited = 0; waited < kReportWaitMs && !g_reportWritten.load(); waited += 10)
        nanosleep(&step, nullptr);
}

// Snapshot of /proc/self/maps. Large programs map many files; what does not fit is not found.
constexpr size_t kMapCapacity = 1024 * 1024;
char g_map[kMapCapacity];
size_t g_mapSize = 0;
char g_modulePath[4096];

int SignalIndex(int signal)
{
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] == signal)
            return i;
    }
    return -1;
}

void Handler(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    const int index = SignalIndex(signal);
    bool expected = false;
    const long self = CurrentThreadId();
    if (g_reporting.compare_exchange_strong(expected, true)) {
        g_reporterThread.store(self);
        if (CrashReportWriter writer = g_writer.load()) {
            CrashEvent event;
            event.signal = signal;
            event.code = ExceptionCodeOfSignal(signal, info != nullptr ? info->si_code : 0);
            event.context = context;
            event.address = ContextProgramCounter(context);
            writer(event);
        }
        g_reportWritten.store(true);
    } else if (g_reporterThread.load() != self) {
        // Another thread is writing its report: ending the process now would cut that report
        // short. This fault ends the process once the report is written. (A fault of the writer
        // itself, on the reporting thread, cannot wait for it.)
        WaitForReport();
    }
    // Die as we would have without the report: the earlier action, then the signal again. It is
    // blocked while we run, so it arrives as the handler returns; a fault that came from the
    // instruction itself would come back anyway.
    if (index >= 0)
        sigaction(signal, &g_previous[index], nullptr);
    else
        ::signal(signal, SIG_DFL);
    errno = savedErrno;
    raise(signal);
}

bool ParseHex(const char*& p, const char* end, uintptr_t& value)
{
    value = 0;
    const char* start = p;
    while (p < end) {
        const int digit = HexDigitOf(static_cast<unsigned char>(*p));
        if (digit < 0)
            break;
        value = value * 16 + static_cast<uintptr_t>(digit);
        ++p;
    }
    return p != start;
}

// One line of the mapping snapshot: "start-end perms offset dev inode   path".
struct MapLine {
    uintptr_t start = 0;
    uintptr_t end = 0;
    const char* path = nullptr;
    size_t pathLength = 0;
};

bool ParseMapLine(const char* line, const char* end, MapLine& out)
{
    const char* p = line;
    if (!ParseHex(p, end, out.start) || p >= end || *p != '-')
        return false;
    ++p;
    if (!ParseHex(p, end, out.end))
        return false;
    // Skip four fields: perms, offset, dev, inode.
    for (int field = 0; field < 4; ++field) {
        while (p < end && *p == ' ')
            ++p;
        while (p < end && *p != ' ')
            ++p;
    }
    while (p < end && *p == ' ')
        ++p;
    out.path = p;
    out.pathLength = static_cast<size_t>(end - p);
    return true;
}

template <class Visit>
void ForEachMapLine(Visit visit)
{
    const char* p = g_map;
    const char* end = g_map + g_mapSize;
    while (p < end) {
        const char* lineEnd = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        if (lineEnd == nullptr)
            lineEnd = end;
        MapLine line;
        if (ParseMapLine(p, lineEnd, line) && !visit(line))
            return;
        p = lineEnd + 1;
    }
}

// `value` in the base with at least `width` digits (leading zeros).
void AppendDigits(CrashText& out, uint64_t value, unsigned base, int width)
{
    // The most digits a 64-bit number has in the base (hexadecimal 16, decimal 20); no more
    // leading zeros than that either.
    const int most = base == 16 ? 16 : 20;
    char digits[20];
    int count = 0;
    do {
        digits[count++] = "0123456789ABCDEF"[value % base];
        value /= base;
    } while (value != 0 && count < most);
    for (int i = count; i < width && i < most; ++i)
        out.Append("0", 1);
    while (count > 0)
        out.Append(&digits[--count], 1);
}

}  // namespace

void CrashText::Append(const char* text)
{
    if (text != nullptr)
        Append(text, strlen(text));
}

void CrashText::Append(const char* bytes, size_t count)
{
    if (size_ >= capacity_)
        return;
    const size_t room = capacity_ - size_;
    const size_t n = count < room ? count : room;
    memcpy(buffer_ + size_, bytes, n);
    size_ += n;
}

void CrashText::AppendHex(uint64_t value, int width)
{
    AppendDigits(*this, value, 16, width);
}

void CrashText::AppendDecimal(uint64_t value, int width)
{
    AppendDigits(*this, value, 10, width);
}

bool InstallCrashHandler(CrashReportWriter writer)
{
    // backtrace() loads the unwinder on its first call; do that now rather than in a crash.
    void* warmUp[4];
    backtrace(warmUp, 4);
    RefreshCrashTimeZone();

    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = kAltStackSize;
    sigaltstack(&stack, nullptr);

    g_writer.store(writer);
    if (g_installed.exchange(true))
        return true;
    bool ok = true;
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction action {};
        action.sa_sigaction = &Handler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (sigaction(kSignals[i], &action, &g_previous[i]) != 0)
            ok = false;
    }
    return ok;
}

bool EnsureThreadCrashStack()
{
    static thread_local ThreadAltStack stack;
    return stack.Install();
}

void UninstallCrashHandler()
{
    if (!g_installed.exchange(false))
        return;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    g_writer.store(nullptr);
}

uint32_t ExceptionCodeOfSignal(int signal, int signalCode)
{
    switch (signal) {
        case SIGSEGV:
            return 0xC0000005;
        case SIGBUS:
            return signalCode == BUS_ADRALN ? 0x80000002 : 0xC0000006;
        case SIGILL:
            return signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
        case SIGFPE:
            switch (signalCode) {
                case FPE_INTDIV:
                    return 0xC0000094;
                case FPE_INTOVF:
                    return 0xC0000095;
                case FPE_FLTDIV:
                    return 0xC000008E;
                case FPE_FLTOVF:
                    return 0xC0000091;
                case FPE_FLTUND:
                    return 0xC0000093;
                case FPE_FLTRES:
                    return 0xC000008F;
                case FPE_FLTSUB:
                    return 0xC000008C;
                default:
                    return 0xC0000090;
            }
        case SIGABRT:
            return 0x40000015;
        default:
            return 0;
    }
}

const char* SignalDescription(int signal)
{
    const char* text = sigdescr_np(signal);
    return text != nullptr ? text : "Unknown signal";
}

uintptr_t ContextProgramCounter(const void* context)
{
    if (context == nullptr)
        return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

void AppendCrashRegisters(const void* context, CrashText& out)
{
    if (context == nullptr)
        return;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    const greg_t* r = uc->uc_mcontext.gregs;
    struct Named {
        const char* name;
        int index;
    };
    const Named general[] = {{"RAX:", REG_RAX}, {"RBX:", REG_RBX}, {"RCX:", REG_RCX}, {"RDX:", REG_RDX},
                             {"RSI:", REG_RSI}, {"RDI:", REG_RDI}, {"R8:", REG_R8},   {"R9:", REG_R9},
                             {"R10:", REG_R10}, {"R11:", REG_R11}, {"R12:", REG_R12}, {"R13:", REG_R13},
                             {"R14:", REG_R14}, {"R15:", REG_R15}};
    for (const Named& reg : general) {
        out.Append(reg.name);
        out.AppendHex(static_cast<uint64_t>(r[reg.index]), 16);
        out.Append("\r\n");
    }
    // REG_CSGSFS packs cs, gs, fs and (on current kernels) ss, 16 bits each.
    const uint64_t segments = static_cast<uint64_t>(r[REG_CSGSFS]);
    out.Append("CS:RIP:");
    out.AppendHex(segments & 0xFFFF, 4);
    out.Append(":");
    out.AppendHex(static_cast<uint64_t>(r[REG_RIP]), 16);
    out.Append("\r\nSS:RSP:");
    out.AppendHex((segments >> 48) & 0xFFFF, 4);
    out.Append(":");
    out.AppendHex(static_cast<uint64_t>(r[REG_RSP]), 16);
    out.Append("  RBP:");
    out.AppendHex(static_cast<uint64_t>(r[REG_RBP]), 16);
    out.Append("\r\nFS:");
    out.AppendHex((segments >> 32) & 0xFFFF, 4);
    out.Append("  GS:");
    out.AppendHex((segments >> 16) & 0xFFFF, 4);
    out.Append("\r\nFlags:");
    out.AppendHex(static_cast<uint64_t>(r[REG_EFL]) & 0xFFFFFFFFu, 8);
    out.Append("\r\n");
#elif defined(__aarch64__)
    const auto& m = uc->uc_mcontext;
    for (int i = 0; i <= 28; ++i) {
        out.Append("X");
        out.AppendDecimal(static_cast<uint64_t>(i), 1);
        out.Append(":");
        out.AppendHex(m.regs[i], 16);
        out.Append("\r\n");
    }
    out.Append("PC:");
    out.AppendHex(m.pc, 16);
    out.Append("\r\nSP:");
    out.AppendHex(m.sp, 16);
    out.Append("  FP:");
    out.AppendHex(m.regs[29], 16);
    out.Append("  LR:");
    out.AppendHex(m.regs[30], 16);
    out.Append("\r\nPSTATE:");
    out.AppendHex(m.pstate & 0xFFFFFFFFu, 8);
    out.Append("\r\n");
#else
    (void)uc;
    (void)out;
#endif
}

bool LoadModuleMap()
{
    g_mapSize = 0;
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    while (g_mapSize < kMapCapacity) {
        const ssize_t n = read(fd, g_map + g_mapSize, kMapCapacity - g_mapSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        g_mapSize += static_cast<size_t>(n);
    }
    close(fd);
    // A line cut at the end of the buffer would give a wrong range: drop it.
    if (g_mapSize == kMapCapacity) {
        while (g_mapSize > 0 && g_map[g_mapSize - 1] != '\n')
            --g_mapSize;
    }
    return g_mapSize > 0;
}

LogicalAddress FindLogicalAddress(uintptr_t address)
{
    LogicalAddress result;
    MapLine hit;
    ForEachMapLine([&](const MapLine& line) {
        if (address >= line.start && address < line.end) {
            hit = line;
            return false;
        }
        return true;
    });
    if (hit.path == nullptr || hit.pathLength == 0 || hit.path[0] != '/')
        return result;
    // The module starts at the lowest mapping of the same file; count its mappings up to the hit.
    uintptr_t base = hit.start;
    unsigned section = 0;
    ForEachMapLine([&](const MapLine& line) {
        if (line.pathLength != hit.pathLength || memcmp(line.path, hit.path, hit.pathLength) != 0)
            return true;
        if (line.start < base)
            base = line.start;
        if (line.start <= hit.start)
            ++section;
        return true;
    });
    const size_t length =
        hit.pathLength < sizeof(g_modulePath) - 1 ? hit.pathLength : sizeof(g_modulePath) - 1;
    memcpy(g_modulePath, hit.path, length);
    g_modulePath[length] = '\0';
    result.section = section;
    result.offset = address - base;
    result.modulePath = g_modulePath;
    return result;
}

const char* ModuleFileName(const char* modulePath)
{
    const char* slash = strrchr(modulePath, '/');
    return slash != nullptr ? slash + 1 : modulePath;
}

int CaptureCallStack(const void* context, uintptr_t* counters, int capacity)
{
    constexpr int kMaxFrames = 128;
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    const uintptr_t pc = ContextProgramCounter(context);
    int first = 0;
    for (int i = 0; i < count; ++i) {
        if (reinterpret_cast<uintptr_t>(frames[i]) == pc) {
            first = i;
            break;
        }
    }
    int written = 0;
    for (int i = first; i < count && written < capacity; ++i)
        counters[written++] = reinterpret_cast<uintptr_t>(frames[i]);
    return written;
}

void RefreshCrashTimeZone()
{
    const time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) != nullptr)
        g_utcOffsetSeconds.store(local.tm_gmtoff);
}

CrashTime CrashLocalTime()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t seconds = static_cast<int64_t>(ts.tv_sec) + g_utcOffsetSeconds.load();
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    CrashTime t{};
    CivilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest % 3600 / 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

}  // namespace platform
