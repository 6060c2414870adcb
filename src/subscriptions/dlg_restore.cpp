/*
 * Shows a list of time stamps as readable rows and hands back the one selected when OK is pressed.
 * The times have to be supplied before the dialog is initialised, because OnInitDialog fills the
 * list from them once. Each row keeps its raw time beside its text, and OnOK reads that value back
 * into the result. Layout also happens in OnInitDialog, from top to bottom, since the list takes
 * whatever height the wrapped explanation leaves above the buttons. The list's border is drawn by
 * the dialog's own painting.
 */
#include "subscriptions/dlg_restore.h"

#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "core/language_strings.h"
#include "platform/device_context.h"
#include "platform/font.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>

using platform::COLORREF;

namespace {

constexpr int IDS_RESTORE_TITLE = 51853;
constexpr COLORREF kFramePen = platform::RGB(0xB9, 0xB9, 0xB9);
constexpr COLORREF kWhite = platform::RGB(0xFF, 0xFF, 0xFF);
// Where the explanation starts and how far the list keeps from the sides.
constexpr int kSideMargin = 20;
constexpr int kExplanationTop = 42;
constexpr int kButtonWidth = 73;
constexpr int kButtonHeight = 25;

}  // namespace

QString RestorePointText(int64_t time)
{
    const QLocale locale = QLocale::system();
    const QDateTime local = QDateTime::fromSecsSinceEpoch(time);
    // The long time form carries the seconds (two starts within a minute stay apart); its time
    // zone name is left out, the point is always shown in local time.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // Removing the zone letters can leave a blank at the end: "h:mm:ss AP t" becomes "h:mm:ss AP
    // ", which is why the format is trimmed below.
    timeFormat.remove(QLatin1Char('t'));
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), timeFormat.trimmed());
}

CDlg_Restore::CDlg_Restore(QWidget* parent)
    : CSkinDialog(IDD_RESTORE, parent, QString()), m_listPoints(this), m_btnCancel(this), m_btnOK(this)
{
    setModal(true);
    resize(kRestoreDialogWidth, kRestoreDialogHeight);
    m_stcExplanation = new QLabel(this);
    m_stcExplanation->setProperty("controlId", IDC_RESTORE_EXPLANATION);
    m_stcExplanation->setWordWrap(true);
    m_stcExplanation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_listPoints.setControlId(IDC_RESTORE_POINTS);
    m_listPoints.setFrameShape(QFrame::NoFrame);
    // The buttons start with empty rectangles and get their places in OnInitDialog. Their ids must
    // match the entries in messageMap, or a click reaches no handler here.
    m_btnOK.Create(QStringLiteral("확 인"), QRect(), this, IDOK);
    m_btnCancel.Create(QStringLiteral("취 소"), QRect(), this, IDCANCEL);
}

CDlg_Restore::~CDlg_Restore() = default;

const platform::MessageMap* CDlg_Restore::messageMap() const
{
    // Built on the first call and shared by all instances, so it must hold nothing that belongs to
    // one dialog.
    static const platform::MessageMap map = platform::MessageMapOf<CDlg_Restore>(CSkinDialog::messageMap())
                                                .onCommand(IDOK, &CDlg_Restore::OnOkButton)
                                                .onCommand(IDCANCEL, &CDlg_Restore::OnCancelButton)
                                                .build();
    return &map;
}

void CDlg_Restore::SetBackupPoints(const QList<int64_t>& times)
{
    // Repeated calls add up; neither duplicates nor order are changed here.
    m_points.append(times);
}

