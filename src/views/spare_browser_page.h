#pragma once
// CSpareBrowserPage: a browser page the web panel makes ahead of its use. Making a browser view
// (its graphics surface and its first document) keeps the user-interface thread for a while, too
// long to do while the user waits for a tab, such as the integrated search's tab in the middle of
// a large search. So at a quiet moment after the panel has first painted (no input for a while,
// no button held, no menu open) the spare is made, shown once beneath the panel's page in front
// with a blank program page, and hidden again, each step in a turn of the event loop of its own;
// the panel's next page takes it, and another is made at the next quiet moment.
//
// User-interface thread only.

#include <QObject>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

class CDlg_Browser;
class QTimer;
class QWidget;

class CSpareBrowserPage : public QObject {
public:
    struct Timing {
        int firstDelayMs = 3000;  // after the panel's first paint, and after a spare was taken
        int quietMs = 1500;       // no input for this long makes a quiet moment
        int retryMs = 1000;       // the next look when the moment was not quiet
        int stepMs = 100;         // between the steps of making one
        int warmUpMs = 10000;     // the longest wait for the blank page
    };

    // `panel`: the parent of the pages. `pageArea`: where a page lies in the panel. `mayMake`:
    // whether a page may be made now (the panel is not closing and has a page in front that hides
    // the spare while it shows itself).
    CSpareBrowserPage(QWidget* panel, std::function<QRect()> pageArea, std::function<bool()> mayMake);
    ~CSpareBrowserPage() override;
    CSpareBrowserPage(const CSpareBrowserPage&) = delete;
    CSpareBrowserPage& operator=(const CSpareBrowserPage&) = delete;

    // Makes the first spare at the first quiet moment after the panel has first painted.
    void Start();
    // The spare, now the caller's, hidden, with no key and no owner; null while none is ready.
    // Another is made at a later quiet moment.
    CDlg_Browser* Take();
    // Drops the spare and makes no more (the panel is closing).
    void Stop();

    bool IsReady() const { return m_step == Step::Ready; }
    // For tests: the timing of the next steps.
    void SetTiming(const Timing& timing) { m_timing = timing; }

    // The blank program page the spare shows while it is made, in the private temp folder.
    static constexpr char kBlankPageFile[] = "~vexo_blank.html";

private:
    enum class Step { Idle, Made, Shown, Loading, Ready, Stopped };

    void Schedule(int delayMs);
    void Advance();
    bool IsQuiet() const;
    void Drop();

    QWidget* m_panel;
    std::function<QRect()> m_pageArea;
    std::function<bool()> m_mayMake;
    Timing m_timing;
    Step m_step = Step::Idle;
    bool m_advancing = false;
    CDlg_Browser* m_page = nullptr;
    uint32_t m_loadStart = 0;
    QTimer* m_timer;
    class InputWatch;
    std::unique_ptr<InputWatch> m_input;
};
