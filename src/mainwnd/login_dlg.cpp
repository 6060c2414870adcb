/*
 * Runs the account login form: it checks the input, puts the id and a password digest into the
 * settings and leaves the login itself to the main window, reached by posted messages. OnLogIn
 * locks the fields, starts a timer and raises m_bLoginRunning; the reply, the timeout and a cancel
 * all meet in OnLoginResult, which clears that flag so that later results of the same attempt are
 * dropped. LayoutControls computes rectangles that both the painting and the mouse handlers use,
 * because the links are painted text and not widgets. A small helper class opens web pages on the
 * desktop.
 */
#include "mainwnd/login_dlg.h"

#include "controls/drawing_helpers.h"
#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "controls/vexo_message_box.h"
#include "core/hashing.h"
#include "core/language_strings.h"
#include "core/local_properties.h"
#include "core/text_convert.h"
#include "links/service_settings.h"
#include "platform/desktop_integration.h"
#include "platform/device_context.h"
#include "platform/font.h"
#include "platform/message_queue.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

using namespace platform;

namespace {

constexpr int kWidth = 322;
constexpr int kHeight = 263;
constexpr int kCaption = 27;
constexpr int kMinPassword = 4;
const QColor kLinkColour(0x00, 0x3D, 0x61);
const QColor kLinkHoverColour(0x1D, 0x7D, 0x7D);

// A part the skin lacks gives an empty size; OnPaintContent then leaves out the panel frame when
// the corner is the missing one.
QSize PartSize(int part)
{
    const CBitmap* bitmap = GetSkinManager()->GetPart(part);
    return bitmap != nullptr ? bitmap->image().size() : QSize();
}

// The text shown in the password field in place of a stored password. OnLogIn compares the field
// with it to tell an untouched field from a typed password, so both sides must use this function.
QString Mask()
{
    return LoadLangString(51585);
}

}  // namespace

// ---- CDefaultBrowser ----

QString CDefaultBrowser::GetPath()
{
    // Only a non-empty answer is kept; while none is found, each call asks the desktop again.
    if (m_path.isEmpty())
        ReadDefaultApplication(QStringLiteral("x-scheme-handler/http"), m_path);
    return m_path;
}

bool CDefaultBrowser::Open(const QString& url, bool /*useBrowser*/)
{
    // The desktop hands the page to the user's browser; no command line is ever built.
    const QUrl page(url);
    if (!page.isValid() ||
        (page.scheme() != QStringLiteral("http") && page.scheme() != QStringLiteral("https")))
        return false;
    return QDesktopServices::openUrl(page);
}

// ---- CLoginDlg ----

CLoginDlg::CLoginDlg(QWidget* parent, CLocalProperties& settings)
    : CSkinDialog(IDD_LOGIN, parent, QString()),
      m_settings(settings),
      m_btnLogIn(this),
      m_chkSavePassword(this),
      m_chkAutoLogin(this)
{
    setModal(false);
    // Both edits are children of the dialog, so Qt deletes them with it.
    m_editId = new QLineEdit(this);
    m_editId->setMaxLength(64);
    m_editId->setFrame(false);
    m_editPassword = new QLineEdit(this);
    // setText() also cuts to this length. The text from Mask() must therefore have at most 16
    // characters, and at least kMinPassword, or OnLogIn would not accept it as the untouched mask.
    m_editPassword->setMaxLength(16);
    m_editPassword->setEchoMode(QLineEdit::Password);
    m_editPassword->setFrame(false);
    setTabOrder(m_editId, m_editPassword);
    setTabOrder(m_editPassword, &m_chkSavePassword);
    setTabOrder(&m_chkSavePassword, &m_chkAutoLogin);
    setTabOrder(&m_chkAutoLogin, &m_btnLogIn);
    // Without tracking, move events come only while a button is held and the links would not light
    // up on hover.
    setMouseTracking(true);
}

CLoginDlg::~CLoginDlg() = default;

