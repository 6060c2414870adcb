/*
 * Gives an editable combo box a drop-down of searched words, shown as an HTML page in a browser
 * view. Opening it, or a WM_VEXO_SEARCHLIST message while it is open, makes the pop-up load the
 * list through the search manager, transform it with a style, write the page to a file and
 * navigate to that file. Links in the page come back through BeforeNavigate. A picked word is kept
 * in the pop-up, and the combo reads it from there to fill its edit field. Until CreatePopup has
 * succeeded, opening and closing are left to the base combo.
 */
#include "search/popup_combo.h"

#include "controls/resource_ids.h"
#include "controls/skin_bitmap.h"
#include "controls/skin_manager.h"
#include "core/ez_xml.h"
#include "search/search_manager.h"
#include "views/page_styles.h"
#include "views/text_file_writer.h"

#include "platform/browser_surface.h"
#include "platform/message_queue.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace {

// The base name of two files in the same folder: the list as searchlist.xml and the page made from
// it as searchlist.html.
const QString kSearchListName = QStringLiteral("searchlist");
// The pop-up's background, COLORREF 0xF5EFE8 (blue 0xF5, green 0xEF, red 0xE8).
const QColor kPopupBackground(0xE8, 0xEF, 0xF5);
// Label widths are reckoned from this rather than measured, spaces included: the five characters
// of "모두 삭제" get 70 pixels.
constexpr int kTitleCharWidth = 14;
constexpr int kPartComboFrame = 144;

}  // namespace

// ---- the pop-up ----

CPopupBrowserDlg::CPopupBrowserDlg(CPopupCombo* combo)
    : platform::Window(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      m_combo(combo)
{
    setControlId(IDD_POPUP_BROWSER);
    // A drop-down leaves the keyboard with the box, as a combo box's list does: the user goes on
    // typing, Up and Down reach the page through the combo, and Enter searches. It closes when the
    // box loses the focus.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    QFont bold(QStringLiteral("Tahoma"));
    bold.setPixelSize(15);
    bold.setWeight(QFont::Bold);
    QFont normal(QStringLiteral("Tahoma"));
    normal.setPixelSize(15);
    m_title = new QLabel(QStringLiteral("내가 검색한 단어"), this);
    m_title->setFont(bold);
    m_title->setStyleSheet(QStringLiteral("color: #333333; background: transparent;"));
    m_deleteAll = new QLabel(QStringLiteral("모두 삭제"), this);
    m_deleteAll->setFont(normal);
    m_deleteAll->setStyleSheet(QStringLiteral("color: #666666; background: transparent;"));
    m_deleteAll->setCursor(Qt::PointingHandCursor);
    // A QLabel has no signal for a plain click, so eventFilter catches the press.
    m_deleteAll->installEventFilter(this);
    m_tempFolder = QDir::tempPath() + QLatin1Char('/');
    RecalcLayout();
}

CPopupBrowserDlg::~CPopupBrowserDlg()
{
    // The view is a child of this window and is destroyed after this body has run; detached here,
    // it cannot call back into a pop-up that is already partly gone.
    if (m_browser != nullptr)
        m_browser->setEvents(nullptr);
}

// A missing final slash is added because the file names are appended directly. An empty folder
// stays empty, which makes those names relative to the working directory.
void CPopupBrowserDlg::SetFolders(const QString& tempFolder, const QString& imageFolder)
{
    m_tempFolder = tempFolder;
    if (!m_tempFolder.isEmpty() && !m_tempFolder.endsWith(QLatin1Char('/')))
        m_tempFolder += QLatin1Char('/');
    m_imageFolder = imageFolder;
}

QString CPopupBrowserDlg::PageFile() const
{
    return QStringLiteral("%1%2.html").arg(m_tempFolder, kSearchListName);
}

// Puts off making the view until there is a page to show. The layout is run again because earlier
// runs had no view to place.
void CPopupBrowserDlg::EnsureBrowser()
{
    if (m_browser != nullptr)
        return;
    m_browser = new platform::BrowserView(this);
    m_browser->setEvents(this);
    m_browser->show();
    RecalcLayout();
}

// Runs with or without the view. The window starts with no height, so the view's height is held at
// zero or more. In a client 300 wide the delete label, 70 wide, starts at 300 - 10 - 70 = 220.
void CPopupBrowserDlg::RecalcLayout()
{
    const QRect client = rect();
    if (m_browser != nullptr)
        m_browser->setGeometry(0, kPopupTitleBand, client.width(),
                               std::max(0, client.height() - kPopupTitleBand));
    m_title->setGeometry(9, 6, kTitleCharWidth * m_title->text().size(), 15);
    const int deleteWidth = kTitleCharWidth * m_deleteAll->text().size();
    m_deleteAll->setGeometry(client.width() - 10 - deleteWidth, 6, deleteWidth, 15);
}

void CPopupBrowserDlg::resizeEvent(QResizeEvent* event)
{
    platform::Window::resizeEvent(event);
    RecalcLayout();
}

void CPopupBrowserDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kPopupBackground);
}

