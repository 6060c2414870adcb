#pragma once
// COptionGeneralPage: start-up and exit behaviour and the user data folder. Storing a new folder
// moves the user's data there; the settings object refuses a folder that already holds another
// subscription list, and the page then stays modified so the next Apply tries again. The post
// store lets go of the post database while it moves.

#include "controls/skin_button.h"
#include "mainwnd/option_page.h"

class IOptionFieldDesktop;
class CLocalProperties;
class PostStoreFolderLink;
class QCheckBox;
class QLabel;
class QLineEdit;

constexpr unsigned IDD_OPTION_GENERAL = 455;
constexpr int IDC_GENERAL_HEADER = 1137;
constexpr int IDC_GENERAL_RUN_SECTION = 1138;
constexpr int IDC_GENERAL_AUTOSTART = 1103;
constexpr int IDC_GENERAL_MINSTART = 1116;
constexpr int IDC_GENERAL_CLOSEEXIT = 1111;
constexpr int IDC_GENERAL_FEEDATSTART = 1119;
constexpr int IDC_GENERAL_SEARCH_SECTION = 1136;
constexpr int IDC_GENERAL_SEARCHSAVE = 1114;
constexpr int IDC_GENERAL_FOLDER_SECTION = 1140;
constexpr int IDC_GENERAL_USERPATH = 1027;
constexpr int IDC_GENERAL_USERPATH_BUTTON = 1112;
constexpr int kUserPathMaxChars = 512;

class COptionGeneralPage : public COptionPage {
public:
    COptionGeneralPage(CLocalProperties& settings, PostStoreFolderLink& postStore,
                       IOptionFieldDesktop& desktop, QWidget* parent);
    ~COptionGeneralPage() override;

    bool Apply() override;
    void Load() override;

    // The folder button: picks a folder and shows it in the field.
    void OnFolderButton();

    QCheckBox* AutoStartBox() const { return m_pAutoStart; }
    QCheckBox* MinStartBox() const { return m_pMinStart; }
    QCheckBox* CloseExitBox() const { return m_pCloseExit; }
    QCheckBox* FeedAtStartBox() const { return m_pFeedAtStart; }
    QCheckBox* SearchSaveBox() const { return m_pSearchSave; }
    QLineEdit* UserPathField() const { return m_pUserPath; }
    CSkinButton* FolderButton() { return &m_btnFolder; }
    QLabel* Header() const { return m_pHeader; }

protected:
    bool OnInitDialog() override;
    void Layout() override;

private:
    CLocalProperties& m_settings;
    PostStoreFolderLink& m_postStore;
    IOptionFieldDesktop& m_desktop;
    QLabel* m_pHeader;
    QLabel* m_pRunSection;
    QCheckBox* m_pAutoStart;
    QCheckBox* m_pMinStart;
    QCheckBox* m_pCloseExit;
    QCheckBox* m_pFeedAtStart;
    QLabel* m_pSearchSection;
    QCheckBox* m_pSearchSave;
    QLabel* m_pFolderSection;
    QLineEdit* m_pUserPath;
    CSkinButton m_btnFolder;
};