const MessageMap* CLoginDlg::messageMap() const
{
    static const MessageMap map = MessageMapOf<CLoginDlg>(CSkinDialog::messageMap())
                                      .onCommand(IDC_ACCOUNT_LOGIN, &CLoginDlg::OnLogInButton)
                                      .on(WM_VEXO_LOGINRESULT, &CLoginDlg::OnLoginResultMessage)
                                      .on(WM_TIMER, &CLoginDlg::OnTimerMessage)
                                      .build();
    return &map;
}

bool CLoginDlg::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    // The order matters: LayoutControls needs the button and bullet sizes read here, and the width
    // set by resize().
    LoadLoginSkinParts();
    m_penDotted = QPen(SkinQColor(SC_CUSTOMDLG_DOTLINE), 1, Qt::DotLine);
    move(0, 0);
    resize(kWidth, kHeight);
    LayoutControls();

    // The stored id "@VEXO" is shown as an empty field, so OnLogIn will ask for a real one.
    QString id = m_settings.GetAccountId();
    if (id == QStringLiteral("@VEXO"))
        id.clear();
    m_editId->setText(id);
    const bool save = m_settings.GetSavePassword() != 0;
    m_chkSavePassword.setChecked(save);
    // The mask appears only when saving is on and a digest of at least 4 characters is stored.
    // Otherwise auto-login is shown unticked whatever its stored flag says, as there is nothing to
    // log in with.
    if (save && m_settings.GetEncodedPass().size() >= 4) {
        m_editPassword->setText(Mask());
        m_chkAutoLogin.setChecked(m_settings.GetAutoLogin() != 0);
    } else {
        m_editPassword->clear();
        m_chkAutoLogin.setChecked(false);
    }
    setWindowTitle(LoadLangString(51576));
    m_strTitle = windowTitle();
    UpdateTitleRect();
    if (parentWidget() != nullptr)
        move(parentWidget()->geometry().center() - rect().center());
    return true;
}

void CLoginDlg::LoadLoginSkinParts()
{
    CSkinManager* skin = GetSkinManager();
    // The normal picture sets the button's size; the hover, pressed and disabled pictures are
    // shown in the same rectangle.
    m_sizeButton = PartSize(95);
    m_btnLogIn.Create(QString(), QRect(QPoint(0, 0), m_sizeButton), this, IDC_ACCOUNT_LOGIN);
    m_btnLogIn.SetNormalBitmap(skin->GetPart(95));
    m_btnLogIn.SetHoverBitmap(skin->GetPart(96));
    m_btnLogIn.SetPressedBitmap(skin->GetPart(97));
    m_btnLogIn.SetDisabledBitmap(skin->GetPart(98));
    m_btnLogIn.ShowText(false);
    m_sizeCorner = PartSize(99);
    m_sizeBullet = PartSize(108);
}

