#include "mainwnd/option_page_factory.h"

#include "mainwnd/option_page_browser.h"
#include "mainwnd/option_page_enclosure.h"
#include "mainwnd/option_page_general.h"
#include "mainwnd/option_page_network.h"
#include "mainwnd/option_page_notify.h"
#include "mainwnd/option_page_restore.h"
#include "mainwnd/option_page_start.h"
#include "mainwnd/option_page_style.h"
#include "mainwnd/option_page_sync.h"

COptionPage* CreateOptionPage(const OptionPageRow& row, QWidget* parent, const OptionPageLinks& links)
{
    CLocalProperties* settings = links.settings;
    switch (row.index) {
        case 0:
            return settings != nullptr ? new COptionGeneralPage(*settings, parent) : nullptr;
        case 1:
            return links.network != nullptr ? new COptionP2PPage(*links.network, parent) : nullptr;
        case 2:
            return settings != nullptr ? new COptionStylePage(*settings, parent) : nullptr;
        case 3:
            return settings != nullptr ? new COptionBrowserPage(*settings, parent) : nullptr;
        case 4:
            return settings != nullptr
                       ? new COptionNotifyPage(*settings, links.notifier, ProgramSoundFolder(), parent)
                       : nullptr;
        case 5:
            return settings != nullptr ? new COptionStartPage(*settings, parent) : nullptr;
        case 6:
            return settings != nullptr ? new COptionSyncPage(*settings, parent) : nullptr;
        case 7:
            return settings != nullptr ? new COptionEnclosurePage(*settings, parent) : nullptr;
        case 9:
            return settings != nullptr ? new COptionRestorePage(*settings, parent) : nullptr;
        default:
            return nullptr;
    }
}

COptionDlg::PageFactory OptionPageFactory(const OptionPageLinks& links)
{
    return
        [links](const OptionPageRow& row, QWidget* parent) { return CreateOptionPage(row, parent, links); };
}
