/*
 * Builds and paints the fixed-size program-information dialog. The constructor only creates the
 * labels and places them; OnInitDialog then supplies what comes from the skin, the language
 * strings and the version, and creates the button. OnPaintContent uses the pen and background
 * colour that OnInitDialog stored, and the message map leads the button's command to OnOkButton,
 * which ends in OnOK.
 */
#include "mainwnd/about_dlg.h"

#include "controls/resource_ids.h"
#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "core/language_strings.h"
#include "core/version_info.h"
#include "platform/colour_ref.h"
#include "platform/device_context.h"
#include "platform/font.h"

#include <QIcon>
#include <QLabel>
#include <QPainter>

using namespace platform;

namespace {
// The dialog's size, from its template (Tahoma 9).
constexpr int kWidth = 300;
constexpr int kHeight = 200;

// Works on a copy of the label's palette, so the other colour roles stay as they were; WindowText
// is the role a QLabel draws its text in.
void SetTextColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}
}  // namespace

QString AboutVersionText(const QString& versionText)
{
    // Both values go into one arg call, so a percent sign in the version text is not taken for a
    // placeholder. "1.0 (B5)" becomes "VEXO  1.0 ", a line break, then "(B5)"; text without "(B"
    // stays on one line.
    QString text = QStringLiteral("%1 %2").arg(QStringLiteral("VEXO "), versionText);
    text.replace(QStringLiteral("(B"), QStringLiteral("\r\n(B"));
    return text;
}

CAboutDlg::CAboutDlg(QWidget* parent) : CSkinDialog(IDD_ABOUTBOX, parent, QString()), m_btnOK(this)
{
    setModal(true);
    resize(kWidth, kHeight);
    const QFont font = CreateFont(12, FW_NORMAL, QStringLiteral("Tahoma"));
    m_stcIcon = new QLabel(this);
    m_stcIcon->setGeometry(18, 44, 32, 32);
    m_stcVersion = new QLabel(this);
    m_stcVersion->setGeometry(62, 44, kWidth - 62 - 14, 36);
    m_stcNotice = new QLabel(QStringLiteral("RSS/Atom 피드 리더 VEXO. 모든 권리 보유."), this);
    m_stcNotice->setGeometry(18, 92, kWidth - 32, 18);
    m_stcSlogan = new QLabel(QStringLiteral("하루의 시작, RSS리더 벡소"), this);
    m_stcSlogan->setGeometry(18, 120, kWidth - 32, 20);
    // The slogan gets this font only until OnInitDialog gives it the larger bold one.
    for (QLabel* label : {m_stcVersion, m_stcNotice, m_stcSlogan}) {
        label->setFont(font);
        label->setAutoFillBackground(false);
    }
    m_stcVersion->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

CAboutDlg::~CAboutDlg() = default;

const MessageMap* CAboutDlg::messageMap() const
{
    // Built once, on the first call, and chained to the base dialog's map, so the base's own
    // entries stay reachable.
    static const MessageMap map = MessageMapOf<CAboutDlg>(CSkinDialog::messageMap())
                                      .onCommand(IDC_ABOUT_OK, &CAboutDlg::OnOkButton)
                                      .build();
    return &map;
}

bool CAboutDlg::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    m_penFrame = QPen(QColor(0xB9, 0xB9, 0xB9), 1, Qt::SolidLine);
    m_clrBackground = SkinQColor(SC_CUSTOMDLG_BACKGROUND);
    m_fontSlogan = CreateFont(15, FW_BOLD, QStringLiteral("Tahoma"));
    m_stcSlogan->setFont(m_fontSlogan);
    SetTextColour(m_stcSlogan, SkinQColor(SC_COMMON_SYSTEM1_TEXT));
    SetTextColour(m_stcVersion, SkinQColor(SC_COMMON_SYSTEM2_TEXT));
    SetTextColour(m_stcNotice, SkinQColor(SC_COMMON_SYSTEM2_TEXT));

    const QIcon icon(ResourcePath(IDR_MAINFRAME));
    m_stcIcon->setPixmap(icon.pixmap(32, 32));

    // The x of 0 is provisional: the last step of this method centres the button. The y is final,
    // 200 - 40 = 160.
    m_btnOK.Create(QStringLiteral("OK"), QRect(0, kHeight - 40, 73, 25), this, IDC_ABOUT_OK);
    CSkinManager* skin = GetSkinManager();
    m_btnOK.SetNormalBitmap(skin->GetPart(12));
    m_btnOK.SetHoverBitmap(skin->GetPart(13));
    m_btnOK.SetPressedBitmap(skin->GetPart(14));
    m_btnOK.SetDisabledBitmap(skin->GetPart(15));
    m_btnOK.ShowText(false);
    m_btnOK.resize(73, 25);

    setWindowTitle(LoadLangString(51573));
    m_strTitle = windowTitle();
    UpdateTitleRect();

    m_strVersion = AboutVersionText(GetVersionText());
    // m_strVersion keeps the "\r\n" that VersionText hands out; only the label's copy is reduced
    // to a bare line feed.
    QString shown = m_strVersion;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_stcVersion->setText(shown);

    // Must follow the resize above, since it uses the button's final width: (300 - 73) / 2 gives x
    // = 113.
    m_btnOK.move((width() - m_btnOK.width()) / 2, m_btnOK.y());
    return true;
}

void CAboutDlg::OnPaintContent(DeviceContext& dc)
{
    QPainter& painter = dc.painter();
    painter.setPen(m_penFrame);
    painter.setBrush(m_clrBackground);
    const QRect inner = rect().adjusted(5, 30, -5, -5);
    // With a one-pixel pen drawRect covers one pixel more to the right and below than the
    // rectangle's size, so it is shrunk by one to keep the frame within inner.
    painter.drawRect(inner.adjusted(0, 0, -1, -1));
}
