/*
 * Applies one shared look to widgets that the pick dialogs own and pass in, taking images from the
 * skin manager and the prompt's text colour from the skin's colour table. The three functions keep
 * no state and do not call one another.
 */
#include "subscriptions/pick_dialog_look.h"

#include "controls/skin_button.h"
#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "platform/font.h"
#include "subscriptions/channel_check_tree.h"

#include <QLabel>
#include <QPalette>

namespace {

constexpr platform::COLORREF kStaticBackground = platform::RGB(0xF8, 0xF8, 0xF8);
constexpr int kPartMark = 132;

}  // namespace

void SetUpPickDialogParts(CChannelCheckTree& tree, CSkinButton& ok, CSkinButton& cancel, CBitmap& mark)
{
    tree.SetItemHeight(check_tree::kRowHeight);
    tree.setFont(platform::CreateFont(14, platform::FW_BOLD, QStringLiteral("Tahoma")));
    tree.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    CSkinManager* skins = GetSkinManager();
    // Each button takes four consecutive skin parts, 16 to 19 for Cancel and 12 to 15 for OK, and
    // their order must match the parameters of SetBitmaps.
    cancel.SetBitmaps(skins->GetPart(16), skins->GetPart(17), skins->GetPart(18), skins->GetPart(19),
                      kPickButtonWidth, kPickButtonHeight);
    ok.SetBitmaps(skins->GetPart(12), skins->GetPart(13), skins->GetPart(14), skins->GetPart(15),
                  kPickButtonWidth, kPickButtonHeight);
    CopyBitmap(skins->GetPart(kPartMark), &mark);
}

void SetPickPrompt(QLabel* prompt, const QFont& font, const QString& text)
{
    prompt->setFont(font);
    prompt->setText(text);
    // The label's own palette is changed and set back, so its other colour roles stay as they
    // were.
    QPalette palette = prompt->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(platform::QRgbFromColorRef(kStaticBackground)));
    palette.setColor(QPalette::WindowText, SkinQColor(SC_OPML_IMPORT_TITLE_TEXT));
    prompt->setPalette(palette);
}

void SetPickButtonsImageOnly(CSkinButton& ok, CSkinButton& cancel)
{
    // The skin's images carry the buttons' words.
    for (CSkinButton* button : {&ok, &cancel}) {
        button->ShowText(false);
        button->SetFocusRect(true, 0);
    }
}