bool CDlg_Restore::OnInitDialog()
{
    m_strTitle = LoadLangString(IDS_RESTORE_TITLE);
    CSkinDialog::OnInitDialog();

    m_crBackground = SkinColorRef(SC_CUSTOMDLG_BACKGROUND);
    m_fontText = platform::CreateFont(13, platform::FW_NORMAL, QStringLiteral("Tahoma"));

    // The explanation, as high as its text needs at its width.
    m_stcExplanation->setFont(m_fontText);
    m_stcExplanation->setText(
        QStringLiteral("복원을 원하는 시점을 선택하신 후 ‘복원’ 버튼을 누르시면 삭제된 "
                       "그룹과 채널을 복구할 수 있습니다."));
    QPalette palette = m_stcExplanation->palette();
    // COLORREF and QRgb store red and blue in opposite order, hence the conversion.
    palette.setColor(QPalette::WindowText,
                     QColor::fromRgb(platform::QRgbFromColorRef(SkinColorRef(SC_COMMON_SYSTEM2_TEXT))));
    m_stcExplanation->setPalette(palette);
    m_stcExplanation->setAutoFillBackground(false);
    const int textWidth = width() - 2 * kSideMargin;
    // Only the width limits the wrapping; the height of 1000 is just ample room for measuring.
    const QRect bound =
        QFontMetrics(m_fontText)
            .boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                          m_stcExplanation->text());
    m_stcExplanation->setGeometry(kSideMargin, kExplanationTop, textWidth, bound.height());

    const int okTop = height() - 37;
    // At width 320, OK spans 82 to 155 and Cancel 165 to 238, which leaves 82 on both sides and a
    // gap of 10.
    m_btnOK.setGeometry(width() / 2 - 78, okTop, kButtonWidth, kButtonHeight);
    m_btnCancel.setGeometry(width() / 2 + 5, okTop, kButtonWidth, kButtonHeight);

    // QRect::bottom() is the last row inside the rectangle, so the 1 steps past it before the gap
    // of 20 is added.
    const int listTop = m_stcExplanation->geometry().bottom() + 1 + 20;
    const QRect list(QPoint(kSideMargin, listTop), QPoint(width() - kSideMargin - 1, okTop - 20 - 1));
    // The inset of one pixel leaves room for the frame that OnPaintContent draws; change both
    // together.
    m_listPoints.setGeometry(list.adjusted(1, 1, -1, -1));

    if (CSkinManager* skins = GetSkinManager()) {
        m_btnCancel.SetBitmaps(skins->GetPart(16), skins->GetPart(17), skins->GetPart(18), skins->GetPart(19),
                               kButtonWidth, kButtonHeight);
        m_btnOK.SetBitmaps(skins->GetPart(12), skins->GetPart(13), skins->GetPart(14), skins->GetPart(15),
                           kButtonWidth, kButtonHeight);
    }

    // The skin's images carry the buttons' words.
    m_btnOK.ShowText(false);
    m_btnCancel.ShowText(false);

    m_listPoints.SetColors(SkinColorRef(SC_CONFIG_MENU_SEL_BG), SkinColorRef(SC_CONFIG_MENU_SEL_TEXT),
                           SkinColorRef(SC_CONFIG_MENU_UNSEL_BG), SkinColorRef(SC_CONFIG_MENU_UNSEL_TEXT),
                           kWhite, kWhite);
    m_listPoints.setFont(m_fontText);

    for (int64_t time : m_points) {
        // The raw time goes into the item's user data because the row text depends on the locale
        // and is not meant to be parsed back.
        const int index = m_listPoints.AddString(RestorePointText(time));
        if (QListWidgetItem* item = m_listPoints.item(index))
            item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(time));
    }
    // Preselects the first point as supplied, so OK without a click takes that one.
    if (m_listPoints.count() > 0)
        m_listPoints.SetCurSel(0);
    return true;
}

void CDlg_Restore::OnOK()
{
    // A current item may be unselected, so both are checked. With an empty list the result stays 0
    // although the dialog still ends with IDOK, so callers must test the time too.
    if (QListWidgetItem* item = m_listPoints.currentItem(); item != nullptr && item->isSelected())
        m_chosenTime = item->data(Qt::UserRole).toLongLong();
    done(IDOK);
}

void CDlg_Restore::OnPaintContent(platform::DeviceContext& dc)
{
    if (m_listPoints.isHidden())
        return;
    const platform::Brush oldBrush = dc.selectBrush(platform::SolidBrush(m_crBackground));
    const platform::Pen oldPen = dc.selectPen(platform::Pen{platform::PenStyle::Solid, 1, kFramePen});
    // Growing the list's geometry by one pixel undoes the inset from OnInitDialog, so the border
    // lies just outside the control.
    dc.rectangle(m_listPoints.geometry().adjusted(-1, -1, 1, 1));
    // The device context belongs to the caller, so its former pen and brush are put back.
    dc.selectPen(oldPen);
    dc.selectBrush(oldBrush);
}