void CLoginDlg::LayoutControls()
{
    const QString face = QStringLiteral("굴림");
    m_fontTitle = CreateFont(12, FW_BOLD, face);
    m_fontLabel = CreateFont(12, FW_NORMAL, face);
    m_fontEdit = CreateFont(12, FW_NORMAL, face);
    m_fontLink = CreateFont(11, FW_NORMAL, face);
    m_fontLinkHover = m_fontLink;
    m_fontLinkHover.setUnderline(true);
    m_penBox = QPen(QColor(0xAE, 0xCB, 0xDC), 1, Qt::SolidLine);

    m_chkAutoLogin.setText(LoadLangString(51581));
    m_chkSavePassword.setText(LoadLangString(51580));
    for (QWidget* control :
         {static_cast<QWidget*>(&m_chkAutoLogin), static_cast<QWidget*>(&m_chkSavePassword),
          static_cast<QWidget*>(m_editId), static_cast<QWidget*>(m_editPassword)})
        control->setFont(m_fontEdit);
    m_chkAutoLogin.SetTransparent(true);
    m_chkSavePassword.SetTransparent(true);
    m_editId->setTextMargins(3, 0, 3, 0);
    m_editPassword->setTextMargins(3, 0, 3, 0);
    // clicked comes from the user's action and not from setChecked(), so the two handlers can
    // change each other's box without calling each other.
    QObject::connect(&m_chkAutoLogin, &QCheckBox::clicked, this, [this] { OnAutoLoginClicked(); });
    QObject::connect(&m_chkSavePassword, &QCheckBox::clicked, this, [this] { OnSavePasswordClicked(); });

    const int top = kCaption;
    // These metrics must come from the fonts used for drawing. The check boxes were given
    // m_fontEdit above, so their widths are measured with it. Each block below is placed from the
    // bottom of the one before, so a taller title font moves everything under it down.
    const QFontMetrics title(m_fontTitle), label(m_fontLabel), link(m_fontLink), check(m_fontEdit);
    m_rcTitle = QRect(0, top + 37, width(), title.height());
    const int titleBottom = m_rcTitle.bottom() + 1;
    const QString syncHelp = LoadLangString(51600);
    m_rcSyncHelp = QRect(41, titleBottom + 3, link.horizontalAdvance(syncHelp) + 1, link.height() + 2);
    // Both rows use the width of the password label (51579), so the two boxes start in the same
    // column; the id label has to fit in that width too.
    const int labelRight = 51 + label.horizontalAdvance(LoadLangString(51579)) + 1;
    // Rows are 18 pixels high (from 42 up to 60 below the title) and 23 apart, which leaves 5
    // pixels between them. The - 1 terms are there because this QRect constructor takes the last
    // pixel inside.
    m_rcIdLabel = QRect(QPoint(51, titleBottom + 42), QPoint(labelRight - 1, titleBottom + 60 - 1));
    m_rcPasswordLabel = m_rcIdLabel.translated(0, 23);
    m_rcIdBox = QRect(labelRight, m_rcIdLabel.top(), 110, m_rcIdLabel.height());
    m_rcPasswordBox = m_rcIdBox.translated(0, 23);
    // Centres a 13-pixel edit in its painted box. For a height of 18, spare is 5: 3 pixels go
    // above and 2 below. The 1 pixel at each side keeps the painted border visible.
    auto placeEdit = [](QLineEdit* edit, const QRect& box) {
        const int spare = box.height() - 13;
        edit->setGeometry(box.adjusted(1, spare - spare / 2, -1, -(spare / 2)));
    };
    placeEdit(m_editId, m_rcIdBox);
    placeEdit(m_editPassword, m_rcPasswordBox);
    m_btnLogIn.setGeometry(QRect(QPoint(m_rcIdBox.right() + 1 + 4, m_rcIdBox.top()), m_sizeButton));

    const int checkTop = m_rcPasswordLabel.bottom() + 1 + 16;
    const QString saveText = m_chkSavePassword.text();
    // The 20 extra pixels make room for the check mark beside the text. The auto-login box starts
    // 20 pixels after this one and takes the rest of the dialog's width.
    const QRect save(51, checkTop, check.horizontalAdvance(saveText) + 20, check.height() + 1);
    m_chkSavePassword.setGeometry(save);
    m_chkAutoLogin.setGeometry(
        QRect(QPoint(save.right() + 1 + 20, checkTop), QPoint(width() - 1, save.bottom())));
    m_rcChecks = save.united(m_chkAutoLogin.geometry());

    const int linksTop = m_rcChecks.bottom() + 1 + 23;
    const int linksBottom = m_rcChecks.bottom() + 1 + 36;
    m_rcSignUp = QRect(QPoint(126, linksTop), QPoint(194 - 1, linksBottom - 1));
    // The width covers the bullet as well as the text, so a click on the bullet counts as a click
    // on the link.
    const int findWidth = link.horizontalAdvance(LoadLangString(51583)) + m_sizeBullet.width() + 6;
    m_rcFindPassword = QRect(195, linksTop, findWidth, linksBottom - linksTop);
}

