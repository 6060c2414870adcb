/*
 * Shows a modal dialog for an id and a password and hands both to the caller of
 * RunChannelLoginDialog. Control goes from that function through DoModal to OnInitDialog and
 * showEvent, and ends in OnOK or OnCancel, which stop both timers, take the handle off the list of
 * open dialogs and call done. That list and the cascade bounds are function-local statics shared
 * by the instances and carry no lock, so they have to stay on one thread. The typed texts travel
 * in the two public string members, which OnOK fills.
 */
#include "subscriptions/channel_login_dialog.h"

#include "controls/skin_manager.h"
#include "controls/vexo_message_box.h"
#include "core/language_strings.h"
#include "platform/device_context.h"
#include "platform/font.h"
#include "platform/message_queue.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

namespace {

constexpr int IDS_LOGIN_CHECK_TITLE = 51532;
constexpr int IDS_LOGIN_NEED_ID = 51533;
constexpr int IDS_LOGIN_NEED_PASSWORD = 51534;
constexpr int kPartIcon = 112;
constexpr int kDottedColourSlot = 61;
constexpr platform::COLORREF kBackground = platform::RGB(0xF8, 0xF8, 0xF8);
constexpr platform::COLORREF kEditFrame = platform::RGB(0xB9, 0xB9, 0xB9);

QList<platform::WindowHandle>& OpenList()
{
    static QList<platform::WindowHandle> list;
    return list;
}

// A QPointer turns null when the widget is destroyed, so showEvent then falls back to the primary
// screen instead of reading a window that is gone.
QPointer<QWidget>& CascadeBounds()
{
    static QPointer<QWidget> bounds;
    return bounds;
}

// Works on a copy of the widget's own palette, so roles other than Window and WindowText keep
// their values. The Window colour is the one OnPaintContent fills the dialog with, so the two have
// to change together.
void SetColours(QWidget* widget, platform::COLORREF text)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(platform::QRgbFromColorRef(kBackground)));
    palette.setColor(QPalette::WindowText, QColor::fromRgb(platform::QRgbFromColorRef(text)));
    widget->setPalette(palette);
}

}  // namespace

// The labels and edits get this dialog as parent, so Qt deletes them with it and the raw pointers
// need no delete. Nothing has a position yet; OnInitDialog places it all.
CDlg_ChannelLogin::CDlg_ChannelLogin(QWidget* parent, const QString& title)
    : CSkinDialog(IDD_CHANNEL_LOGIN, parent, title), m_btnOK(this), m_btnCancel(this)
{
    setModal(true);
    m_stcPrompt = new QLabel(
        QStringLiteral("사용자 인증이 필요한 채널입니다. 아이디와 패스워드를 입력해주세요."), this);
    m_stcPrompt->setWordWrap(true);
    m_stcId = new QLabel(QStringLiteral("아이디"), this);
    m_stcPassword = new QLabel(QStringLiteral("패스워드"), this);
    m_editId = new QLineEdit(this);
    m_editId->setProperty("controlId", IDC_LOGIN_ID);
    m_editPassword = new QLineEdit(this);
    m_editPassword->setProperty("controlId", IDC_LOGIN_PASSWORD);
    m_editPassword->setEchoMode(QLineEdit::Password);
    m_btnOK.Create(QStringLiteral("확인"), QRect(), this, IDOK);
    m_btnCancel.Create(QStringLiteral("취소"), QRect(), this, IDCANCEL);
}

CDlg_ChannelLogin::~CDlg_ChannelLogin()
{
    // Covers a dialog destroyed while still listed: a handle left behind would be looked up as the
    // cascade's first window by the next dialog shown.
    Forget();
}

const platform::MessageMap* CDlg_ChannelLogin::messageMap() const
{
    static const platform::MessageMap map =
        platform::MessageMapOf<CDlg_ChannelLogin>(CSkinDialog::messageMap())
            .on(platform::WM_TIMER, &CDlg_ChannelLogin::OnTimer)
            .onCommand(IDOK, &CDlg_ChannelLogin::OnOkButton)
            .onCommand(IDCANCEL, &CDlg_ChannelLogin::OnCancelButton)
            .build();
    return &map;
}

QList<platform::WindowHandle> CDlg_ChannelLogin::OpenDialogs()
{
    // Hands out a copy, so a caller can walk it while dialogs open and close.
    return OpenList();
}

void CDlg_ChannelLogin::SetCascadeBounds(QWidget* mainWindow)
{
    CascadeBounds() = mainWindow;
}