// Escape closes and leaves the edit field as it was; Enter closes and then has the combo take over
// the word last picked in the page.
void CPopupBrowserDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        m_combo->hidePopup();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_combo->hidePopup();
        m_combo->OnSelectionChange();
        return;
    }
    platform::Window::keyPressEvent(event);
}

bool CPopupBrowserDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_deleteAll && event->type() == QEvent::MouseButtonPress) {
        DeleteAll();
        return true;
    }
    return platform::Window::eventFilter(watched, event);
}

bool CPopupBrowserDlg::event(QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate && isVisible())
        m_combo->hidePopup();
    return platform::Window::event(event);
}

// With no manager only the shown page is cleared. The page file stays on disk until the next
// rebuild writes over it.
void CPopupBrowserDlg::DeleteAll()
{
    if (m_manager != nullptr)
        m_manager->ClearSearches();
    m_lastHtml.clear();
    if (m_browser != nullptr)
        m_browser->Navigate(QStringLiteral("about:blank"));
}

const platform::MessageMap* CPopupBrowserDlg::messageMap() const
{
    static const platform::MessageMap map = platform::MessageMapOf<CPopupBrowserDlg>(Window::messageMap())
                                                .on(WM_VEXO_SEARCHLIST, &CPopupBrowserDlg::OnSearchList)
                                                .build();
    return &map;
}

// A hidden pop-up ignores the message, and loses nothing by it: showPopup sends the message again
// at each opening.
platform::LRESULT CPopupBrowserDlg::OnSearchList(platform::WPARAM, platform::LPARAM)
{
    if (isVisible())
        RebuildPage();
    return 0;
}

// Each step needs the result of the one before, and a failure returns before Navigate, so the view
// keeps the page it had.
void CPopupBrowserDlg::RebuildPage()
{
    RecalcLayout();
    if (m_manager == nullptr)
        return;
    const QString listFile = QStringLiteral("%1%2.xml").arg(m_tempFolder, kSearchListName);
    const QString text = m_manager->LoadSearchList(listFile, m_imageFolder);
    if (text.isEmpty())
        return;
    CEzXml document;
    if (!document.Load(text, 2))
        return;
    CPageStyle style;
    if (!style.Load(QString(), IDR_XSLT_SEARCHWORDS))
        return;
    QString html;
    if (!style.Transform(document.GetDocument(), html))
        return;
    // The view loads the page from this file, so it must be written in full before the navigation
    // below.
    if (WriteTextFile(PageFile(), html, kTextFileUtf16, 1) != 1)
        return;
    m_lastHtml = html;
    // The page can be made while hidden, but a view is neither created nor navigated for it.
    if (isVisible()) {
        EnsureBrowser();
        m_browser->Navigate(QUrl::fromLocalFile(PageFile()).toString());
    }
}

bool CPopupBrowserDlg::BeforeNavigate(const QString& url, bool)
{
    return HandleLinkAction(url);
}

