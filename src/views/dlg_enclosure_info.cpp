/*
 * Builds a small fixed-layout modal window that shows an address and a byte count in read-only
 * fields above one button. The constructor stores both values and creates the labels and fields,
 * still empty. OnInitDialog then fills in the texts, takes colours from the skin and creates the
 * button. Painting uses the background colour read there, and a button command travels through the
 * message map to OnOkButton.
 */
#include "views/dlg_enclosure_info.h"

#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "core/language_strings.h"
#include "platform/colour_ref.h"
#include "platform/device_context.h"
#include "platform/font.h"
#include "platform/message_map.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>

using namespace platform;

namespace {
// The window: its template's width and 10 pixels more, so the fields keep a margin on the right.
constexpr int kWidth = 300 + 10;
constexpr int kHeight = 170;
constexpr int IDS_ENCLOSURE_INFO_TITLE = 51453;
constexpr int IDC_ENCINFO_OK = 1;

}  // namespace

// The number is neither scaled nor grouped, so 1536 gives "1536 bytes"; a negative length keeps
// its minus sign.
QString EnclosureSizeText(int64_t length)
{
    return QString::number(length) + QStringLiteral(" bytes");
}

CDlg_EnclosureInfo::CDlg_EnclosureInfo(QWidget* parent, const QString& url, int64_t length)
    : CSkinDialog(IDD_ENCLOSURE_INFO, parent, LoadLangString(IDS_ENCLOSURE_INFO_TITLE)),
      m_url(url),
      m_length(length),
      m_btnOK(this)
{
    setModal(true);
    resize(kWidth, kHeight);
    const QFont font = CreateFont(12, FW_NORMAL, QStringLiteral("Tahoma"));
    m_stcUrl = new QLabel(QStringLiteral("다운 URL"), this);
    m_stcUrl->setProperty("controlId", IDC_ENCINFO_URL_LABEL);
    m_stcUrl->setGeometry(16, 44, 70, 16);
    m_stcSize = new QLabel(QStringLiteral("파일 크기"), this);
    m_stcSize->setProperty("controlId", IDC_ENCINFO_SIZE_LABEL);
    m_stcSize->setGeometry(16, 100, 70, 16);
    m_editUrl = new QPlainTextEdit(this);
    m_editUrl->setProperty("controlId", IDC_ENCINFO_URL);
    // The width leaves 16 pixels free on the right: 310 - 90 - 16 = 204, so the field ends at 294.
    m_editUrl->setGeometry(90, 40, kWidth - 90 - 16, 50);
    m_editUrl->setReadOnly(true);
    m_editSize = new QLineEdit(this);
    m_editSize->setProperty("controlId", IDC_ENCINFO_SIZE);
    m_editSize->setGeometry(90, 97, kWidth - 90 - 16, 20);
    m_editSize->setReadOnly(true);
    // QLineEdit cuts longer text even when code sets it. The longest int64_t takes 20 characters
    // with its sign, 26 with " bytes", so it fits.
    m_editSize->setMaxLength(50);
    // The list type is spelled out because the four pointers differ in type and a bare braced list
    // would not deduce.
    for (QWidget* control : std::initializer_list<QWidget*>{m_stcUrl, m_stcSize, m_editUrl, m_editSize})
        control->setFont(font);
    for (QLabel* label : {m_stcUrl, m_stcSize})
        label->setAutoFillBackground(false);
}

CDlg_EnclosureInfo::~CDlg_EnclosureInfo() = default;

const MessageMap* CDlg_EnclosureInfo::messageMap() const
{
    // Built on the first call and shared by all instances, so it must hold nothing that belongs to
    // one dialog.
    static const MessageMap map = MessageMapOf<CDlg_EnclosureInfo>(CSkinDialog::messageMap())
                                      .onCommand(IDC_ENCINFO_OK, &CDlg_EnclosureInfo::OnOkButton)
                                      .build();
    return &map;
}

bool CDlg_EnclosureInfo::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    m_clrBackground = SkinQColor(SC_CUSTOMDLG_BACKGROUND);
    for (QLabel* label : {m_stcUrl, m_stcSize}) {
        // Changing a copy of the label's palette keeps its other colour roles.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, SkinQColor(SC_OPML_IMPORT_TITLE_TEXT));
        label->setPalette(palette);
    }
    // The address is shown whole: the field is read only, so no typing limit can apply to it.
    m_editUrl->setPlainText(m_url);
    m_editSize->setText(EnclosureSizeText(m_length));

    // Centred by integer division: (310 - 73) / 2 = 118, with the top at 170 - 40 = 130. The id
    // must match the one in messageMap, or a click never reaches OnOkButton.
    m_btnOK.Create(QStringLiteral("OK"), QRect((kWidth - 73) / 2, kHeight - 40, 73, 25), this,
                   IDC_ENCINFO_OK);
    CSkinManager* skin = GetSkinManager();
    m_btnOK.SetNormalBitmap(skin->GetPart(12));
    m_btnOK.SetHoverBitmap(skin->GetPart(13));
    m_btnOK.SetPressedBitmap(skin->GetPart(14));
    m_btnOK.SetDisabledBitmap(skin->GetPart(15));
    m_btnOK.ShowText(false);
    m_btnOK.resize(73, 25);
    m_btnOK.setFocus();
    return true;
}

void CDlg_EnclosureInfo::OnPaintContent(DeviceContext& dc)
{
    QPainter& painter = dc.painter();
    // Leaves the caption strip and a 5 pixel frame at the sides and bottom unfilled.
    painter.fillRect(rect().adjusted(5, m_nCaptionHeight, -5, -5), m_clrBackground);
}
