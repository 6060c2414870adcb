#pragma once
// Plays the user at the message boxes of a program that runs in a child of the test executable.
// Each box's text (as drawn, without spaces and line breaks) goes on a line of the report file as
// the box opens. A question (two buttons) gets the answer the test chose: its first or second
// button, its second once the subscription pane has asked for fetches (the start's refresh), or
// none (it stays open); every other box is answered with its first button, except a box whose
// text begins with the start the test gave, which stays open whatever its buttons. The test
// asks for a refresh of every channel, as the user does with the menu's command, by writing a
// number into "<report>.refresh": each number higher than the last one makes one refresh. It also
// tells how many fetches the program has on their way: the test writes a question number into
// "<report>.fetching-asked", each higher than the last, and the driver writes "<number> <count>"
// into "<report>.fetching", the count being the fetch threads still running. The test has the user
// delete a channel by writing its guid into "<report>.delete": the driver clicks the channel's row
// in the subscription tree and presses Delete, and answers the question as it answers questions.

#include "controls/vexo_message_box.h"
#include "feed/feed_job.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "running_main_window.h"
#include "stored_posts.h"
#include "subscriptions/repository.h"
#include "subscriptions/repository_adapters.h"
#include "subscriptions/repository_pane.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>

namespace apptest {

// The message boxes on show that no look has given before; each is given once.
inline QList<CVexoMessageBox*> NewlyOpenedBoxes()
{
    QList<CVexoMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = dynamic_cast<CVexoMessageBox*>(widget);
        if (box == nullptr || !box->isVisible() || box->property("seen").toBool())
            continue;
        box->setProperty("seen", true);
        boxes << box;
    }
    return boxes;
}

class BoxDriver {
public:
    enum class Question { First, Second, SecondOnceFetchesAsked, Open };

    BoxDriver(QString report, Question answer, QString leaveOpen = QString())
        : report_(std::move(report)), answer_(answer), leaveOpen_(std::move(leaveOpen))
    {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start();
    }

    // The lines of a report.
    static QStringList Boxes(const QString& report)
    {
        return ReadText(report).split(u'\n', Qt::SkipEmptyParts);
    }
    // Asks the driver of a report for its next refresh.
    static bool RequestRefresh(const QString& report, int number)
    {
        QFile file(report + QStringLiteral(".refresh"));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(QByteArray::number(number)) > 0;
    }

    // Asks the driver of a report to delete the channel with the guid.
    static bool RequestDelete(const QString& report, const QString& guid)
    {
        QFile file(report + QStringLiteral(".delete"));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(guid.toUtf8()) > 0;
    }

