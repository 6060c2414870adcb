// The program as it is composed: the real VEXO (its own start-up and main window, no fakes) runs in
// a child of this test executable and, once its window made its first layout, reports for every
// link and hook between its parts whether it is set. A part built and tested on its own but never
// connected in the program shows here as a link that is not set.
#include "app/app_links.h"
#include "app/app_main.h"
#include "app/app_post_views.h"
#include "app/app_wiring.h"
#include "app/vexo_app.h"
#include "core/local_properties.h"
#include "core/registry_access.h"
#include "engine_ports.h"
#include "links/opml_sock.h"
#include "links/sync_manager.h"
#include "mainwnd/focus_manager.h"
#include "mainwnd/notify_window.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "p2p/gnu_doc.h"
#include "platform/browser_view.h"
#include "running_main_window.h"
#include "search/dlg_search20.h"
#include "search/popup_combo.h"
#include "search/search_commands.h"
#include "store/post_store.h"
#include "store/post_store_folder.h"
#include "subscriptions/repository.h"
#include "subscriptions/repository_pane.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/child_process.h"
#include "support/private_home.h"
#include "support/wait_until.h"
#include "views/current_list.h"
#include "views/dlg_browser_host.h"
#include "views/enclosure_manager.h"
#include "views/vexo_external.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <map>

