/*
 * Turns a row of the options dialog's table into its page, choosing the class by row.index and
 * passing each constructor the linked objects it takes. OptionPageFactory wraps this as a callable
 * for the dialog.
 */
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
    CLocalProperties& settings = links.settings;
    switch (row.index) {
        case 0:
            return new COptionGeneralPage(settings, links.postStoreFolder, links.desktop, parent);
        case 1:
            return new COptionP2PPage(links.network, links.desktop, parent);
        case 2:
            return new COptionStylePage(settings, parent);
        case 3:
            return new COptionBrowserPage(settings, parent);
        case 4:
            return new COptionNotifyPage(settings, &links.notifier, ProgramSoundFolder(), links.desktop,
                                         parent);
        case 5:
            return new COptionStartPage(settings, parent);
        case 6:
            return new COptionSyncPage(settings, parent);
        case 7:
            return new COptionEnclosurePage(settings, links.desktop, parent);
        case 9:
            return new COptionRestorePage(settings, links.desktop, parent);
        // Index 8 and any number outside the cases end here, so callers must handle null.
        default:
            return nullptr;
    }
}

COptionDlg::PageFactory OptionPageFactory(const OptionPageLinks& links)
{
    // The lambda copies the links, but their members are references, so the copy still points at
    // the same objects. Those objects must live as long as the factory may be called; the struct
    // passed in need not.
    return
        [links](const OptionPageRow& row, QWidget* parent) { return CreateOptionPage(row, parent, links); };
}
