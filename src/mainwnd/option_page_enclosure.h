/*
 * Declares the page that edits the download folder, with its control ids and the path length
 * limit.
 */
#pragma once
// COptionEnclosurePage: the folder enclosure downloads are saved into.

#include "controls/skin_button.h"
#include "mainwnd/option_page.h"

class IOptionFieldDesktop;
class CLocalProperties;
class QLabel;
class QLineEdit;

constexpr unsigned IDD_OPTION_ENCLOSURE = 679;
constexpr int IDC_ENCLOSURE_HEADER = 1191;
constexpr int IDC_ENCLOSURE_SECTION = 1192;
constexpr int IDC_ENCLOSURE_PATH = 1031;
constexpr int IDC_ENCLOSURE_PATH_BUTTON = 1193;
constexpr int kDownloadPathMaxChars = 1024;

class COptionEnclosurePage : public COptionPage {
public:
    COptionEnclosurePage(CLocalProperties& settings, IOptionFieldDesktop& desktop, QWidget* parent);
    ~COptionEnclosurePage() override;

    bool Apply() override;
    void Load() override;
    void OnFolderButton();

    QLineEdit* PathField() const { return m_pPath; }
    CSkinButton* FolderButton() { return &m_btnFolder; }
    QLabel* Header() const { return m_pHeader; }

protected:
    bool OnInitDialog() override;
    void Layout() override;

private:
    CLocalProperties& m_settings;
    // Held by reference, like the settings, so both objects must outlive the page.
    IOptionFieldDesktop& m_desktop;
    QLabel* m_pHeader;
    QLabel* m_pSection;
    QLineEdit* m_pPath;
    // A direct member, not a heap child: it is destroyed with the page's members, before QWidget
    // deletes the remaining children, and leaves the child list at that point.
    CSkinButton m_btnFolder;
};
