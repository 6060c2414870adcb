#pragma once
// COptionBrowserPage: the browser switches (pop-up blocking, reopening the web pages at the next
// start, one tab for the new windows of a post view).

#include "mainwnd/option_page.h"

class CLocalProperties;
class QCheckBox;
class QLabel;

constexpr unsigned IDD_OPTION_BROWSER = 716;
constexpr int IDC_BROWSER_HEADER = 1201;
constexpr int IDC_BROWSER_BLOCKPOPUP = 1202;
constexpr int IDC_BROWSER_PAGESAVE = 1204;
constexpr int IDC_BROWSER_SINGLETAB = 1205;

class COptionBrowserPage : public COptionPage {
public:
    COptionBrowserPage(CLocalProperties& settings, QWidget* parent);
    ~COptionBrowserPage() override;

    bool Apply() override;

    QCheckBox* BlockPopupBox() const { return m_pBlockPopup; }
    QCheckBox* PageSaveBox() const { return m_pPageSave; }
    QCheckBox* SingleTabBox() const { return m_pSingleTab; }
    QLabel* Header() const { return m_pHeader; }

protected:
    // Reads its values here: its Load is the base's.
    bool OnInitDialog() override;
    void Layout() override;

private:
    CLocalProperties& m_settings;
    QLabel* m_pHeader;
    QCheckBox* m_pBlockPopup;
    QCheckBox* m_pPageSave;
    QCheckBox* m_pSingleTab;
};
