#include "updater/notice_dialog.h"

#include "platform/browser_surface.h"
#include "platform/browser_view.h"
#include "updater/updater_texts.h"

#include <QContextMenuEvent>
#include <QPushButton>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

constexpr double kUnit = 1.5;  // pixels of one dialog unit

QRect Units(int x, int y, int w, int h)
{
    return QRect(qRound(x * kUnit), qRound(y * kUnit), qRound(w * kUnit), qRound(h * kUnit));
}

// The page is only read: a right click shows no menu at all.
class NoticeView : public platform::BrowserView {
public:
    explicit NoticeView(QWidget* parent) : platform::BrowserView(parent)
    {
        setContextMenuPolicy(Qt::NoContextMenu);
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override { event->accept(); }
};

// Runs in every document before the page's own scripts. The member's name is matched on its
// first three characters with full-width forms folded to their plain ones; unknown names read as
// undefined and writes are ignored, so a page cannot change what the object answers.
const char* const kExternal = R"JS(
(function () {
  'use strict';
  var plain = function (name) {
    var out = '';
    for (var i = 0; i < name.length && i < 3; ++i) {
      var c = name.charCodeAt(i);
      out += String.fromCharCode(c >= 0xFF01 && c <= 0xFF5E ? c - 0xFEE0 : c);
    }
    return out;
  };
  var known = function (name) {
    return typeof name === 'string' && name.length >= 3 && plain(name) === 'xxy';
  };
  var external = new Proxy(Object.create(null), {
    get: function (target, name) { return known(name) ? 'Wibble' : undefined; },
    has: function (target, name) { return known(name); },
    set: function () { return true; }
  });
  try {
    Object.defineProperty(window, 'external', { value: external, configurable: true });
  } catch (e) {
    try { window.external = external; } catch (e2) {}
  }
})();
)JS";

}  // namespace

QString CNoticeDlg::ExternalScript()
{
    return QString::fromLatin1(kExternal);
}

CNoticeDlg::CNoticeDlg(const QString& address, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setWindowTitle(updater_texts::kNoticeTitle);
    setFixedSize(Units(0, 0, 391, 280).size());
    // The window takes the surface its browser view draws into before it first shows, so it is
    // never made again (a flash) when the page starts drawing.
    platform::PrepareWindowForBrowsers(this);
    browser_ = new NoticeView(this);
    browser_->setGeometry(Units(2, 2, 386, 254));
    QWebEngineScript external;
    external.setName(QStringLiteral("vexou-external"));
    external.setSourceCode(ExternalScript());
    external.setInjectionPoint(QWebEngineScript::DocumentCreation);
    external.setWorldId(QWebEngineScript::MainWorld);
    external.setRunsOnSubFrames(true);
    browser_->page()->scripts().insert(external);
    connect(browser_->page(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok)
            loaded_ = true;
    });
    ok_ = new QPushButton(QStringLiteral("확  인"), this);
    ok_->setGeometry(Units(170, 262, 50, 14));
    connect(ok_, &QPushButton::clicked, this, &QDialog::close);

    // The address comes from the service's configuration: a local file or a script address is
    // never opened.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return;
    browser_->load(url);
}

CNoticeDlg::~CNoticeDlg() = default;
