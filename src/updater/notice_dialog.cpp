#include "updater/notice_dialog.h"

#include "platform/http_request.h"
#include "platform/text_codec.h"
#include "updater/updater_texts.h"

#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>

namespace {
constexpr double kUnit = 1.5;  // pixels of one dialog unit
constexpr qint64 kLargestPage = 2 * 1024 * 1024;
QRect Units(int x, int y, int w, int h)
{
    return QRect(qRound(x * kUnit), qRound(y * kUnit), qRound(w * kUnit), qRound(h * kUnit));
}
}  // namespace

CNoticeDlg::CNoticeDlg(const QString& address, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), address_(address)
{
    setWindowTitle(updater_texts::kNoticeTitle);
    setFixedSize(Units(0, 0, 391, 280).size());
    browser_ = new QTextBrowser(this);
    browser_->setGeometry(Units(2, 2, 386, 254));
    browser_->setContextMenuPolicy(Qt::NoContextMenu);
    browser_->setFrameShape(QFrame::NoFrame);
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    ok_ = new QPushButton(QStringLiteral("확  인"), this);
    ok_->setGeometry(Units(170, 262, 50, 14));
    connect(ok_, &QPushButton::clicked, this, &QDialog::close);

    const QUrl url(address_);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return;
    fetcher_ = std::thread([this, address = address_] {
        platform::HttpRequest request;
        request.url = address;
        request.headers = {"Accept: */*"};
        request.maxBodyBytes = kLargestPage;
        request.stopFlag = &stop_;
        const platform::HttpResponse response = platform::PerformHttpRequest(request);
        if (!response.ok() || response.status != 200)
            return;
        const QByteArray page = response.body;
        QMetaObject::invokeMethod(
            this, [this, page] { ShowPage(page); }, Qt::QueuedConnection);
    });
}

CNoticeDlg::~CNoticeDlg()
{
    stop_ = true;
    if (fetcher_.joinable())
        fetcher_.join();
}

void CNoticeDlg::ShowPage(const QByteArray& page)
{
    // Notice pages are UTF-8 or in the ANSI code page.
    QString text = QString::fromUtf8(page);
    if (text.contains(QChar::ReplacementCharacter))
        text = platform::MultiByteToText(page);
    browser_->setHtml(text);
    loaded_ = true;
}
