/*
 * Shows a help page in an embedded browser and decides where its links lead. OnInitDialog places
 * the browser, attaches this dialog as its event receiver and then starts the first load.
 * Navigations arrive at BeforeNavigate, which gathers the current state, leaves the choice to the
 * stateless DecideSyncHelpNavigation and carries out the answer. The receiver is detached again in
 * the destructor.
 */
#include "mainwnd/sync_help_dlg.h"

#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "core/language_strings.h"
#include "platform/browser_surface.h"
#include "platform/device_context.h"
#include "platform/font.h"
#include "views/dlg_browser_host.h"
#include "views/wnd_inform.h"

#include <QLabel>
#include <QPainter>

using namespace platform;

namespace {

constexpr int IDS_SYNCHELP_COMMENT = 51826;
constexpr int kPartBullet = 132;
constexpr int kWidth = 530;
constexpr int kHeight = 600;

// The help page without its fragment: a jump inside the page is still the page.
QUrl PageOf(const QUrl& url)
{
    // Dot segments are resolved too, so "/a/../b.html#top" and "/b.html" are the same page. The
    // query still counts as part of the address.
    return url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
}

}  // namespace

SyncHelpNavigation DecideSyncHelpNavigation(const QString& url, const QUrl& current, const QUrl& helpPage,
                                            bool hasMainWindow)
{
    SyncHelpNavigation decision;
    if (!url.contains(QLatin1String("vexourl://")))
        return decision;  // an ordinary link loads inside the dialog
    // The program's own scheme never loads in the dialog; it opens a page only for the help page.
    decision.cancel = true;
    // cancel is already set, so a link turned down here does nothing at all: it neither loads in
    // the dialog nor opens a page.
    if (!hasMainWindow || current.isEmpty() || PageOf(current) != PageOf(helpPage))
        return decision;
    QString target = url;
    target.replace(QLatin1String("vexourl"), QLatin1String("http"));
    decision.openInPanel = target;
    return decision;
}

CSyncHelpDlg::CSyncHelpDlg(const QString& helpPageUrl, CWND_Inform* panel)
    : CSkinDialog(IDD_SYNCHELP, nullptr, QString()), m_btnOK(this), m_helpPage(helpPageUrl), m_panel(panel)
{
    setModal(true);
    // The window takes the surface its browser view draws into before it first shows, so it is
    // never made again (a flash) when the page starts drawing.
    PrepareWindowForBrowsers(this);
    m_browser = new BrowserView(this);
    m_browser->setObjectName(QStringLiteral("browser"));
    // Stays hidden until OnInitDialog has given it a place and an event receiver.
    m_browser->hide();
    m_stcComment = new QLabel(this);
}

CSyncHelpDlg::~CSyncHelpDlg()
{
    // The view is a child widget, deleted by the base class after this body has run. Detaching
    // first keeps it from calling back into a dialog that is already partly destroyed.
    if (m_browser)
        m_browser->setEvents(nullptr);
}

const MessageMap* CSyncHelpDlg::messageMap() const
{
    // Built on the first call and shared by all instances; messages not listed here fall through
    // to the base dialog's map.
    static const MessageMap map = MessageMapOf<CSyncHelpDlg>(CSkinDialog::messageMap())
                                      .onCommand(IDC_SYNCHELP_OK, &CSyncHelpDlg::OnOkButton)
                                      .build();
    return &map;
}

bool CSyncHelpDlg::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    CSkinManager* skin = GetSkinManager();
    m_clrFrame = SkinQColor(SC_CUSTOMDLG_DOTLINE);
    m_btnOK.Create(QString(), QRect(0, 0, 73, 25), this, IDC_SYNCHELP_OK);
    m_btnOK.SetNormalBitmap(skin->GetPart(12));
    m_btnOK.SetHoverBitmap(skin->GetPart(13));
    m_btnOK.SetPressedBitmap(skin->GetPart(14));
    m_btnOK.SetDisabledBitmap(skin->GetPart(15));
    m_btnOK.ShowText(false);
    const CBitmap* bullet = skin->GetPart(kPartBullet);
    // A missing skin part leaves a null image, and OnPaintContent then skips the bullet. The copy
    // gives the dialog pixels of its own.
    m_bmpPicture = bullet ? bullet->image().copy() : QImage();

    setWindowTitle(QStringLiteral("동기화 도움말"));
    m_strTitle = windowTitle();
    resize(kWidth, kHeight);
    UpdateTitleRect();

    m_fontComment = CreateFont(15, FW_NORMAL, QStringLiteral("Tahoma"));
    m_stcComment->setText(LoadLangString(IDS_SYNCHELP_COMMENT));
    m_stcComment->setFont(m_fontComment);
    QPalette palette = m_stcComment->palette();
    palette.setColor(QPalette::WindowText, SkinQColor(SC_OPML_IMPORT_TITLE_TEXT));
    m_stcComment->setPalette(palette);
    m_stcComment->setGeometry(27, 40, 366, 25);

    const QRect client = rect();
    // In the 530 by 600 window this gives a view at 17, 75 that is 496 wide and 475 high, leaving
    // 50 pixels below it for the dotted line and the button.
    m_browser->setGeometry(client.left() + 17, client.top() + 75, client.width() - 34, client.height() - 125);
    // Attached before Navigate, so the receiver is in place when the first load begins.
    m_browser->setEvents(this);
    m_browser->show();
    m_browser->Navigate(m_helpPage.toString());

    m_btnOK.SetFocusRect(true, 0);
    // QRect::right and bottom are the last pixel inside, hence the + 1: the button lands at 530 /
    // 2 - 36 = 229 and 600 - 38 = 562.
    m_btnOK.setGeometry((client.right() + 1) / 2 - 36, client.bottom() + 1 - 38, 73, 25);
    m_btnOK.show();
    return true;
}

void CSyncHelpDlg::OnPaintContent(DeviceContext& dc)
{
    QPainter& painter = dc.painter();
    // Leaves the caption and a border of 5 pixels on the other sides unpainted here.
    painter.fillRect(rect().adjusted(5, CaptionHeight(), -5, -5), m_clrBackground);
    if (!m_bmpPicture.isNull())
        painter.drawImage(QPoint(17, 45), WithColourKeyTransparent(m_bmpPicture));
    if (!m_browser)
        return;
    // A frame two pixels outside the browser, and a dotted line five pixels below it.
    const QRect frame = m_browser->geometry().adjusted(-2, -2, 2, 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(m_clrFrame, 1, Qt::SolidLine));
    // drawRect's outline reaches one pixel past the given width and height, so both are reduced by
    // one.
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    painter.setPen(QPen(m_clrFrame, 1, Qt::DotLine));
    // With the initial geometry the frame ends at 551 and the line runs at 556, just above the
    // button's top at 562.
    painter.drawLine(frame.left(), frame.bottom() + 5, frame.right(), frame.bottom() + 5);
}

bool CSyncHelpDlg::BeforeNavigate(const QString& url, bool topLevel)
{
    (void)topLevel;
    // The panel is a raw pointer, so it is used only while a main window exists as well.
    const bool hasMainWindow = static_cast<bool>(BrowserHostMainWindow()) && m_panel;
    // Judged by the page the browser shows now, not by the address it is about to go to.
    const SyncHelpNavigation decision = DecideSyncHelpNavigation(
        url, QUrl(m_browser ? m_browser->LocationUrl() : QString()), m_helpPage, hasMainWindow);
    if (!decision.openInPanel.isEmpty())
        m_panel->OpenUrlInNewPage(decision.openInPanel, true);
    return decision.cancel;
}