bool CDlg_ChannelLogin::OnInitDialog()
{
    resize(350, 220);
    CSkinDialog::OnInitDialog();
    CSkinManager* skins = GetSkinManager();
    // Without a skin manager the buttons keep their plain look, m_icon stays null with width 0,
    // and the label text below falls back to black.
    if (skins != nullptr) {
        m_btnOK.SetBitmaps(skins->GetPart(12), skins->GetPart(13), skins->GetPart(14), skins->GetPart(15), 73,
                           25);
        m_btnCancel.SetBitmaps(skins->GetPart(16), skins->GetPart(17), skins->GetPart(18), skins->GetPart(19),
                               73, 25);
        // copy() gives the dialog its own pixels, independent of the skin part's image.
        m_icon = skins->GetPart(kPartIcon)->image().copy();
    }
    const QFont font = platform::CreateFont(15, platform::FW_NORMAL, QStringLiteral("Tahoma"));
    const platform::COLORREF text = skins != nullptr ? skins->GetColor(18) : platform::RGB(0, 0, 0);
    for (QWidget* widget : {static_cast<QWidget*>(m_stcPrompt), static_cast<QWidget*>(m_stcId),
                            static_cast<QWidget*>(m_stcPassword), static_cast<QWidget*>(m_editId),
                            static_cast<QWidget*>(m_editPassword)})
        widget->setFont(font);
    for (QLabel* label : {m_stcPrompt, m_stcId, m_stcPassword})
        SetColours(label, text);

    // The icon's width moves the prompt's left edge but not its right one: a 32 pixel icon gives x
    // 70 and width 208, no icon gives x 38 and width 240, and both end at 278.
    const int w = m_icon.width();
    const QRect prompt(w + 38, 48, 240 - w, 40);
    m_stcPrompt->setGeometry(prompt);
    // QRect::bottom() and right() name the last pixel inside, hence each + 1. The prompt covers y
    // 48 to 87, so this label starts at 88 + 22 = 110; the edit beside it starts at x 73 + 10 = 83
    // and, 249 wide, ends at 332, where the dotted lines of OnPaintContent end too.
    const QRect idLabel(23, prompt.bottom() + 1 + 22, 50, 20);
    m_stcId->setGeometry(idLabel);
    const QRect idEdit(idLabel.right() + 1 + 10, idLabel.top() - 2, 299 - idLabel.width(), 18);
    m_editId->setGeometry(idEdit);
    const QRect passwordLabel(idLabel.left(), idLabel.bottom() + 1 + 11, 50, 17);
    m_stcPassword->setGeometry(passwordLabel);
    m_editPassword->setGeometry(idEdit.left(), idEdit.bottom() + 1 + 14, idEdit.width(), idEdit.height());
    for (QLineEdit* edit : {m_editId, m_editPassword}) {
        edit->setTextMargins(3, 0, 3, 0);
        // The edits go frameless because OnPaintContent draws their frames around them.
        edit->setFrame(false);
    }
    // At a width of 350 Cancel starts at x 180 and OK at 102, which leaves 5 pixels between the
    // two 73 pixel buttons.
    m_btnCancel.setGeometry(width() / 2 + 5, height() - 40, 73, 25);
    m_btnOK.setGeometry(width() / 2 + 5 - 78, height() - 40, 73, 25);
    // The members must be filled before DoModal to show up here.
    m_editId->setText(m_strUserId);
    m_editPassword->setText(m_strPassword);
    // The 60 seconds run from here and are not renewed by typing. The second timer repeats, so an
    // abandoned request is noticed after about 200 ms.
    SetTimer(kLoginSelfCancelTimer, kLoginSelfCancelMs);
    SetTimer(kLoginWatchTimer, kLoginWatchMs);
    return true;
}

void CDlg_ChannelLogin::showEvent(QShowEvent* event)
{
    CSkinDialog::showEvent(event);
    QList<platform::WindowHandle>& list = OpenList();
    // A dialog that is shown again while listed is neither moved nor added twice.
    if (!list.contains(handle())) {
        platform::WindowBase* first =
            list.isEmpty() ? nullptr : platform::WindowBase::FromHandle(list.front());
        if (first != nullptr && first->widget() != nullptr) {
            const QRect firstRect = first->widget()->frameGeometry();
            QRect bounds;
            if (CascadeBounds() != nullptr)
                bounds = CascadeBounds()->frameGeometry();
            else if (QScreen* screen = QGuiApplication::primaryScreen())
                bounds = screen->availableGeometry();
            // Each listed dialog counts for one step from the first one: with the first at (100,
            // 100) and two listed, this one goes to (140, 140).
            const int steps = static_cast<int>(list.size());
            const QPoint at = firstRect.topLeft() + QPoint(20 * steps, 20 * steps);
            // bottom() + 1 and right() + 1 are the first pixels outside. With bounds ending at
            // 768, a dialog 220 high at y 560 would reach 780, so the list is emptied and this
            // dialog becomes the new first one.
            if (bounds.isValid() &&
                (at.y() + height() > bounds.bottom() + 1 || at.x() + width() > bounds.right() + 1)) {
                // The cascade would leave the main window: it starts again where this one is.
                list.clear();
            } else {
                move(at);
            }
        }
        list.append(handle());
    }
    m_editId->setFocus(Qt::OtherFocusReason);
}

void CDlg_ChannelLogin::hideEvent(QHideEvent* event)
{
    Forget();
    CSkinDialog::hideEvent(event);
}

