#pragma once
// The whole run of the main program once Qt's application object exists: the application
// object's start-up, the message loop, the exit. main() only prepares the browser engine, makes
// the QApplication and calls this.

#include <QStringList>

int RunVexoProgram(const QStringList& arguments);
