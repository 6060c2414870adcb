#pragma once
// COptionStylePage: how post lists and pages look and react. Whole bodies or summaries in post
// lists, whether the mouse wheel turns pages, and the style file used when posts are saved as an
// HTML page.

#include "controls/skin_button.h"
#include "mainwnd/option_page.h"

#include <functional>

class CLocalProperties;
class QCheckBox;
class QLabel;
class QLineEdit;

constexpr unsigned IDD_OPTION_STYLE = 573;
constexpr int IDC_STYLE_HEADER = 1152;
constexpr int IDC_STYLE_PAPER_LABEL = 1155;
constexpr int IDC_STYLE_PAPER = 1030;
constexpr int IDC_STYLE_PAPER_BROWSE = 1149;
constexpr int IDC_STYLE_BODY_LABEL = 1153;
constexpr int IDC_STYLE_LISTDESC = 1154;
constexpr int IDC_STYLE_WHEELSCROLL = 1200;
constexpr int IDC_STYLE_ITEMTOSRC = 1119;
constexpr int IDC_STYLE_GROUPINFO = 1118;

class COptionStylePage : public COptionPage {
public:
    // Asks for a file to open; "" when the user cancels.
    using FilePicker = std::function<QString(QWidget* parent)>;

    // The desktop's open-file dialog for an XSLT file.
    static QString PickFile(QWidget* parent);

    COptionStylePage(CLocalProperties& settings, QWidget* parent, FilePicker pickFile = PickFile);
    ~COptionStylePage() override;

    bool Apply() override;
    void Load() override;

    // The "..." button: the picked file's full path becomes the style file.
    void OnBrowse();

    QCheckBox* ListDescCheck() const { return m_pListDesc; }
    QCheckBox* WheelScrollCheck() const { return m_pWheelScroll; }
    QCheckBox* ItemToSrcCheck() const { return m_pItemToSrc; }
    QCheckBox* GroupInfoCheck() const { return m_pGroupInfo; }
    QLineEdit* PaperStyleField() const { return m_pPaperStyle; }
    CSkinButton* BrowseButton() { return &m_btnBrowse; }

protected:
    bool OnInitDialog() override;

private:
    void Layout() override;
    void ShowValues();

    CLocalProperties& m_settings;
    QLabel* m_pHeader;
    QLabel* m_pPaperLabel;
    QLineEdit* m_pPaperStyle;
    CSkinButton m_btnBrowse;
    QLabel* m_pBodyLabel;
    QCheckBox* m_pListDesc;
    QCheckBox* m_pWheelScroll;
    QCheckBox* m_pItemToSrc;
    QCheckBox* m_pGroupInfo;

    QString m_strPaperStyle;
    int m_nListDescSummary = 0;
    int m_nUseWheelScroll = 0;
    int m_nItemToSrc = 0;
    int m_nGroupInfo = 0;
    FilePicker m_pickFile;
};
