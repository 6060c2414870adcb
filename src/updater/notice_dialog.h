#pragma once
// The maintenance notice: the service's notice page, shown read-only without a context menu or a
// sunken border. The page is fetched off the user-interface thread and shown as rich text (links
// and scripts of the page do nothing here).

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <atomic>
#include <thread>

class QTextBrowser;
class QPushButton;

class CNoticeDlg : public QDialog {
    Q_OBJECT

public:
    explicit CNoticeDlg(const QString& address, QWidget* parent = nullptr);
    ~CNoticeDlg() override;

    QTextBrowser* Browser() const { return browser_; }
    QPushButton* OkButton() const { return ok_; }
    bool PageLoaded() const { return loaded_; }

private:
    void ShowPage(const QByteArray& page);

    QString address_;
    QTextBrowser* browser_ = nullptr;
    QPushButton* ok_ = nullptr;
    bool loaded_ = false;
    std::atomic<bool> stop_{false};
    std::thread fetcher_;
};