// Link numbers are shared with m_nHoverLink. An unknown number gives a null rectangle, which
// contains no point.
QRect CLoginDlg::LinkRect(int link) const
{
    switch (link) {
        case 0:
            return m_rcSignUp;
        case 1:
            return m_rcFindPassword;
        case 2:
            return m_rcSyncHelp;
        default:
            return QRect();
    }
}

void CLoginDlg::OnPaintContent(DeviceContext& dc)
{
    QPainter& painter = dc.painter();
    CSkinManager* skin = GetSkinManager();
    // The inner panel: a nine-piece frame from the skin.
    const QRect panel = rect().adjusted(10, kCaption + 10, -10, -10);
    auto image = [&](int part) {
        const CBitmap* bitmap = skin->GetPart(part);
        return bitmap != nullptr ? bitmap->image() : QImage();
    };
    const QSize c = m_sizeCorner;
    // The corners keep their size, the edges stretch along one direction and the centre along
    // both. The frame is skipped when the corners would leave no room between them, since the
    // stretched pieces would have no area.
    if (!c.isEmpty() && panel.width() > 2 * c.width() && panel.height() > 2 * c.height()) {
        const QRect inside = panel.adjusted(c.width(), c.height(), -c.width(), -c.height());
        painter.drawImage(panel.topLeft(), image(99));
        painter.drawImage(QPoint(inside.right() + 1, panel.top()), image(101));
        painter.drawImage(QPoint(panel.left(), inside.bottom() + 1), image(105));
        painter.drawImage(QPoint(inside.right() + 1, inside.bottom() + 1), image(107));
        painter.drawImage(QRect(inside.left(), panel.top(), inside.width(), c.height()), image(100));
        painter.drawImage(QRect(panel.left(), inside.top(), c.width(), inside.height()), image(102));
        painter.drawImage(QRect(inside.right() + 1, inside.top(), c.width(), inside.height()), image(104));
        painter.drawImage(QRect(inside.left(), inside.bottom() + 1, inside.width(), c.height()), image(106));
        painter.drawImage(inside, image(103));
    }
    painter.setPen(m_penDotted);
    painter.drawLine(40, m_rcIdLabel.top() - 10, width() - 40, m_rcIdLabel.top() - 10);
    painter.drawLine(40, m_rcChecks.bottom() + 10, width() - 40, m_rcChecks.bottom() + 10);

    painter.setFont(m_fontTitle);
    painter.setPen(SkinQColor(SC_LOGIN_TITLE_TEXT));
    painter.drawText(m_rcTitle, Qt::AlignCenter | Qt::TextSingleLine, LoadLangString(51577));

    const bool helpHover = m_nHoverLink == 2;
    painter.setFont(helpHover ? m_fontLinkHover : m_fontLink);
    painter.setPen(helpHover ? kLinkHoverColour : kLinkColour);
    painter.drawText(m_rcSyncHelp, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     LoadLangString(51600));
    painter.setFont(m_fontLabel);
    painter.drawText(m_rcIdLabel, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     LoadLangString(51578));
    painter.drawText(m_rcPasswordLabel, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     LoadLangString(51579));

    painter.setPen(m_penBox);
    painter.setBrush(Qt::white);
    // drawRect() with a one-pixel pen covers one pixel more than the rectangle's width and height;
    // the - 1 keeps the border inside the box that placeEdit relied on.
    painter.drawRect(m_rcIdBox.adjusted(0, 0, -1, -1));
    painter.drawRect(m_rcPasswordBox.adjusted(0, 0, -1, -1));
    painter.setBrush(Qt::NoBrush);

    // The sync help link is drawn separately above because it has no bullet. Here the text starts
    // 10 pixels in, to the right of the bullet.
    for (int link : {0, 1}) {
        const QRect r = LinkRect(link);
        DrawBitmapTransparent(dc, skin->GetPart(108), r.left(), r.top() + 3, kColourKey);
        const bool hover = m_nHoverLink == link;
        painter.setFont(hover ? m_fontLinkHover : m_fontLink);
        painter.setPen(hover ? kLinkHoverColour : kLinkColour);
        painter.drawText(r.adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         LoadLangString(link == 0 ? 51582 : 51583));
    }
}

