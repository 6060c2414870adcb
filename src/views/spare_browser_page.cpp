/*
 * Makes a browser page ahead of need, so that Take can hand one out already created and loaded.
 * Advance does one step per timer turn, from Idle through Made, Shown and Loading to Ready, and
 * sets the timer again itself. Each step except the loading wait needs a quiet moment, judged from
 * the window, the mouse and the last input. Take starts the round again for the next page, while
 * Stop is final.
 */
#include "views/spare_browser_page.h"

#include "platform/clock.h"
#include "platform/first_paint.h"
#include "platform/paths.h"
#include "views/dlg_browser.h"
#include "views/text_file_writer.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <utility>

// Notes the tick of the user's last input anywhere in the program.
class CSpareBrowserPage::InputWatch : public QObject {
public:
    // Starts from now, so creating the watch counts as input and the quiet time has to pass first.
    InputWatch() : m_last(platform::GetTickCount())
    {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installEventFilter(this);
    }
    ~InputWatch() override
    {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(this);
    }
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32.
    uint32_t SinceLastMs() const { return platform::GetTickCount() - m_last; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::TouchBegin:
                m_last = platform::GetTickCount();
                break;
            default:
                break;
        }
        // Events are only observed; returning true would keep them from their receivers.
        return false;
    }

private:
    uint32_t m_last;
};

CSpareBrowserPage::CSpareBrowserPage(QWidget* panel, std::function<QRect()> pageArea,
                                     std::function<bool()> mayMake)
    : m_panel(panel),
      m_pageArea(std::move(pageArea)),
      m_mayMake(std::move(mayMake)),
      m_timer(new QTimer(this)),
      m_input(std::make_unique<InputWatch>())
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { Advance(); });
}

CSpareBrowserPage::~CSpareBrowserPage()
{
    Stop();
}

void CSpareBrowserPage::Start()
{
    if (m_step != Step::Idle || m_timer->isActive() || m_panel == nullptr)
        return;
    platform::RunAfterFirstPaint(m_panel, this, [this] { Schedule(m_timing.firstDelayMs); });
}

// After Stop nothing is scheduled again. Starting a running timer restarts it, so at most one step
// is pending.
void CSpareBrowserPage::Schedule(int delayMs)
{
    if (m_step != Step::Stopped)
        m_timer->start(std::max(delayMs, 0));
}

bool CSpareBrowserPage::IsQuiet() const
{
    const QWidget* window = m_panel->window();
    return window->isVisible() && !window->isMinimized() && QGuiApplication::mouseButtons() == Qt::NoButton &&
           QApplication::activePopupWidget() == nullptr && QApplication::activeModalWidget() == nullptr &&
           m_input->SinceLastMs() >= static_cast<uint32_t>(m_timing.quietMs) && m_mayMake();
}

void CSpareBrowserPage::Advance()
{
    // Making the view may run a nested event loop: a step is never begun inside another.
    if (m_step == Step::Stopped || m_step == Step::Ready || m_advancing)
        return;
    const QScopedValueRollback<bool> advancing(m_advancing, true);
    // The blank page loads on its own; the other steps each wait for a quiet moment.
    if (m_step != Step::Loading && !IsQuiet()) {
        Schedule(m_timing.retryMs);
        return;
    }
    switch (m_step) {
        case Step::Idle: {
            auto* page = new CDlg_Browser(m_panel, QString());
            // m_page is set only after this succeeds. If Stop runs meanwhile, its Drop finds no
            // page, so the new one has to be deleted here.
            const bool made =
                page->Create(m_panel, QString()) && page->WaitUntilReady() && page->GetBrowser() != nullptr;
            // Without a main window no page can be made: there is nothing to make ahead. The
            // panel may also have stopped its spare while the view was being made.
            if (!made || m_step == Step::Stopped) {
                delete page;
                m_step = Step::Stopped;
                return;
            }
            page->setGeometry(m_pageArea());
            m_page = page;
            m_step = Step::Made;
            break;
        }
        // The area is read again, as the panel may have been resized since the last step.
        case Step::Made:
            // Shown beneath the page in front: the view makes its graphics surface unseen.
            m_page->setGeometry(m_pageArea());
            m_page->show();
            m_page->lower();
            m_step = Step::Shown;
            break;
        case Step::Shown: {
            const QString file = platform::TempFolder() + QLatin1String(kBlankPageFile);
            // An existing file is used as it is. If none can be written, no load is started and
            // the next step just waits out its time limit.
            if (QFileInfo::exists(file) ||
                WriteTextFile(file, QStringLiteral("<html><body></body></html>"), kTextFileUtf8, 1))
                m_page->WarmUp(QUrl::fromLocalFile(file).toString());
            m_loadStart = platform::GetTickCount();
            m_step = Step::Loading;
            break;
        }
        case Step::Loading:
            // Waits until the page is loaded or warmUpMs has passed, so a load that never finishes
            // still leads to Ready. Until then the timer looks again every stepMs.
            if (!m_page->IsWarmedUp() &&
                platform::GetTickCount() - m_loadStart < static_cast<uint32_t>(m_timing.warmUpMs))
                break;
            m_page->hide();
            m_step = Step::Ready;
            return;
        case Step::Ready:
        case Step::Stopped:
            return;
    }
    Schedule(m_timing.stepMs);
}

// Returns null unless a page is ready, so the caller needs another way to get one. The page handed
// out is still hidden, and this object forgets it, so a later Stop leaves it alone.
CDlg_Browser* CSpareBrowserPage::Take()
{
    if (m_step != Step::Ready)
        return nullptr;
    CDlg_Browser* page = std::exchange(m_page, nullptr);
    page->raise();
    m_step = Step::Idle;
    Schedule(m_timing.firstDelayMs);
    return page;
}

void CSpareBrowserPage::Drop()
{
    // The member is cleared before the page is taken apart, so a nested call finds nothing to
    // delete twice.
    CDlg_Browser* page = std::exchange(m_page, nullptr);
    if (page == nullptr)
        return;
    page->hide();
    page->DestroyBrowserControl();
    delete page;
}

void CSpareBrowserPage::Stop()
{
    // Set first, so nothing that runs while the page is destroyed can schedule another step.
    m_step = Step::Stopped;
    m_timer->stop();
    Drop();
}
