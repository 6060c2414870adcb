/*
 * Shows and stores two settings held in CLocalProperties: how many restore points are kept, edited
 * in a field with a spin button, and a kind, 0 or 1, chosen with two radio buttons. The
 * constructor builds and connects the controls; OnInitDialog then runs Load, which fills them and
 * calls Layout. Edits mark the page modified, the event filter raises a too small count when the
 * field loses the focus, and Apply checks the count before it writes anything.
 */
#include "mainwnd/option_page_restore.h"

#include "core/local_properties.h"
#include "mainwnd/option_page_fields.h"
#include "mainwnd/option_spin_button.h"

#include <QButtonGroup>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>

#include <algorithm>

namespace {
constexpr int kRowHeight = 18;
}  // namespace

// Handles the lower bound alone: "3" becomes "5", while "12" comes back unchanged, so the caller
// can compare the two texts to see whether a correction was needed.
QString CorrectedBackupCount(const QString& text)
{
    if (FieldLeadingNumber(text) < kBackupCntLow)
        return QString::number(kBackupCntLow);
    return text;
}

COptionRestorePage::COptionRestorePage(CLocalProperties& settings, IOptionFieldDesktop& desktop,
                                       QWidget* parent)
    : COptionPage(IDD_OPTION_RESTORE, parent), m_settings(settings), m_desktop(desktop)
{
    m_pHeader = MakeOptionTitle(this, IDC_RESTORE_HEADER, QStringLiteral("구독채널 복원 설정"), BoldFont());
    m_pSection =
        MakeOptionTitle(this, IDC_RESTORE_SECTION, QStringLiteral("복원시점 저장 설정"), NormalFont());
    m_pCountLabel = MakeOptionLabel(this, IDC_RESTORE_COUNT_LABEL, QStringLiteral("복원시점 자동 저장"));
    m_pCount = MakeOptionEdit(this, IDC_RESTORE_COUNT);
    m_pSpin = new COptionSpinButton(this);
    m_pSpin->setObjectName(QString::number(IDC_RESTORE_SPIN));
    m_pUnit = MakeOptionLabel(this, IDC_RESTORE_COUNT_UNIT, QStringLiteral("개까지"));
    m_pEveryStart =
        MakeOptionRadio(this, IDC_RESTORE_EVERY_START, QStringLiteral("실행할 때 마다 매번 저장"));
    m_pDaily = MakeOptionRadio(this, IDC_RESTORE_DAILY, QStringLiteral("실행한 날짜 마다 한번 저장"));
    auto* group = new QButtonGroup(this);
    group->addButton(m_pEveryStart, 0);
    group->addButton(m_pDaily, 1);

    // textChanged also fires for text set by code, so a correction made in eventFilter marks the
    // page modified too, and Load has to block the signal.
    QObject::connect(m_pCount, &QLineEdit::textChanged, this, [this] { SetModified(); });
    // Choosing the other kind is a change like any other: it enables Apply.
    for (QRadioButton* radio : {m_pEveryStart, m_pDaily})
        QObject::connect(radio, &QRadioButton::clicked, this, [this] { SetModified(); });
    m_pCount->installEventFilter(this);
}

COptionRestorePage::~COptionRestorePage() = default;

bool COptionRestorePage::OnInitDialog()
{
    COptionPage::OnInitDialog();
    Load();
    return true;
}

void COptionRestorePage::Load()
{
    // Without the blocker, filling the field would mark the page modified by a mere load. The
    // radio buttons need none, because setChecked does not emit the clicked signal they are
    // connected to.
    const QSignalBlocker blockField(m_pCount);
    const int count = m_settings.GetBackupCnt();
    const int type = m_settings.GetBackupType();
    m_pCount->setMaxLength(kBackupCntMaxChars);
    m_pSpin->SetRange(kBackupCntLow, kBackupCntHigh);
    m_pSpin->SetBuddy(m_pCount);
    m_pCountLabel->setFont(OptionDialogFont());
    m_pUnit->setFont(OptionDialogFont());
    Layout();
    // A stored count the 3-character field cannot hold shows as the most it can, not cut short.
    m_pCount->setText(QString::number(std::min(count, kBackupCntHigh)));
    // A stored kind the page does not know checks neither button and is kept.
    m_pEveryStart->setChecked(type == 0);
    m_pDaily->setChecked(type == 1);
}

bool COptionRestorePage::Apply()
{
    // The count is checked first: when it is rejected, neither setting has been written and the
    // modified mark stays.
    int count = 0;
    if (!ReadIntField(m_desktop, m_pCount, kBackupCntLow, kBackupCntHigh, count))
        return false;
    m_settings.SetBackupCnt(count);
    if (m_pEveryStart->isChecked())
        m_settings.SetBackupType(0);
    else if (m_pDaily->isChecked())
        m_settings.SetBackupType(1);
    ClearModified();
    return true;
}

bool COptionRestorePage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pCount && event->type() == QEvent::FocusOut) {
        const QString corrected = CorrectedBackupCount(m_pCount->text());
        if (corrected != m_pCount->text())
            m_pCount->setText(corrected);
    }
    // The event is passed on even after a correction, so the field still gets its own focus
    // handling.
    return COptionPage::eventFilter(watched, event);
}

void COptionRestorePage::Layout()
{
    ClearRules();
    const int width = this->width();
    m_pHeader->setGeometry(0, 0, width - 10, kRowHeight);
    const int left = m_pHeader->x() + 3;
    const int indent = left + 5;
    // QRect::bottom() is one less than the real edge, hence the + 1: the header, 18 high at 0, has
    // bottom 17, so the section title starts at 17 + 1 + 15 = 33.
    int y = m_pHeader->geometry().bottom() + 1 + 15;
    AddSectionLabel(m_pSection, QRect(left, y, width - left, kRowHeight), kRowHeight);
    y += kRowHeight + 5;
    // The label and the unit take the size of their text.
    FitWindowToText(m_pCountLabel, OptionDialogFont(), QRect(indent, y, width - indent, kRowHeight));
    m_pCountLabel->setGeometry(m_pCountLabel->x(), y, m_pCountLabel->width(), kRowHeight);
    m_pCount->setGeometry(m_pCountLabel->geometry().right() + 1 + 3, y, 30, kRowHeight);
    // Two pixels taller than the row and one higher, so it stands out evenly above and below the
    // field.
    m_pSpin->setGeometry(m_pCount->geometry().right() + 1 + 1, y - 1, 18, 20);
    const int unitLeft = m_pSpin->geometry().right() + 1 + 3;
    FitWindowToText(m_pUnit, OptionDialogFont(),
                    QRect(unitLeft, y, std::max(0, width - unitLeft), kRowHeight));
    m_pUnit->setGeometry(unitLeft, y, m_pUnit->width(), kRowHeight);
    y += kRowHeight + 10;
    for (QRadioButton* radio : {m_pEveryStart, m_pDaily}) {
        radio->setGeometry(indent, y - 3, std::min(ButtonWidthFor(radio, 0), width - indent), kRowHeight);
        y += kRowHeight + 5;
    }
    update();
}
