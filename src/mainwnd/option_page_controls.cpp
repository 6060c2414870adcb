/*
 * Builds and places small controls for option pages: digit fields, skinned button images and the
 * page header.
 */
#include "mainwnd/option_page_controls.h"

#include "controls/skin_button.h"
#include "controls/skin_manager.h"
#include "mainwnd/option_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <algorithm>

QLineEdit* CreateNumberField(QWidget* parent, int id, int maxChars)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::number(id));
    field->setMaxLength(maxChars);
    field->setFrame(false);
    // The pattern also accepts an empty field, so readers must cope with no digits. The validator
    // filters what the user enters, not text put in with setText. The field is its parent and
    // deletes it.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
    return field;
}

int RaiseToMinimum(int value, int minimum)
{
    return value < minimum ? minimum : value;
}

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
    // The width is held at 0 for pages narrower than 10. The header covers rows 0 to 17, so the
    // answer is 18, the first free row below it.
    header->setGeometry(0, 0, std::max(page->width() - 10, 0), option_layout::kRowHeight);
    return header->geometry().bottom() + 1;
}