namespace {

// The links of the running program by name: true when set as the program needs it.
std::map<QString, bool> ProgramLinks(CVEXOApp& app, CVEXODlg& main)
{
    // The managers are read in place from the running application. postStore, gnuDoc, settings and
    // searchResults are dereferenced further down without a check, so those slots must be filled
    // before this function is called.
    VexoManagerTable& managers = app.Managers();
    std::map<QString, bool> links;
    links[QStringLiteral("slot 0 settings")] = static_cast<bool>(managers.settings);
    links[QStringLiteral("slot 1 engine")] = static_cast<bool>(managers.gnuDoc);
    links[QStringLiteral("slot 2 post store")] = static_cast<bool>(managers.postStore);
    links[QStringLiteral("slot 3 posts on show")] = static_cast<bool>(managers.currentList);
    links[QStringLiteral("slot 4 search results")] = static_cast<bool>(managers.searchResults);
    links[QStringLiteral("slot 5 search manager")] = static_cast<bool>(managers.searchManager);
    links[QStringLiteral("slot 6 OPML socket")] = static_cast<bool>(managers.opmlSock);
    links[QStringLiteral("slot 7 new-post pop-up")] = static_cast<bool>(managers.notify);

    // When the store has no links object, only "post store links" is reported, as 0. The names
    // inside the block are then absent from the map, and the test reads an absent name as not set.
    IPostStoreLinks* store = managers.postStore->Links();
    links[QStringLiteral("post store links")] = store != nullptr;
    if (store != nullptr) {
        links[QStringLiteral("post store: pane")] = store->Pane() != nullptr;
        links[QStringLiteral("post store: posts on show")] = store->CurrentList() != nullptr;
        links[QStringLiteral("post store: search results")] = store->SearchResults() != nullptr;
        links[QStringLiteral("post store: search manager")] = store->SearchManager() != nullptr;
        links[QStringLiteral("post store: new posts")] = store->NewPostNotifier() != nullptr;
        links[QStringLiteral("post store: attention log")] = store->AttentionLog() != nullptr;
        links[QStringLiteral("post store: enclosure downloads")] = store->EnclosureDownloads() != nullptr;
        // Being non-null is not enough here: the store must pass on the answers of the very engine
        // held in slot 1, so the addresses are compared.
        links[QStringLiteral("post store: peer answers")] = store->PeerAnswers() == &managers.gnuDoc->Core();
    }
    // With a null store this is false, as the address of the window's object is never null.
    links[QStringLiteral("window: post store links")] = &main.Links().postStoreLinks == store;
    // The options dialog's data folder move closes and reopens the program's post database.
    links[QStringLiteral("window: post store folder")] =
        &main.Links().postStoreFolder == &app.Links().PostStoreFolder() &&
        dynamic_cast<CPostStoreFolder*>(&main.Links().postStoreFolder) != nullptr;

    CGnuDoc& engine = *managers.gnuDoc;
    links[QStringLiteral("engine: post store")] = &engine.Core().PostStore() == managers.postStore.Get();
    links[QStringLiteral("engine: main window")] = engine.MainWindow() == main.handle();
    // The expected host is the WebHost value the child writes before the program starts; the two
    // have to be changed together.
    links[QStringLiteral("engine: service host")] = engine.ServiceHost() == QStringLiteral("127.0.0.1");
    // The child runs nine hours east of UTC: the stored times of results are shown in local time.
    links[QStringLiteral("search results: local time")] =
        managers.searchResults->TimeZoneSpan().days() == managers.settings->GetTimeZoneSpan().days() &&
        managers.searchResults->TimeZoneSpan().days() != 0;

    links[QStringLiteral("enclosure manager host")] = CEnclosureManager::GetInstance() != nullptr;
    links[QStringLiteral("pages' scripting object")] = CVexoExternal::Instance() != nullptr;
    // The program-wide accessors answer the objects the application object owns.
    links[QStringLiteral("synchronisation manager")] = CSyncManager::GetInstance() == &app.Sync();
    links[QStringLiteral("application object")] = CVEXOApp::Instance() == &app;
    links[QStringLiteral("focus manager")] = CFocusManager::GetInstance() == &main.FocusManager();
    links[QStringLiteral("browser host")] =
        GetBrowserHost() != nullptr && GetBrowserHost()->GetMainWindow() == main.handle();
    links[QStringLiteral("sync service address")] = !app.Sync().GetServiceUrl().isEmpty();
    links[QStringLiteral("attention log holder")] = app.AttentionLog() != nullptr;
    links[QStringLiteral("window: new-post pop-up")] = &main.Links().notifier == managers.notify.Get();
    // The window knows only an interface, so the cast tells whether the program's own class stands
    // behind it.
    links[QStringLiteral("window: search results")] =
        dynamic_cast<CSearchCommands*>(&main.Links().searchResults) != nullptr;
    links[QStringLiteral("window: account services")] =
        dynamic_cast<CAppAccountServices*>(&main.Links().accountServices) != nullptr;
    // The window's services are an interface the program's window implements: none can be unset.
    links[QStringLiteral("window: network settings")] =
        dynamic_cast<CGnuDocNetworkSettings*>(&main.Links().optionNetwork) != nullptr;

    // paneSlot stays in scope to the end of the function, and the raw pointer slot and the
    // references taken through it below rely on that.
    CRefPtr<IMainSubscriptionPane> paneSlot;
    main.GetSubscriptionPane(paneSlot);
    auto* slot = paneSlot ? dynamic_cast<CRepositoryPaneSlot*>(paneSlot.Get()) : nullptr;
    if (slot != nullptr && slot->Pane() != nullptr) {
        const RepositoryLinks& records = slot->Repository()->Links();
        const PaneLinks& pane = slot->Pane()->Links();
        links[QStringLiteral("pane: new-post pop-up")] = &records.notifier == managers.notify.Get();
        links[QStringLiteral("pane: attention log")] = &records.attention == &app.Links().Attention();
        links[QStringLiteral("pane: search")] = dynamic_cast<CSearchCommands*>(&records.search) != nullptr;
        links[QStringLiteral("pane: posts on show")] = &records.postList == managers.currentList.Get();
        links[QStringLiteral("pane: read marks")] = &pane.readMarks == &app.Links().ReadMarks();
        links[QStringLiteral("pane: views")] = dynamic_cast<CAppPostViews*>(&pane.views) != nullptr;
        // The pane reaches the main window through its slot, so the address expected here is the
        // slot's and not that of the main dialog.
        links[QStringLiteral("pane: main window")] = &pane.mainWindow == slot;
        links[QStringLiteral("pane: channel dialog")] = static_cast<bool>(pane.channelDialog);
        // The right pane is followed from its widget to the window object and on to the handle
        // that the subscription pane informs. A missing right pane or window object gives 0
        // instead of a crash.
        CRefPtr<IMainRightPane> right = main.GetRightPane();
        platform::WindowBase* rightWindow =
            right ? platform::WindowBase::FromWidget(right->PaneWindow()) : nullptr;
        links[QStringLiteral("pane: right pane told of shown posts")] =
            rightWindow != nullptr && pane.informWindow == rightWindow->handle();
    } else {
        // This name is not in the test's list. Without a pane the test therefore fails twice: on
        // the nine missing "pane: ..." names and on the count, which comes to 46 instead of 45.
        links[QStringLiteral("subscription pane")] = false;
    }

    // Search pane, keyword box and pop-up are followed one after another. If one is missing popup
    // is null and the link is reported as 0, so the name is in the report either way.
    CRefPtr<IMainSearchPane> searchSlot;
    main.GetSearchPane(searchSlot);
    auto* search = searchSlot ? dynamic_cast<CDlg_Search20*>(searchSlot->PaneWindow()) : nullptr;
    CPopupBrowserDlg* popup = search && search->KeywordBox() ? search->KeywordBox()->Popup() : nullptr;
    links[QStringLiteral("searched words in the private temp folder")] =
        popup != nullptr && popup->PageFile().startsWith(managers.settings->GetTempFolder());
    return links;
}

// args: the file the links are written to.
VEXO_TEST_CHILD(vexo_composition_links)
{
    platform::PrepareBrowserEngine();
    // A configured web host, so the engine is seen to take it.
    RegWriteString(QString(), QStringLiteral("WebHost"), QStringLiteral("127.0.0.1"), true, true);
    // Like the web host, this has to be written before RunVexoProgram, so that the start-up finds
    // it.
    RegWriteString(QString(), QStringLiteral("SyncHost"), QStringLiteral("127.0.0.1"), true, true);
    const QString out = args.value(0);
    // The timer and the path live on this stack frame and the slot captures them by reference.
    // That holds because the frame lasts until RunVexoProgram returns.
    QTimer probe;
    probe.setInterval(50);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        CVEXODlg* main = apptest::RunningMainWindow();
        // No window yet, or one not laid out yet, only means waiting for the next tick 50 ms
        // later.
        if (main == nullptr || !main->IsLayoutDone())
            return;
        // The program runs on until the parent ends it, so without this stop the report would be
        // written again at each tick.
        probe.stop();
        QFile file(out);
        if (file.open(QIODevice::WriteOnly)) {
            for (const auto& [name, set] : ProgramLinks(*CVEXOApp::Instance(), *main))
                file.write((name + u'=' + QString::number(int(set)) + u'\n').toUtf8());
        }
        // The report is closed before the marker file is made, because the parent waits for the
        // marker alone and must not read a half-written report. The marker is made even when the
        // report could not be opened; the parent then fails at once instead of after its full
        // wait.
        file.close();
        QFile done(out + QStringLiteral(".done"));
        done.open(QIODevice::WriteOnly);
    });
    probe.start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

