#pragma once
// CSettingsPrompts: what the settings object asks of the user, shown with the program's own
// windows: the message box for a yes-or-no question, the folder picker, and the HTML pop-up
// for a page the user must accept.

#include "core/local_properties_support.h"

#include <QPointer>
#include <QWidget>

class CSettingsPrompts : public SettingsPrompts {
public:
    // `parent`: the window the pickers and pages stand over (may be null).
    explicit CSettingsPrompts(QWidget* parent = nullptr) : m_pParent(parent) {}

    bool AskYesNo(const QString& text, const QString& title) override;
    bool PickFolder(const QString& initialFolder, const QString& title, const QString& description,
                    QString& folder) override;
    bool AcceptPage(const QString& title, const QString& pagePath) override;

private:
    QPointer<QWidget> m_pParent;
};
