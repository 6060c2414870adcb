#pragma once
// Makes the options dialog's pages by their table row, over the objects the pages show and
// change. A row this build has no page for is not made, so the dialog simply lists it not.

#include "mainwnd/option_dlg.h"

class IOptionFieldDesktop;
class CLocalProperties;
class CWndNotify;
class PostStoreFolderLink;
class IOptionNetworkSettings;
class QWidget;

struct OptionPageLinks {
    // The settings object (every page but the network page).
    CLocalProperties& settings;
    // The peer engine's listen port and transfer limits (the network page).
    IOptionNetworkSettings& network;
    // The new-post pop-up, which the notification page previews.
    CWndNotify& notifier;
    // The post store, which lets go of the post database while the general page moves the data
    // folder.
    PostStoreFolderLink& postStoreFolder;
    // A failed field check's message and the folder picker.
    IOptionFieldDesktop& desktop;
};

// The page of `row` with `parent` as its parent; null when it cannot be made.
COptionPage* CreateOptionPage(const OptionPageRow& row, QWidget* parent, const OptionPageLinks& links);

// The dialog's page factory over `links` (which must outlive the dialog's set-up).
COptionDlg::PageFactory OptionPageFactory(const OptionPageLinks& links);
