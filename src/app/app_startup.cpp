/*
 * Drives start-up and exit as numbered steps, in the order of their enum values, through
 * interfaces that do the actual work. Start-up can stop part-way; exit runs through to its last
 * step.
 */
#include "app/app_startup.h"

const char* StartupStepName(StartupStep step)
{
    switch (step) {
        case StartupStep::XmlProbe:
            return "xml probe";
        case StartupStep::Language:
            return "language";
        case StartupStep::Sockets:
            return "sockets";
        case StartupStep::BrowserFeatures:
            return "browser features";
        case StartupStep::ControlContainer:
            return "control container";
        case StartupStep::ProfileRoot:
            return "profile root";
        case StartupStep::SingleInstance:
            return "single instance";
        case StartupStep::UrlSchemes:
            return "url schemes";
        case StartupStep::Settings:
            return "settings";
        case StartupStep::SkinAndStrings:
            return "skin and strings";
        case StartupStep::SharedManagers:
            return "shared managers";
        case StartupStep::ExceptionReport:
            return "exception report";
        case StartupStep::Styles:
            return "styles";
        case StartupStep::MainWindow:
            return "main window";
    }
    // Reached only by a value outside the listed steps.
    return "?";
}

bool RunStartup(IStartupSteps& steps)
{
    // The counter is cast to the step, so the enum values must run from 1 to the count without
    // gaps, and renumbering them changes the order of start-up.
    for (int i = 1; i <= kStartupStepCount; ++i) {
        const StepOutcome outcome = steps.RunStartupStep(static_cast<StartupStep>(i));
        // The message comes before the test below, so a step that ends start-up still gets its
        // reason shown. Cancellation is asked for afterwards, which also catches one made while
        // the message was up. Steps already run are not undone here.
        if (!outcome.message.isEmpty())
            steps.ShowStartupMessage(outcome.message);
        if (!outcome.proceed || steps.StartupCancelled())
            return false;
    }
    return true;
}

void RunExit(IExitSteps& steps)
{
    for (int i = 1; i <= kExitStepCount; ++i)
        steps.RunExitStep(static_cast<ExitStep>(i));
}