    // Asks the driver of a report how many fetches are on their way; `question` is higher than
    // the number of the last question.
    static bool AskFetchesInFlight(const QString& report, int question)
    {
        QFile file(report + QStringLiteral(".fetching-asked"));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(QByteArray::number(question)) > 0;
    }
    // The driver's answer to the question, -1 while it has not answered that one.
    static int FetchesInFlight(const QString& report, int question)
    {
        const QStringList answer = ReadText(report + QStringLiteral(".fetching")).split(u' ');
        bool read = false;
        const int count = answer.size() == 2 && answer[0].toInt() == question ? answer[1].toInt(&read) : -1;
        return read ? count : -1;
    }

private:
    // A fetch thread counts from the moment its job starts it on this thread until its transfer
    // has ended, so a request it made has reached the server once the count is back at 0. The
    // answer is written whole, so the test never reads half of it.
    void AnswerFetchesInFlight()
    {
        const int asked = ReadText(report_ + QStringLiteral(".fetching-asked")).toInt();
        if (asked <= answered_)
            return;
        answered_ = asked;
        QSaveFile file(report_ + QStringLiteral(".fetching"));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::number(asked) + ' ' + QByteArray::number(CFeedJob::LiveThreadCount()));
        file.commit();
    }

    // The subscription pane's feed queue holds fetches (waiting or running).
    static bool FetchesAsked()
    {
        CVEXODlg* main = RunningMainWindow();
        CRefPtr<IMainSubscriptionPane> pane;
        if (main != nullptr)
            main->GetSubscriptionPane(pane);
        CDlg_Repository* records = pane ? pane->Repository() : nullptr;
        auto* queue =
            records != nullptr ? dynamic_cast<FeedControlQueue*>(&records->Links().feedQueue) : nullptr;
        return queue != nullptr && queue->Control().IsBusy();
    }

    static QString TextOf(const CVexoMessageBox& box)
    {
        QString text;
        for (const CVexoMessageBox::Glyph& glyph : box.LayoutCharacters()) {
            if (!glyph.text.trimmed().isEmpty())
                text += glyph.text;
        }
        return text;
    }

    void Tick()
    {
        for (CVexoMessageBox* box : NewlyOpenedBoxes()) {
            const QString text = TextOf(*box);
            QFile file(report_);
            if (file.open(QIODevice::Append))
                file.write(text.toUtf8() + '\n');
            if (!leaveOpen_.isEmpty() && text.startsWith(leaveOpen_))
                continue;
            if (box->ButtonCount() != 2)
                box->OnButton(0);
            else if (answer_ == Question::SecondOnceFetchesAsked)
                waiting_ = box;
            else if (answer_ != Question::Open)
                box->OnButton(answer_ == Question::First ? 0 : 1);
        }
        if (waiting_ && FetchesAsked()) {
            waiting_->OnButton(1);
            waiting_.clear();
        }
        AnswerFetchesInFlight();
        DeleteAsked();
        const int asked = ReadText(report_ + QStringLiteral(".refresh")).toInt();
        CVEXODlg* main = RunningMainWindow();
        if (asked <= refreshed_ || main == nullptr || QApplication::activeModalWidget() != nullptr)
            return;
        refreshed_ = asked;
        // From the main loop, as the menu's command comes: a box it opens runs its own loop, in
        // which this driver goes on answering.
        QTimer::singleShot(0, [] {
            CVEXODlg* window = RunningMainWindow();
            CRefPtr<IMainSubscriptionPane> pane;
            if (window != nullptr)
                window->GetSubscriptionPane(pane);
            if (auto* slot = pane ? dynamic_cast<CRepositoryPaneSlot*>(pane.Get()) : nullptr)
                slot->Pane()->RefreshAll();
        });
    }

    // One step of the user's deletion of the channel the test named, from the main loop as the
    // window system delivers input: the main window active, the channel's row clicked, then the
    // Delete key into the tree that has the focus (its question runs a loop of its own, in which
    // this driver goes on answering).
    void DeleteAsked()
    {
        const QString guid = ReadText(report_ + QStringLiteral(".delete")).trimmed();
        CVEXODlg* main = RunningMainWindow();
        if (guid.isEmpty() || guid == deleted_ || main == nullptr ||
            QApplication::activeModalWidget() != nullptr)
            return;
        CRefPtr<IMainSubscriptionPane> pane;
        main->GetSubscriptionPane(pane);
        auto* slot = pane ? dynamic_cast<CRepositoryPaneSlot*>(pane.Get()) : nullptr;
        CDlg_Repository* records = slot != nullptr ? slot->Repository() : nullptr;
        if (records == nullptr || !records->IsLoaded())
            return;
        RecordList channels;
        records->GetChannelsOfGroup(-1, channels);
        int32_t id = 0;
        for (const RecordPtr& channel : channels) {
            if (channel->guid == guid)
                id = channel->id;
        }
        CRepositoryTree* tree = slot->Pane()->Tree();
        const HTREEITEM item = id != 0 ? tree->FindItemById(id) : HTREEITEM(0);
        if (item == 0)
            return;
        QWidget* window = main->window();
        if (QApplication::activeWindow() != window) {
            window->activateWindow();
            return;
        }
        if (tree->GetSelectedItem() != item || !tree->hasFocus()) {
            slot->Pane()->SelectItemById(id);  // shown, as the user scrolls to it
            const QRect row = tree->GetItemRect(item);
            if (!row.isEmpty()) {
                QTimer::singleShot(0, [window = QPointer<QWidget>(window),
                                       at = tree->viewport()->mapTo(window, row.center())] {
                    if (window != nullptr)
                        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
                });
            }
            return;
        }
        deleted_ = guid;
        QTimer::singleShot(0, &timer_, [this, window = QPointer<QWidget>(window)] {
            // A box that opened meanwhile (the program's own, such as a recovery's report) would
            // take the key: the deletion is typed again once it is answered.
            if (window == nullptr || QApplication::activeModalWidget() != nullptr) {
                deleted_.clear();
                return;
            }
            QTest::keyClick(window->windowHandle(), Qt::Key_Delete);
        });
    }

    QString report_;
    Question answer_;
    QString leaveOpen_;                  // boxes that begin with it stay open
    QPointer<CVexoMessageBox> waiting_;  // the question held until fetches are asked for
    QTimer timer_;
    int refreshed_ = 0;
    int answered_ = 0;
    QString deleted_;  // the guid of the channel whose deletion was typed
};

}  // namespace apptest