class CompositionTest : public apptest::ProgramHomeTest {};

TEST_F(CompositionTest, EveryLinkOfTheRunningProgramIsSet)
{
    // The child gets its language and time zone through this process's environment, so the old
    // values are kept for putting back. qgetenv gives a null array for an unset variable, which
    // isNull() below tells from an empty one.
    const QByteArray lang = qgetenv("LANG");
    const QByteArray all = qgetenv("LC_ALL");
    const QByteArray zone = qgetenv("TZ");
    // LC_ALL would win over LANG, and a desktop without a language of the program's table shows a
    // notice at start-up that the child would wait on.
    qputenv("LANG", "ko_KR.UTF-8");
    qunsetenv("LC_ALL");
    // In a zone at UTC the span would be zero, and the "search results: local time" link, which
    // wants a non-zero span, would be 0.
    qputenv("TZ", "Asia/Seoul");
    const QString out = QDir(home().root()).filePath(QStringLiteral("links.txt"));
    std::unique_ptr<QProcess> child = vexo::test::StartChild(QStringLiteral("vexo_composition_links"), {out});
    // The wait also ends when the child dies early, so written is false only after 120 seconds
    // with neither marker nor exit. An early death shows further down, as a report that cannot be
    // opened or lacks names.
    const bool written = vexo::test::WaitUntil(
        [&] {
            return child->state() != QProcess::Running || QFileInfo::exists(out + QStringLiteral(".done"));
        },
        120000);
    // The environment is put back and the child ended before the first ASSERT, since a failing
    // ASSERT leaves the test at once and would skip both.
    qputenv("LANG", lang);
    if (!all.isNull())
        qputenv("LC_ALL", all);
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    const QByteArray errors = child->readAllStandardError();
    // The program does not end by itself after the report. SIGTERM must bring it to an orderly end
    // with code 0; these are EXPECTs, so the links are still compared when it does not.
    if (child->state() == QProcess::Running) {
        ::kill(static_cast<pid_t>(child->processId()), SIGTERM);
        EXPECT_TRUE(child->waitForFinished(30000));
        EXPECT_EQ(child->exitCode(), 0);
    }
    ASSERT_TRUE(written) << errors.toStdString();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << errors.toStdString();
    // A line such as "slot 1 engine=1" is split at its first '=' into the name "slot 1 engine" and
    // the value "1". Link names must therefore hold no '='.
    std::map<QString, QString> found;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        found[line.section(u'=', 0, 0)] = line.section(u'=', 1);
    // These names must match the ones in ProgramLinks letter for letter; a link added there needs
    // its line here too.
    const char* const expected[] = {
        "slot 0 settings",
        "slot 1 engine",
        "slot 2 post store",
        "slot 3 posts on show",
        "slot 4 search results",
        "slot 5 search manager",
        "slot 6 OPML socket",
        "slot 7 new-post pop-up",
        "post store links",
        "post store: pane",
        "post store: posts on show",
        "post store: search results",
        "post store: search manager",
        "post store: new posts",
        "post store: attention log",
        "post store: enclosure downloads",
        "post store: peer answers",
        "window: post store links",
        "window: post store folder",
        "engine: post store",
        "engine: main window",
        "engine: service host",
        "search results: local time",
        "enclosure manager host",
        "pages' scripting object",
        "synchronisation manager",
        "application object",
        "focus manager",
        "browser host",
        "sync service address",
        "attention log holder",
        "window: new-post pop-up",
        "window: search results",
        "window: account services",
        "window: network settings",
        "pane: new-post pop-up",
        "pane: attention log",
        "pane: search",
        "pane: posts on show",
        "pane: read marks",
        "pane: views",
        "pane: main window",
        "pane: channel dialog",
        "pane: right pane told of shown posts",
        "searched words in the private temp folder",
    };
    // Looking up a name the child did not report inserts it with an empty value, which differs
    // from "1", so the failure message names the missing link.
    for (const char* name : expected)
        EXPECT_EQ(found[QString::fromLatin1(name)], QStringLiteral("1")) << name;
    // The loop has put every expected name into the map, so a difference here means the child
    // reported a name that the list lacks.
    EXPECT_EQ(found.size(), std::size(expected));
}

}  // namespace
