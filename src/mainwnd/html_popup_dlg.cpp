/*
 * Builds a skinned window around a browser view and lets two bitmap buttons close it. The
 * constructor only keeps its arguments, notes the focused widget and prepares the window for
 * browser drawing; the view and the buttons get their content in OnInitDialog. Button commands go
 * through the message map to OnOK and OnCancel, and the destructor hands the focus back.
 */
#include "mainwnd/html_popup_dlg.h"

#include "controls/skin_manager.h"
#include "platform/browser_surface.h"
#include "platform/browser_view.h"
#include "platform/font.h"

#include <QApplication>
#include <QKeyEvent>

using namespace platform;

namespace {
constexpr int kWidth = 600;
constexpr int kHeight = 480;
constexpr int kButtonWidth = 73;
constexpr int kButtonHeight = 25;
}  // namespace

CHtmlPopupDlg::CHtmlPopupDlg(QWidget* parent, const QString& caption, const QString& url, int mode)
    : CSkinDialog(IDD_HTMLPOPUP, parent, caption),
      m_strURL(url),
      m_nMode(mode),
      m_btnOK(this),
      m_btnCancel(this),
      m_focusWindow(QApplication::focusWidget())
{
    setModal(true);
    // The page is a browser view: the window takes the surface the view draws into before it
    // first shows, so it is never made again (a flash) when the page starts drawing.
    PrepareWindowForBrowsers(this);
}

CHtmlPopupDlg::~CHtmlPopupDlg()
{
    // The QPointer turns null if that widget was destroyed while the pop-up was open, so a stale
    // pointer is never focused.
    if (m_focusWindow)
        m_focusWindow->setFocus(Qt::OtherFocusReason);
    FreeSkinBitmaps();
}

const MessageMap* CHtmlPopupDlg::messageMap() const
{
    // Built once, on the first call, and shared by all instances, so it may hold member function
    // pointers but no per-window state.
    static const MessageMap map = MessageMapOf<CHtmlPopupDlg>(CSkinDialog::messageMap())
                                      .onCommand(IDC_HTMLPOPUP_OK, &CHtmlPopupDlg::OnOkButton)
                                      .onCommand(IDC_HTMLPOPUP_CANCEL, &CHtmlPopupDlg::OnCancelButton)
                                      .build();
    return &map;
}

bool CHtmlPopupDlg::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    m_font = CreateFont(-13, FW_NORMAL, QStringLiteral("Gulim"));
    resize(kWidth, kHeight);
    UpdateTitleRect();

    // Read after resize(), since everything below is placed from it. At 600 x 480 the view spans x
    // 10 to 589 and y 40 to 429, which leaves the bottom strip for the buttons.
    const QRect client = rect();
    m_browser = new BrowserView(this);
    m_browser->setObjectName(QStringLiteral("browser"));
    m_browser->setGeometry(QRect(QPoint(client.left() + 10, client.top() + 40),
                                 QPoint(client.right() - 10, client.bottom() - 50)));
    m_browser->show();
    if (!m_strURL.isEmpty())
        m_browser->Navigate(m_strURL);

    CSkinManager* skin = GetSkinManager();
    m_btnOK.Create(QString(), QRect(0, 0, kButtonWidth, kButtonHeight), this, IDC_HTMLPOPUP_OK);
    m_btnCancel.Create(QString(), QRect(0, 0, kButtonWidth, kButtonHeight), this, IDC_HTMLPOPUP_CANCEL);
    m_btnOK.SetBitmaps(skin->GetPart(12), skin->GetPart(13), skin->GetPart(14), skin->GetPart(15),
                       kButtonWidth, kButtonHeight);
    m_btnCancel.SetBitmaps(skin->GetPart(16), skin->GetPart(17), skin->GetPart(18), skin->GetPart(19),
                           kButtonWidth, kButtonHeight);
    m_btnOK.ShowText(false);
    m_btnCancel.ShowText(false);

    // QRect::bottom() is the last row inside, hence the + 1: b is 480 and the buttons start at y
    // 445. One button sits at x 264, about centred; two sit at 222 and 305, with 10 pixels between
    // them.
    const int w = client.width();
    const int b = client.bottom() + 1;
    if (m_nMode == 1) {
        m_btnOK.move(w / 2 - 36, b - 35);
        m_btnOK.show();
        m_btnCancel.hide();
    } else {
        m_btnOK.move(w / 2 - 78, b - 35);
        m_btnCancel.move(w / 2 + 5, b - 35);
        m_btnOK.show();
        m_btnCancel.show();
    }
    m_btnOK.update();
    m_btnCancel.update();
    return true;
}

void CHtmlPopupDlg::keyPressEvent(QKeyEvent* event)
{
    // No button is the default one, so Enter closes nothing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Returning here keeps Enter from the base class; other keys, Escape among them, still
        // reach it.
        event->accept();
        return;
    }
    CSkinDialog::keyPressEvent(event);
}
