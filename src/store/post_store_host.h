#pragma once
// What the post store needs of the program around it: the application's closing and hand-over
// flags, the few settings it reads, and the main window's busy indication, subscription pane and
// error report. The application implements it over its settings object and main window; every
// member may be called from the post store's worker thread, and the window calls wait for the
// user-interface thread (or do nothing while the main window or its pane is missing).

#include "platform/file_ops.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <optional>

class IPostStoreHost {
public:
    virtual ~IPostStoreHost() = default;

    // The application's closing flag: set once when shutdown begins, never cleared.
    virtual bool IsClosing() const = 0;
    // True when this process handed its command line to a running copy (it owns no worker).
    virtual bool IsHandedOver() const = 0;

    // The post data folder (the user data folder + "postdata/"), with a final '/'.
    virtual QString PostDataFolder() const = 0;
    // The user data folder, with a final '/': the subscription backups lie there.
    virtual QString UserDataFolder() const = 0;
    // The number of subscription backups kept ("BackupCnt").
    virtual int BackupCount() const = 0;

    // True while the main window and its subscription pane exist.
    virtual bool HasSubscriptionPane() const = 0;
    // Shows the main window's busy indication with the text, or hides it (show false).
    virtual void ShowBusy(bool show, const QString& text) = 0;
    // Enables or disables the subscription pane's window.
    virtual void EnableSubscriptionPane(bool enable) = 0;
    // Shows the user an error of the post store: that it cannot work (its database could not be
    // opened, brought up to date or maintained; requests are refused from then on), or that the
    // older XML store could not be converted (the store works all the same).
    virtual void ReportStoreError(const QString& text) = 0;
    // The database file is damaged (the text says which and how): asks the user whether to set
    // it aside and start a new database, and waits for the answer, or until `stopping` is raised
    // (the store is being stopped: no then). True for yes.
    virtual bool AskToSetAsideDamagedDatabase(const QString& text, const std::atomic<bool>& stopping) = 0;

    // The bytes free on the disk that holds the folder (the post store's work that needs room,
    // a compaction, waits until it is there); nothing when it cannot be told. The disk's own count.
    virtual std::optional<uint64_t> FreeDiskBytes(const QString& folder) const
    {
        return platform::DiskAvailableBytes(folder);
    }
};