void CDlg_ChannelLogin::Forget()
{
    // removeAll does nothing for a handle that is not listed, so OnOK, OnCancel, hideEvent and the
    // destructor can each call this for the same dialog.
    OpenList().removeAll(handle());
}

LRESULT CDlg_ChannelLogin::OnTimer(WPARAM id, LPARAM)
{
    if (static_cast<int>(id) == kLoginSelfCancelTimer) {
        KillTimer(kLoginSelfCancelTimer);
        OnCancel();
        return 0;
    }
    // An empty std::function throws when called, so m_stillWanted is tested first; without one,
    // only a closing program cancels from here.
    if (static_cast<int>(id) == kLoginWatchTimer) {
        // A fetch that is gone (or a program that is closing) no longer waits for an answer.
        if (platform::IsProgramClosing() || (m_stillWanted && !m_stillWanted()))
            OnCancel();
    }
    return 0;
}

void CDlg_ChannelLogin::OnOkButton()
{
    OnOK();
}

void CDlg_ChannelLogin::OnCancelButton()
{
    OnCancel();
}

// The texts are copied before they are checked, and an empty one leaves the dialog open with both
// timers still running, so the time limit also covers a corrected entry. Nothing is trimmed: an id
// of one blank counts as filled in.
void CDlg_ChannelLogin::OnOK()
{
    m_strUserId = m_editId->text();
    m_strPassword = m_editPassword->text();
    if (m_strUserId.isEmpty()) {
        VexoMessageBox(LoadLangString(IDS_LOGIN_NEED_ID), LoadLangString(IDS_LOGIN_CHECK_TITLE), VMB_OK);
        return;
    }
    if (m_strPassword.isEmpty()) {
        VexoMessageBox(LoadLangString(IDS_LOGIN_NEED_PASSWORD), LoadLangString(IDS_LOGIN_CHECK_TITLE),
                       VMB_OK);
        return;
    }
    // The timers stop before done, so no late tick can call OnCancel on a dialog that was already
    // accepted.
    KillTimer(kLoginSelfCancelTimer);
    KillTimer(kLoginWatchTimer);
    Forget();
    done(IDOK);
}

// Serves the Cancel button, the time limit and the watch timer alike. The text members stay as
// they are; RunChannelLoginDialog empties the caller's strings when the result is not IDOK.
void CDlg_ChannelLogin::OnCancel()
{
    KillTimer(kLoginSelfCancelTimer);
    KillTimer(kLoginWatchTimer);
    Forget();
    done(IDCANCEL);
}

void CDlg_ChannelLogin::OnPaintContent(platform::DeviceContext& dc)
{
    // Leaves the caption and a one pixel border at the left, right and bottom unpainted: at a
    // width of 350 the fill covers x 1 to 348.
    dc.fillSolidRect(QRect(1, CaptionHeight(), width() - 2, height() - CaptionHeight() - 1), kBackground);
    if (!m_icon.isNull())
        dc.transparentBlt(18, 40, m_icon.width(), m_icon.height(), m_icon, 0, 0, m_icon.width(),
                          m_icon.height());
    dc.selectBrush(platform::HollowBrush());
    const platform::Pen old = dc.selectPen(platform::Pen{platform::PenStyle::Solid, 1, kEditFrame});
    // The frame lies outside the edit and reaches 3 pixels above it: the id edit at (83, 108), 249
    // by 18, gets a frame at (82, 105), 251 by 22.
    for (QLineEdit* edit : {m_editId, m_editPassword})
        dc.rectangle(edit->geometry().adjusted(-1, -3, 1, 1));
    CSkinManager* skins = GetSkinManager();
    dc.selectPen(platform::Pen{
        platform::PenStyle::Dot, 1,
        skins != nullptr ? skins->GetColor(kDottedColourSlot) : platform::RGB(0xB9, 0xB9, 0xB9)});
    // With the layout of OnInitDialog these come to 88 + 5 = 93, between the prompt and the id,
    // and 158 + 10 = 168, above the buttons at 180.
    const int first = m_stcPrompt->geometry().bottom() + 1 + 5;
    const int second = m_stcPassword->geometry().bottom() + 1 + 10;
    for (int y : {first, second}) {
        dc.moveTo(QPoint(18, y));
        dc.lineTo(QPoint(332, y));
    }
    dc.selectPen(old);
}

bool RunChannelLoginDialog(QWidget* parent, const QString& title, QString& user, QString& password,
                           std::function<bool()> stillWanted)
{
    // While the program closes no dialog is built at all, and the caller gets the same answer as
    // after a cancel.
    if (platform::IsProgramClosing()) {
        user.clear();
        password.clear();
        return false;
    }
    CDlg_ChannelLogin dialog(parent, title);
    // Only the id is carried in; a password passed by the caller is not shown, and it is
    // overwritten or emptied on return.
    dialog.m_strUserId = user;
    dialog.SetStillWanted(std::move(stillWanted));
    if (dialog.DoModal() == IDOK) {
        user = dialog.m_strUserId;
        password = dialog.m_strPassword;
        return true;
    }
    user.clear();
    password.clear();
    return false;
}
