#pragma once
// CFolderDialog: the folder picker the options pages and the settings object use to choose a
// folder. DoModal gives 1 with the chosen folder in ChosenPath(), else 0 and the path unchanged.

#include <QString>

class QFileDialog;
class QWidget;

class CFolderDialog {
public:
    CFolderDialog();
    virtual ~CFolderDialog();
    CFolderDialog(const CFolderDialog&) = delete;
    CFolderDialog& operator=(const CFolderDialog&) = delete;

    // Whether OK may be taken for `path` (the selected folder, "" when it is not on disk); a
    // derived picker may set a status text. The base takes every folder.
    virtual bool OnSelChanged(const QString& path, QString& statusText);

    int DoModal(QWidget* parent);

    QString m_strCaption;     // the picker's window text; "" keeps the default
    QString m_strChosenPath;  // receives the chosen folder
    QString m_strRootFolder;  // top of the tree; "" = the whole file system
    QString m_strInitialFolder;
    QString m_strTitle;  // the line above the tree; "" shows "Open"
    int m_nImageIndex = 0;
    bool m_bStatusText = false;

    const QString& ChosenPath() const { return m_strChosenPath; }
    // The open picker while DoModal runs (null otherwise).
    QFileDialog* Dialog() const { return m_pDialog; }

private:
    QFileDialog* m_pDialog = nullptr;
};