// Takes links of the form prefix, action, then arguments parted by bars: "SelectCurrentList|12"
// after the prefix gives that action with `first` "12" and `second` empty. Any link with the
// prefix returns true, even one with no bar or an unknown action; other links return false and
// have no effect here.
bool CPopupBrowserDlg::HandleLinkAction(const QString& url)
{
    if (url.left(kLinkActionPrefix.size()).compare(kLinkActionPrefix, Qt::CaseInsensitive) != 0)
        return false;
    // Decoded before the split, so bars that arrive as %7C part the arguments too.
    const QString rest = QUrl::fromPercentEncoding(url.mid(kLinkActionPrefix.size()).toUtf8());
    const int bar = rest.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return true;
    const QString action = rest.left(bar);
    const QStringList args = rest.mid(bar + 1).split(QLatin1Char('|'));
    // value() gives an empty string for an argument that is not there, and toInt() then gives 0.
    const QString first = args.value(0);
    const QString second = args.value(1);
    if (action == QLatin1String("SaveCurrentList")) {
        if (m_manager != nullptr)
            m_manager->SaveAsChannel(first.toInt(), second);
        RebuildPage();
    } else if (action == QLatin1String("SelectCurrentList")) {
        RebuildPage();
        m_selectedId = first.toInt();
        if (m_manager == nullptr)
            return true;
        const KeywordSearch* search = m_manager->FindSearchById(m_selectedId);
        if (search == nullptr)
            return true;
        m_selectedKeyword = search->keyword;
        // StartSearch comes after two calls into the combo; the copy keeps the word the same
        // whatever those calls set off.
        const QString keyword = m_selectedKeyword;
        if (m_combo->IsDroppedDown())
            m_combo->hidePopup();
        // Reads the keyword back from the pop-up, so m_selectedKeyword must be set before this
        // call.
        m_combo->OnSelectionChange();
        m_manager->StartSearch(keyword, SearchPeriod());
    }
    return true;
}

// ---- the combo ----

CPopupCombo::CPopupCombo(QWidget* parent) : CImageFlatCombo(parent)
{
    // Must come first: a combo box has no line edit until it is editable, and lineEdit() would be
    // null on the next line.
    setEditable(true);
    lineEdit()->setMaxLength(kSearchKeywordMaxLength);
}

CPopupCombo::~CPopupCombo() = default;

// Succeeds once at most. Another kind, or a second call, returns false and leaves an existing
// pop-up as it is.
bool CPopupCombo::CreatePopup(int kind)
{
    if (kind != kPopupKindSearchedWords || m_popup != nullptr)
        return false;
    m_popup = std::make_unique<CPopupBrowserDlg>(this);
    m_popup->setGeometry(0, 0, 0, 0);
    // Its page is a browser view, made at the first opening: the window takes the surface the
    // view draws into now, so that opening never makes it again (unmapped, then mapped at the
    // screen's corner before it moves into place).
    platform::PrepareWindowForBrowsers(m_popup.get());
    return true;
}

// A height under 2 returns -1 and keeps the old one. A new height is used from the next showPopup;
// a pop-up already open is not resized.
int CPopupCombo::SetDropHeight(int height)
{
    if (height < 2)
        return -1;
    m_dropHeight = height;
    return height;
}

bool CPopupCombo::IsDroppedDown() const
{
    return m_popup != nullptr && m_popup->isVisible();
}

// With a pop-up this is the id of the search picked in its page, not a position among the combo's
// own items.
int CPopupCombo::GetCurSel() const
{
    return m_popup != nullptr ? m_popup->SelectedId() : currentIndex();
}

QString CPopupCombo::GetSelectedText() const
{
    return m_popup != nullptr ? m_popup->SelectedKeyword() : currentText();
}

// With nothing picked yet the text is empty, and what the user has typed is left alone.
void CPopupCombo::OnSelectionChange()
{
    const QString text = GetSelectedText();
    if (text.isEmpty())
        return;
    lineEdit()->setText(text);
    lineEdit()->selectAll();
}

void CPopupCombo::showPopup()
{
    if (m_popup == nullptr) {
        CImageFlatCombo::showPopup();
        return;
    }
    // Below the edit field, as wide as the pop-up's page needs; with no word searched yet its
    // title and "모두 삭제" show over an empty list.
    const QRect edit = lineEdit()->geometry();
    const int top = edit.top() + 18;
    const QPoint origin = mapToGlobal(QPoint(0, top));
    m_popup->setGeometry(origin.x(), origin.y(), kPopupWidth, m_dropHeight);
    m_popup->show();
    m_popup->raise();
    // Sent only after show(), since OnSearchList does nothing while the pop-up is hidden.
    platform::SendMessage(m_popup->handle(), WM_VEXO_SEARCHLIST, 0, 0);
    // Repaints the box so that its button changes to the open state; hidePopup does the same for
    // the closed one.
    update();
}