void CLoginDlg::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    int hover = -1;
    for (int link : {0, 1, 2}) {
        if (LinkRect(link).contains(p)) {
            hover = link;
            break;
        }
    }
    if (hover >= 0)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    // Repaints only when the link under the pointer changes, not on each move.
    if (hover != m_nHoverLink) {
        m_nHoverLink = hover;
        update();
    }
    CSkinDialog::mouseMoveEvent(event);
}

void CLoginDlg::leaveEvent(QEvent* event)
{
    // No move event arrives once the pointer is outside, so the highlight and the hand cursor must
    // be cleared here.
    m_nHoverLink = -1;
    unsetCursor();
    update();
    CSkinDialog::leaveEvent(event);
}

void CLoginDlg::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // A left press on a link is used up here; other presses go on to the base class.
    if (event->button() == Qt::LeftButton) {
        if (m_rcFindPassword.contains(p)) {
            OpenServicePage(QStringLiteral("/findpasswd"));
            return;
        }
        if (m_rcSignUp.contains(p)) {
            OpenServicePage(QStringLiteral("/join"));
            return;
        }
        if (m_rcSyncHelp.contains(p)) {
            if (m_openSyncHelp)
                m_openSyncHelp();
            return;
        }
    }
    CSkinDialog::mousePressEvent(event);
}

void CLoginDlg::OpenServicePage(const QString& path)
{
    // An empty address from ServiceUrl opens nothing, and the user gets no message.
    const QString url = ServiceUrl(kWebService, path);
    if (!url.isEmpty())
        CDefaultBrowser().Open(url, true);
}

// Together with OnSavePasswordClicked this keeps one rule: auto-login is never left ticked by a
// click without a saved password. Ticking auto-login ticks saving; unticking saving unticks
// auto-login.
void CLoginDlg::OnAutoLoginClicked()
{
    if (m_chkAutoLogin.isChecked())
        m_chkSavePassword.setChecked(true);
}

void CLoginDlg::OnSavePasswordClicked()
{
    if (!m_chkSavePassword.isChecked())
        m_chkAutoLogin.setChecked(false);
}

void CLoginDlg::SetEditsEnabled(bool enabled)
{
    m_editId->setEnabled(enabled);
    m_editPassword->setEnabled(enabled);
}

void CLoginDlg::Post(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Before SetMainWindow has supplied a window the message is dropped. A login started then gets
    // no reply and ends through the timer.
    if (m_hMainWnd)
        PostMessage(m_hMainWnd, message, wParam, lParam);
}

void CLoginDlg::OnLogIn()
{
    // A second press or Enter during a running login must not post another request.
    if (m_bLoginRunning)
        return;
    const QString id = m_editId->text();
    const QString password = m_editPassword->text();
    if (id.isEmpty()) {
        VexoMessageBox(LoadLangString(51449), VMB_OK);
        return;
    }
    if (password.isEmpty()) {
        VexoMessageBox(LoadLangString(51450), VMB_OK);
        return;
    }
    if (password.size() < kMinPassword) {
        VexoMessageBox(LoadLangString(51451).replace(QStringLiteral("%d"), QString::number(kMinPassword)),
                       VMB_OK);
        return;
    }
    // An untouched mask means that the digest already in the settings is used again. A typed
    // password is converted to ANSI bytes, hashed with MD5 and stored as lower-case hex; the text
    // itself is not stored here.
    if (password != Mask()) {
        QByteArray ansi;
        WideToAnsi(password, ansi, 128);
        QByteArray hex;
        Md5HexOfText(ansi.constData(), hex);
        m_settings.SetEncodedPass(QString::fromLatin1(hex).toLower());
    }
    // The id and digest must be in the settings before the message goes out, because the main
    // window logs in with the stored values.
    m_settings.SetAccountId(id);
    SetEditsEnabled(false);
    Post(WM_VEXO_LOGINOK, 0, 0);
    SetTimer(kLoginTimer, kLoginTimeoutMs);
    // Set after Post, which relies on the message being queued: a reply handled inside that call
    // would find the flag clear and be ignored by OnLoginResult.
    m_bLoginRunning = true;
}

