#pragma once
// Starting the next program when the update run ends, with an argument list (never a command
// text), in the program folder. Tests put a launcher of their own in its place.

#include <QString>
#include <QStringList>

class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    // False with the system's reason in `errorText` when the program could not be started.
    virtual bool Launch(const QString& program, const QStringList& arguments, const QString& folder,
                        QString& errorText) = 0;
};

// Starts the program as a process of its own that outlives the updater.
class DetachedProgramLauncher : public ProgramLauncher {
public:
    bool Launch(const QString& program, const QStringList& arguments, const QString& folder,
                QString& errorText) override;
};

// True when a process of this user runs the program file `programFile` (that very file, also
// when it has been replaced since the process started). A program of the same name elsewhere, or
// another user's, is not this installation's program.
bool IsProgramFileRunning(const QString& programFile);