void CPopupCombo::hidePopup()
{
    if (m_popup == nullptr) {
        CImageFlatCombo::hidePopup();
        return;
    }
    m_popup->hide();
    update();
}

// Shared by drawing and hit testing, so the button answers where it is seen. right() + 1 is the
// width: a box 200 by 24 gives x 182 and y 4, with two pixels free at the right.
QRect CPopupCombo::ButtonRect() const
{
    return QRect(rect().right() + 1 - 18, rect().top() + (height() - 16) / 2, 16, 16);
}

void CPopupCombo::DrawCombo(int, QPainter& painter)
{
    if (CSkinManager* skin = GetSkinManager()) {
        const CBitmap* frame = skin->GetPart(kPartComboFrame);
        if (frame != nullptr && !frame->isNull())
            painter.drawImage(rect(), frame->image());
    }
    const QImage strip = LoadResourceBitmap(IDB_COMBO_BUTTON);
    if (strip.isNull())
        return;
    const int index = IsDroppedDown() ? 1 : 0;
    // The strip holds 16-pixel cells side by side, closed at x 0 and open at x 16. The conversion
    // gives each pixel 32 bits with alpha, which the loop below relies on.
    QImage cell = strip.copy(16 * index, 0, 16, 16).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < cell.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(cell.scanLine(y));
        for (int x = 0; x < cell.width(); ++x) {
            // Magenta marks the see-through pixels. The mask drops the alpha byte, without which
            // an opaque 0xFFFF00FF would not match.
            if ((line[x] & 0xFFFFFF) == 0xFF00FF)
                line[x] = 0;
        }
    }
    painter.drawImage(ButtonRect().topLeft(), cell);
}

void CPopupCombo::mousePressEvent(QMouseEvent* event)
{
    // The button opens and closes the searched words where it is drawn, whatever part of the
    // box the toolkit's own style gives its arrow.
    if (m_popup != nullptr && event->button() == Qt::LeftButton &&
        ButtonRect().contains(event->position().toPoint())) {
        if (IsDroppedDown())
            hidePopup();
        else
            showPopup();
        event->accept();
        return;
    }
    CImageFlatCombo::mousePressEvent(event);
}

void CPopupCombo::focusOutEvent(QFocusEvent* event)
{
    // The box lost the keyboard to another control or another window: the drop-down closes as a
    // list does. The drop-down's own page taking it (a click on a word) is no leaving.
    QWidget* now = QApplication::focusWidget();
    // Either sign is enough: the pop-up is the active window, or the focus is on a widget inside
    // it.
    const bool toPopup = m_popup != nullptr && (QApplication::activeWindow() == m_popup.get() ||
                                                (now != nullptr && m_popup->isAncestorOf(now)));
    if (IsDroppedDown() && !toPopup)
        hidePopup();
    CImageFlatCombo::focusOutEvent(event);
}

void CPopupCombo::keyPressEvent(QKeyEvent* event)
{
    if (m_popup != nullptr && event->key() == Qt::Key_F4) {
        if (IsDroppedDown())
            hidePopup();
        else
            showPopup();
        return;
    }
    // The arrows go to the page and never to the base combo, which would step through its own
    // items. Before the first page there is no view, and the key is dropped.
    if (m_popup != nullptr && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        if (m_popup->Browser() != nullptr)
            QCoreApplication::sendEvent(m_popup->Browser(), event);
        return;
    }
    CImageFlatCombo::keyPressEvent(event);
}

const platform::MessageMap* CPopupCombo::messageMap() const
{
    static const platform::MessageMap map = platform::MessageMapOf<CPopupCombo>(CImageFlatCombo::messageMap())
                                                .on(WM_VEXO_SEARCHLIST, &CPopupCombo::OnSearchList)
                                                .build();
    return &map;
}

// Lets a sender address the combo alone: the message goes on to the pop-up, which rebuilds its
// page only while visible. With no pop-up the answer is 0.
platform::LRESULT CPopupCombo::OnSearchList(platform::WPARAM wParam, platform::LPARAM lParam)
{
    if (m_popup != nullptr)
        return platform::SendMessage(m_popup->handle(), WM_VEXO_SEARCHLIST, wParam, lParam);
    return 0;
}
