/*
 * Edits the peer engine's listening port and its two transfer limits through
 * IOptionNetworkSettings. Load copies the engine's values into the three fields with their signals
 * blocked, so only a later change of a field marks the page modified. Apply does nothing on an
 * unmodified page; otherwise it checks all three fields, hands all three values to the engine, has
 * it save them and clears the mark. The network settings and the desktop are held by reference and
 * must outlive the page.
 */
#include "mainwnd/option_page_network.h"

#include "mainwnd/option_page_fields.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>

#include <algorithm>

namespace {
constexpr int kRowHeight = 18;

// The pattern also accepts an empty field, and it filters typing but not setText, so the range
// check is left to Apply. The field is the validator's parent and deletes it, since setValidator
// takes no ownership.
QLineEdit* MakeDigitsField(QWidget* page, int id)
{
    QLineEdit* field = MakeOptionEdit(page, id);
    // Only digits can be typed.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
    return field;
}
}  // namespace

int ShownTransferLimit(int stored)
{
    // The bounds are unsigned and are cast so that the comparison is signed; a stored -1 then
    // gives 5, not 30. Likewise 12 stays 12 and 50 becomes 30.
    return std::clamp(stored, static_cast<int>(kTransferLimitLow), static_cast<int>(kTransferLimitHigh));
}

COptionP2PPage::COptionP2PPage(IOptionNetworkSettings& network, IOptionFieldDesktop& desktop, QWidget* parent)
    : COptionPage(IDD_OPTION_NETWORK, parent), m_network(network), m_desktop(desktop)
{
    m_pHeader = MakeOptionTitle(this, IDC_NETWORK_HEADER, QStringLiteral("네트워크 설정"), BoldFont());
    m_pPortSection =
        MakeOptionTitle(this, IDC_NETWORK_PORT_SECTION, QStringLiteral("네트워크 포트 설정"), NormalFont());
    m_pPortLabel = MakeOptionLabel(this, IDC_NETWORK_PORT_LABEL, QStringLiteral("연결 포트"));
    m_pLimitSection =
        MakeOptionTitle(this, IDC_NETWORK_LIMIT_SECTION, QStringLiteral("전송 인원 제한 설정"), NormalFont());
    m_pUploadsLabel =
        MakeOptionLabel(this, IDC_NETWORK_UPLOADS_LABEL, QStringLiteral("동시 업로드 허용 인원"));
    m_pDownloadsLabel =
        MakeOptionLabel(this, IDC_NETWORK_DOWNLOADS_LABEL, QStringLiteral("동시 다운로드 허용 인원"));
    m_pDownloadsMax = MakeOptionLabel(this, IDC_NETWORK_DOWNLOADS_MAX, QStringLiteral("최대 30명"));
    m_pUploadsMax = MakeOptionLabel(this, IDC_NETWORK_UPLOADS_MAX, QStringLiteral("최대 30명"));
    m_pPort = MakeDigitsField(this, IDC_NETWORK_PORT);
    m_pUploads = MakeDigitsField(this, IDC_NETWORK_UPLOADS);
    m_pDownloads = MakeDigitsField(this, IDC_NETWORK_DOWNLOADS);
    for (QLineEdit* field : {m_pPort, m_pUploads, m_pDownloads})
        QObject::connect(field, &QLineEdit::textChanged, this, [this] { SetModified(); });
}

COptionP2PPage::~COptionP2PPage() = default;

bool COptionP2PPage::OnInitDialog()
{
    COptionPage::OnInitDialog();
    Load();
    return true;
}

void COptionP2PPage::Load()
{
    const QSignalBlocker blockPort(m_pPort);
    const QSignalBlocker blockUploads(m_pUploads);
    const QSignalBlocker blockDownloads(m_pDownloads);
    // Shown within the page's bounds; the stored value stays until the page is changed.
    m_pDownloads->setText(QString::number(ShownTransferLimit(m_network.GetMaxDownloads())));
    m_pUploads->setText(QString::number(ShownTransferLimit(m_network.GetMaxUploads())));
    // Unlike the limits, the port is shown exactly as stored, even when it lies outside the range
    // Apply asks for.
    m_pPort->setText(QString::number(m_network.GetListenPort()));
    Layout();
}

bool COptionP2PPage::Apply()
{
    if (!m_bModified)
        return true;
    unsigned port = 0;
    unsigned uploads = 0;
    unsigned downloads = 0;
    // Fields are checked in the order they stand on the page; the first failure stores nothing.
    if (!ReadUIntField(m_desktop, m_pPort, kListenPortLow, kListenPortHigh, port) ||
        !ReadUIntField(m_desktop, m_pUploads, kTransferLimitLow, kTransferLimitHigh, uploads) ||
        !ReadUIntField(m_desktop, m_pDownloads, kTransferLimitLow, kTransferLimitHigh, downloads))
        return false;
    // All three values are written even if one field changed: with a stored upload limit of 50
    // shown as 30, changing just the port also stores 30.
    m_network.SetListenPort(static_cast<int>(port));
    m_network.SetMaxDownloads(static_cast<int>(downloads));
    m_network.SetMaxUploads(static_cast<int>(uploads));
    // Saving comes after the three setters, so that what is written holds the new values.
    m_network.SaveSettings();
    ClearModified();
    return true;
}

void COptionP2PPage::Layout()
{
    ClearRules();
    const int width = this->width();
    m_pHeader->setGeometry(0, 0, 200, kRowHeight);
    const int left = m_pHeader->x() + 3;
    const int indent = left + 5;
    int y = m_pHeader->geometry().bottom() + 1 + 15;
    AddSectionLabel(m_pPortSection, QRect(left, y, width - left, kRowHeight), kRowHeight);
    y += kRowHeight + 5;
    const auto labelWidth = [](QLabel* label, int minimum) {
        // The minimum keeps the usual column position, while a label whose text needs more room
        // pushes its field to the right.
        return std::max(minimum, label->sizeHint().width());
    };
    int x = indent + labelWidth(m_pPortLabel, 55);
    m_pPortLabel->setGeometry(indent, y, x - indent, kRowHeight);
    m_pPort->setGeometry(x + 5, y, 60, kRowHeight);
    y += kRowHeight + 10;
    AddSectionLabel(m_pLimitSection, QRect(left, y, width - left, kRowHeight), kRowHeight);
    y += kRowHeight + 5;
    // Both rows use the wider of the two labels, so their fields line up.
    const int limitLabel = std::max(labelWidth(m_pUploadsLabel, 135), labelWidth(m_pDownloadsLabel, 135));
    const struct {
        QLabel* label;
        QLineEdit* field;
        QLabel* max;
    } rows[] = {{m_pUploadsLabel, m_pUploads, m_pUploadsMax},
                {m_pDownloadsLabel, m_pDownloads, m_pDownloadsMax}};
    for (const auto& row : rows) {
        row.label->setGeometry(indent, y, limitLabel, kRowHeight);
        row.field->setGeometry(indent + limitLabel + 5, y, 30, kRowHeight);
        // With the minimum label width the field covers 148 to 177 and this text starts at 177 + 1
        // + 8 = 186.
        row.max->setGeometry(row.field->geometry().right() + 1 + 8, y, labelWidth(row.max, 0), kRowHeight);
        y += kRowHeight + 5;
    }
    update();
}
