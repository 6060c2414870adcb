#pragma once
// The maintenance notice: the service's notice page in the embedded browser, with the updater's
// site rules: no context menu, no sunken border around the page, and a `window.external` of its
// own that knows one member (a name beginning "xxy", compared without regard to character width,
// reads "Wibble") and answers every other name with nothing. The external object gives the page
// no reach into the updater.

#include <QDialog>
#include <QString>

class QPushButton;

namespace platform {
class BrowserView;
}

class CNoticeDlg : public QDialog {
    Q_OBJECT

public:
    // Only http and https addresses are opened; anything else leaves the page empty.
    explicit CNoticeDlg(const QString& address, QWidget* parent = nullptr);
    ~CNoticeDlg() override;

    platform::BrowserView* Browser() const { return browser_; }
    QPushButton* OkButton() const { return ok_; }
    // The notice page finished loading.
    bool PageLoaded() const { return loaded_; }

    // The script that gives every document of the page its external object.
    static QString ExternalScript();

private:
    platform::BrowserView* browser_ = nullptr;
    QPushButton* ok_ = nullptr;
    bool loaded_ = false;
};
