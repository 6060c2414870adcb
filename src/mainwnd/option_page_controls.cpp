#include "mainwnd/option_page_controls.h"

#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "controls/vexo_message_box.h"
#include "core/language_string_table.h"
#include "platform/colour_ref.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>

#include <algorithm>

namespace {
constexpr int kParseIntMessage = 61712;
constexpr int kRangeIntMessage = 61714;

QString ProgramText(int id, const QString& fallback)
{
    const QString text = LoadProgramString(id);
    return text.isEmpty() ? fallback : text;
}
}  // namespace

COptionSpinButton::COptionSpinButton(QWidget* parent, int id)
    : QWidget(parent), m_nId(id), m_pUp(new QToolButton(this)), m_pDown(new QToolButton(this))
{
    setObjectName(QString::number(id));
    for (QToolButton* button : {m_pUp, m_pDown}) {
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
    }
    m_pUp->setArrowType(Qt::UpArrow);
    m_pDown->setArrowType(Qt::DownArrow);
    QObject::connect(m_pUp, &QToolButton::clicked, this, [this] { Step(1); });
    QObject::connect(m_pDown, &QToolButton::clicked, this, [this] { Step(-1); });
}

void COptionSpinButton::SetRange(int lower, int upper)
{
    m_nLower = std::min(lower, upper);
    m_nUpper = std::max(lower, upper);
}

void COptionSpinButton::Step(int direction)
{
    if (m_pBuddy == nullptr || !isEnabled())
        return;
    // A field that holds no number steps from the end of the range it moves away from.
    const int current = FieldNumber(m_pBuddy, direction > 0 ? m_nLower - 1 : m_nUpper + 1);
    const int next = std::clamp(current + (direction > 0 ? 1 : -1), m_nLower, m_nUpper);
    const QString text = QString::number(next);
    if (text == m_pBuddy->text())
        return;
    m_pBuddy->setText(text);
    if (m_onStep)
        m_onStep();
}

void COptionSpinButton::resizeEvent(QResizeEvent*)
{
    const int half = height() / 2;
    m_pUp->setGeometry(0, 0, width(), half);
    m_pDown->setGeometry(0, half, width(), height() - half);
}

QLineEdit* CreateNumberField(QWidget* parent, int id, int maxChars)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::number(id));
    field->setMaxLength(maxChars);
    field->setFrame(false);
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
    return field;
}

int FieldNumber(const QLineEdit* field, int fallback)
{
    if (field == nullptr)
        return fallback;
    bool ok = false;
    const int value = field->text().trimmed().toInt(&ok);
    return ok ? value : fallback;
}

int RaiseToMinimum(int value, int minimum)
{
    return value < minimum ? minimum : value;
}

bool ReadNumberField(QLineEdit* field, int lower, int upper, int* value)
{
    if (field == nullptr)
        return false;
    bool ok = false;
    const int number = field->text().trimmed().toInt(&ok);
    QString message;
    if (!ok)
        message = ProgramText(kParseIntMessage, QStringLiteral("정수를 입력하십시오."));
    else if (number < lower || number > upper)
        message = ProgramText(kRangeIntMessage, QStringLiteral("%1와(과) %2 사이의 정수를 입력하십시오."))
                      .arg(lower)
                      .arg(upper);
    if (!message.isEmpty()) {
        VexoMessageBox(message, VMB_OK | VMB_ICONEXCLAMATION);
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
        return false;
    }
    if (value != nullptr)
        *value = number;
    return true;
}

void SetPageTextColour(QWidget* text, bool headerOrSection)
{
    if (text == nullptr)
        return;
    const int slot = headerOrSection ? SC_COMMON_SYSTEM1_TEXT : SC_COMMON_SYSTEM2_TEXT;
    const QColor colour = QColor::fromRgb(platform::QRgbFromColorRef(GetSkinManager()->GetColor(slot)));
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::Text, colour);
    text->setPalette(palette);
    // The page's own background shows through.
    text->setAutoFillBackground(false);
}

#include "controls/skin_button.h"
#include "mainwnd/option_page.h"

#include <QLabel>

void SetBrowseButtonImages(CSkinButton& button, int firstPart)
{
    CSkinManager* skin = GetSkinManager();
    button.SetNormalBitmap(skin->GetPart(firstPart));
    button.SetHoverBitmap(skin->GetPart(firstPart + 1));
    button.SetPressedBitmap(skin->GetPart(firstPart + 2));
    button.SetDisabledBitmap(skin->GetPart(firstPart + 3));
    button.ShowText(false);
    button.SetFocusRect(true, 0);
}

int PlacePageHeader(COptionPage* page, QLabel* header)
{
    if (page == nullptr || header == nullptr)
        return 0;
    header->setFont(page->BoldFont());
    header->setGeometry(0, 0, std::max(page->width() - 10, 0), option_layout::kRowHeight);
    return header->geometry().bottom() + 1;
}
