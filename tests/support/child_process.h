#pragma once
// Lets a test run a piece of itself in a child process (crashes, second instances, kills).
// A child is a named function registered with VEXO_TEST_CHILD (names are unique within a test
// executable; a second registration aborts the run); RunChild starts this same test
// executable with "--vexo-child=<name>" and the given arguments, and the test main dispatches.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace vexo::test {

using ChildMain = std::function<int(const QStringList& args)>;

bool RegisterChild(const char* name, ChildMain entry);

// Runs a registered child if argv asks for one; returns true and sets `exitCode` when it did.
bool DispatchChild(int argc, char** argv, int& exitCode);

// Whether a process has ended or is ending: gone, a zombie, or killed and not yet dead.
bool ProcessEnding(qint64 pid);

// Starts the child (not waiting). The environment is the current one (private home included).
std::unique_ptr<QProcess> StartChild(const QString& name, const QStringList& args = {});

struct ChildOutcome {
    bool finished = false;  // ended within the time-out
    bool crashed = false;   // ended by a signal
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Starts the child and waits for it to end (bounded).
ChildOutcome RunChild(const QString& name, const QStringList& args = {}, int timeoutMs = 30000);

}  // namespace vexo::test

#define VEXO_TEST_CHILD_CONCAT2(a, b) a##b
#define VEXO_TEST_CHILD_CONCAT(a, b) VEXO_TEST_CHILD_CONCAT2(a, b)
#define VEXO_TEST_CHILD(name)                                                          \
    static int VEXO_TEST_CHILD_CONCAT(vexoChild_, name)(const QStringList& args);      \
    static const bool VEXO_TEST_CHILD_CONCAT(vexoChildRegistered_, name) =             \
        ::vexo::test::RegisterChild(#name, &VEXO_TEST_CHILD_CONCAT(vexoChild_, name)); \
    static int VEXO_TEST_CHILD_CONCAT(vexoChild_, name)([[maybe_unused]] const QStringList& args)