LRESULT CLoginDlg::OnTimerMessage(WPARAM wParam, LPARAM)
{
    if (wParam != kLoginTimer)
        return 0;
    // Stopped first, so that it cannot fire again while OnLoginResult waits in a message box. A
    // timer that fires after the reply does no harm to the state, as the cleared flag makes
    // OnLoginResult return.
    KillTimer(kLoginTimer);
    OnLoginResult(VLC_TIMEOUT, 0);
    return 0;
}

LRESULT CLoginDlg::OnLoginResultMessage(WPARAM wParam, LPARAM lParam)
{
    OnLoginResult(static_cast<int>(wParam), lParam);
    return 0;
}

// done(1) is used for success and cancel alike, so the dialog's result does not tell them apart;
// the code in the posted message does.
void CLoginDlg::End(int code, LPARAM lParam)
{
    hide();
    done(1);
    Post(WM_VEXO_LOGINDONE, static_cast<WPARAM>(code), lParam);
}

void CLoginDlg::OnLoginResult(int code, LPARAM lParam)
{
    if (!m_bLoginRunning)
        return;
    // Cleared, and the fields unlocked, before any message box opens, so the dialog is ready for
    // another try. The save-password choice is stored for every code, failures included.
    m_bLoginRunning = false;
    SetEditsEnabled(true);
    m_settings.SetSavePassword(m_chkSavePassword.isChecked() ? 1 : 0);
    switch (code) {
        case VLC_OK:
            // With saving unticked the stored auto-login flag stays as it was; OnInitDialog
            // ignores it in that case.
            if (m_chkSavePassword.isChecked())
                m_settings.SetAutoLogin(m_chkAutoLogin.isChecked() ? 1 : 0);
            End(VLC_OK, lParam);
            return;
        case VLC_CANCELLED:
            End(VLC_CANCELLED, 0);
            return;
        // Has its own case, and no row in GetLoginMessage, because confirming the box also opens
        // the registration page.
        case VLC_NO_ID:
            if (VexoMessageBox(LoadLangString(51584), LoadLangString(51576), VMB_OK) == IDOK)
                OpenServicePage(QStringLiteral("/adduser.php"));
            return;
        // Ends the attempt without a message; the dialog stays open.
        case VLC_NOTHING:
            return;
        default:
            VexoMessageBox(GetLoginMessage(code), VMB_OK);
            return;
    }
}

void CLoginDlg::OnCancel()
{
    // OnLoginResult ignores results while no login runs, so the flag is forced on to let a cancel
    // through from an idle dialog too. It is cleared again there, and End posts WM_VEXO_LOGINDONE
    // with 100 before the base class handles the cancel.
    m_bLoginRunning = true;
    OnLoginResult(VLC_CANCELLED, 0);
    CSkinDialog::OnCancel();
}

QString CLoginDlg::GetLoginMessage(int code)
{
    static const struct {
        int code;
        int stringId;
    } kTexts[] = {{VLC_TIMEOUT, 51596},     {VLC_NO_LOGIN_PAGE, 51592},
                  {VLC_SERVER, 51856},      {VLC_WRONG_PASSWORD, 51588},
                  {VLC_NO_DATABASE, 51590}, {VLC_BAD_DATA, 51591},
                  {VLC_NETWORK, 51593},     {VLC_MAINTENANCE, 51594},
                  {VLC_NO_USER, 51595},     {VLC_WRONG_PASSWORD_CAPS, 51589}};
    // A code without a row gets the general text with its number added: 999 ends in "error code
    // [999]" on a second line.
    for (const auto& text : kTexts) {
        if (text.code == code)
            return LoadLangString(text.stringId);
    }
    return LoadLangString(51586) + QStringLiteral("\r\nerror code [%1]").arg(code);
}
