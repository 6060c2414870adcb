/*
 * Runs the search pane: a keyword typed or handed in is trimmed, checked for length and given to
 * the search manager, with a short pause before the next search is accepted. Create makes the
 * child controls, and OnInitDialog then adds the ticker, skin, layout, pop-up, tooltips and
 * timers. A worker thread fetches recommended keywords, stores them under m_keywordLock and posts
 * a message, on which the user-interface thread fills the ticker; a timer repeats the fetch. Skin,
 * size and node-count changes refresh the images and rectangles, while m_viewMode decides at paint
 * time whether the ticker or the status line is seen.
 */
#include "search/dlg_search20.h"

#include "controls/drawing_helpers.h"
#include "controls/rich_tooltip.h"
#include "controls/skin_button.h"
#include "controls/skin_manager.h"
#include "controls/vexo_message_box.h"
#include "core/ez_xml.h"
#include "core/ez_xml_fetch.h"
#include "core/language_strings.h"
#include "links/irc_manager.h"
#include "links/service_settings.h"
#include "mainwnd/ticker.h"
#include "p2p/gnu_doc.h"
#include "platform/message_queue.h"
#include "search/popup_combo.h"
#include "search/recommended_keywords.h"
#include "search/search_manager.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>

namespace {

constexpr platform::UINT kWmLButtonDblClk = 0x0203;
// Skin parts and colour slots the pane draws with.
constexpr int kPartPaneBack = 2;
constexpr int kPartNetworkLeft = 142;
constexpr int kPartNetworkCells = 143;
constexpr int kPartInputBack = 144;
constexpr int kPartSearchButton = 145;
constexpr int kColorTickerText = 31;
constexpr int kColorStatusText = 33;
constexpr int kColorTickerLine = 57;
// The service's recommended keywords: host and port are settings of the program key.
constexpr ServiceEndpoint kSearchApiService{"SearchApiHost", "SearchApiPort", 80};

// A COLORREF holds red in its lowest byte, then green, then blue, so 0x0000FF is pure red here and
// not blue.
QColor FromColorRef(platform::COLORREF colour)
{
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// printf-style "%d"/"%s" placeholders of a string resource, filled in order.
QString FillPlaceholders(QString text, const QStringList& values)
{
    // The scan resumes behind each inserted value, so a "%d" or "%s" inside a value is not taken
    // for a placeholder. With "%s/%s" and the values "10" and "2", the first fill gives "10/%s"
    // and moves `from` to 2.
    int from = 0;
    for (const QString& value : values) {
        int at = -1;
        for (int i = from; i + 1 < text.size(); ++i) {
            if (text[i] == QLatin1Char('%') &&
                (text[i + 1] == QLatin1Char('s') || text[i + 1] == QLatin1Char('d'))) {
                at = i;
                break;
            }
        }
        // Surplus values are dropped; when there are too few values, the remaining placeholders
        // stay in the text as they are.
        if (at < 0)
            break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

}  // namespace

void CDlg_Search20::ShowMessageBox(const QString& text)
{
    VexoMessageBox(text, VMB_OK, 0);
}

// Makes no child controls; those come with Create, which is why many methods below test the
// control pointers. The keyword address is set here and not changed afterwards, so the loader
// thread can read it without a lock.
CDlg_Search20::CDlg_Search20(QWidget* parent, MessageShower showMessage)
    : platform::Window(parent), m_showMessage(std::move(showMessage))
{
    setControlId(IDD_SEARCH20);
    m_statusFont = QFont(QStringLiteral("Tahoma"));
    m_statusFont.setPixelSize(14);
    m_keywordFont = QFont(QStringLiteral("굴림"));
    m_keywordFont.setPixelSize(12);
    m_keywordAddress = ServiceUrl(kSearchApiService, QStringLiteral("/keywordinfo"));
}

CDlg_Search20::~CDlg_Search20()
{
    // The loader uses the keyword list and its lock: it is stopped and waited for first.
    m_stopLoader = true;
    WaitKeywordLoader();
}

bool CDlg_Search20::Create(QWidget* parent)
{
    // Qt hides a widget whose parent changes; the show() at the end of this method makes the pane
    // visible again.
    if (parent != nullptr && parentWidget() != parent)
        setParent(parent);
    // The pane gets at least 280 by 147 pixels (187 * 3 / 2 is 280 in integer arithmetic); a
    // larger size already set is kept.
    resize(std::max(width(), 187 * 3 / 2), std::max(height(), 98 * 3 / 2));
    m_keywordBox = new CPopupCombo(this);
    m_keywordBox->setControlId(IDC_SEARCH_KEYWORD);
    // Typed keys reach the combo, the focus widget (its edit field names it as its focus proxy),
    // which hands them on to the edit by a direct call that the edit's own filters never see: the
    // pane looks at the combo's keys, and at the edit's for keys sent to the edit itself.
    m_keywordBox->installEventFilter(this);
    m_keywordBox->lineEdit()->installEventFilter(this);
    // The handler uses m_searchButton without a test, so the text must not change before the
    // button is made just below.
    connect(m_keywordBox->lineEdit(), &QLineEdit::textChanged, this,
            [this] { platform::SendMessage(handle(), WM_VEXO_KEYWORDCHANGED, 0, 0); });
    m_searchButton = new CSkinButton(this);
    m_searchButton->Create(QString(), QRect(), this, IDC_SEARCH_BUTTON);
    m_networkButton = new CSkinButton(this);
    m_networkButton->Create(QString(), QRect(), this, IDC_NETWORK_BUTTON);
    // The pane is shown even when initialisation failed; the caller learns of the failure from the
    // result alone.
    const bool ok = OnInitDialog();
    show();
    return ok;
}

bool CDlg_Search20::OnInitDialog()
{
    // The ticker comes before LoadSkin, which colours it, and RecalcLayout, which places it: both
    // skip a ticker that does not exist yet.
    m_ticker = std::make_unique<CTicker>();
    m_ticker->CreateTicker(QRect(), this, IDC_SEARCH_TICKER);
    LoadSkin();
    RecalcLayout();
    if (m_keywordBox != nullptr) {
        // Failing here leaves the pane without loader, tooltips and the hourly timer, since all of
        // them are set up further down.
        if (!m_keywordBox->CreatePopup(kPopupKindSearchedWords))
            return false;
        m_keywordBox->SetDropHeight(148);
        // The pop-up is given the manager known at this moment, so SetSearchManager has to be
        // called before Create; a later call changes only the pane's own pointer.
        if (CPopupBrowserDlg* popup = m_keywordBox->Popup())
            popup->SetSearchManager(m_manager);
    }
    // The first fetch starts at once; the timer set at the end of this method serves the later
    // ones.
    StartKeywordLoader();
    m_viewMode = 0;
    m_networkButton->setEnabled(true);
    m_searchButton->show();
    m_displayState = 0;
    m_keywordBox->setEnabled(true);

    m_tooltip = std::make_unique<CPPToolTip>();
    m_tooltip->Create(this);
    m_tooltip->SetCornerEllipse(5, 5);
    m_tooltip->SetColorBk(platform::RGB(255, 255, 204));
    m_tooltip->SetBorder(platform::RGB(157, 157, 157), 1, 1);
    m_tooltip->AddTool(m_networkButton, LoadLangString(51630), IDC_NETWORK_BUTTON);
    m_tooltip->AddTool(m_searchButton, LoadLangString(51629), IDC_SEARCH_BUTTON);
    m_tooltip->SetNotify(true);

    m_keywordBox->setFont(m_keywordFont);
    SetTimer(kTimerKeywordLoader, kKeywordLoaderPeriodMs);
    return true;
}

const platform::MessageMap* CDlg_Search20::messageMap() const
{
    // Built once, on the first call, and shared by all panes, so it can hold only member pointers
    // and no state of a single pane.
    static const platform::MessageMap map =
        platform::MessageMapOf<CDlg_Search20>(Window::messageMap())
            .onCommand(IDC_SEARCH_BUTTON, &CDlg_Search20::OnSearch)
            .onCommand(IDC_NETWORK_BUTTON, &CDlg_Search20::ToggleView)
            .on(WM_VEXO_KEYWORDCHANGED, &CDlg_Search20::OnKeywordChanged)
            .on(WM_VEXO_SEARCHKEYWORD, &CDlg_Search20::OnSearchKeyword)
            .on(WM_VEXO_CHATEVENT, &CDlg_Search20::OnChatEvent)
            .on(WM_VEXO_KEYWORDSLOADED, &CDlg_Search20::OnKeywordsLoaded)
            .on(WM_VEXO_SKINCHANGED, &CDlg_Search20::OnSkinChanged)
            .on(platform::WM_TIMER, &CDlg_Search20::OnTimer)
            .onNotify(UDM_TOOLTIP_DISPLAY, IDC_NETWORK_BUTTON, &CDlg_Search20::OnToolTipDisplay)
            .build();
    return &map;
}

// ---- the keyword and the search ----

bool CDlg_Search20::HasLatinLetter(const QString& text)
{
    for (const QChar c : text) {
        // Codes below 0x100 cover accented Latin-1 letters too: "é" (U+00E9) counts, "ő" (U+0151)
        // does not. Digits are not letters.
        if (c.unicode() < 0x100 && c.isLetter())
            return true;
    }
    return false;
}

bool CDlg_Search20::IsKeywordLongEnough(const QString& keyword)
{
    // "ab" is too short and "abc" passes, while "12" or two Hangul syllables pass with two
    // characters. The caller trims the text first, as spaces would count towards the length.
    return keyword.size() >= (HasLatinLetter(keyword) ? 3 : 2);
}

void CDlg_Search20::OnSearch()
{
    if (m_keywordBox == nullptr)
        return;
    // m_keyword keeps the text as typed; only the local copy is trimmed and searched.
    m_keyword = m_keywordBox->currentText();
    QString keyword = m_keyword;
    // Only the plain space is stripped, not tabs or other white space. A text of spaces alone
    // becomes empty and fails the length check.
    while (keyword.startsWith(QLatin1Char(' ')))
        keyword.remove(0, 1);
    while (keyword.endsWith(QLatin1Char(' ')))
        keyword.chop(1);
    if (!IsKeywordLongEnough(keyword)) {
        // The 3 and 2 shown to the user repeat the limits in IsKeywordLongEnough and must change
        // together with them.
        m_showMessage(FillPlaceholders(LoadLangString(51624), {QStringLiteral("3"), QStringLiteral("2")}));
        return;
    }
    // Tested after the length, so a short keyword still brings its message during the pause,
    // whereas a valid one is dropped silently.
    if (m_searchAllowed == 0)
        return;
    if (m_manager != nullptr)
        m_manager->StartSearch(keyword, SearchPeriod());
    // The pause begins even when no manager is set. OnTimer ends it after kSearchPauseMs (500 ms);
    // without that timer no further search would be accepted.
    m_searchAllowed = 0;
    SetTimer(kTimerSearchAllowed, kSearchPauseMs);
    platform::SendMessage(m_keywordBox->handle(), WM_VEXO_SEARCHLIST, 0, 0);
}

void CDlg_Search20::SearchKeyword(const QString& keyword)
{
    if (m_keywordBox == nullptr || !m_keywordBox->isEnabled())
        return;
    m_keywordBox->setEditText(keyword);
    // The edit reports a change only when its text really differs, so the message is sent
    // explicitly as well. Handling it twice does no harm, because the handler merely copies the
    // current state.
    platform::SendMessage(handle(), WM_VEXO_KEYWORDCHANGED, 0, 0);
    OnSearch();
}

platform::LRESULT CDlg_Search20::OnKeywordChanged(platform::WPARAM, platform::LPARAM)
{
    if (m_keywordBox != nullptr) {
        // The button depends on the untrimmed text, so a box holding only spaces enables it;
        // OnSearch then refuses the keyword.
        m_searchButton->setEnabled(!m_keywordBox->currentText().isEmpty());
        m_keyword = m_keywordBox->currentText();
    }
    return 0;
}

platform::LRESULT CDlg_Search20::OnSearchKeyword(platform::WPARAM wParam, platform::LPARAM)
{
    const auto* text = reinterpret_cast<const QString*>(wParam);
    if (text != nullptr) {
        // wParam points to the sender's own string, so that string must live until this handler
        // runs. The copy keeps the search independent of it while the box's text changes.
        const QString keyword = *text;
        SearchKeyword(keyword);
    }
    return 0;
}

bool CDlg_Search20::eventFilter(QObject* watched, QEvent* event)
{
    if (m_keywordBox != nullptr && (watched == m_keywordBox || watched == m_keywordBox->lineEdit()) &&
        event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            // Esc closes the drop-down of searched words; it never reaches the main window.
            if (m_keywordBox->IsDroppedDown())
                m_keywordBox->hidePopup();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Returning true ends the key press here, so the box does not act on Enter as well.
            OnSearch();
            return true;
        }
    }
    return platform::Window::eventFilter(watched, event);
}

platform::LRESULT CDlg_Search20::OnTimer(platform::WPARAM wParam, platform::LPARAM)
{
    if (wParam == kTimerKeywordLoader) {
        // The timer is stopped and set again around the start, so the next hour counts from this
        // point. A loader still running makes the start a no-op until then.
        KillTimer(kTimerKeywordLoader);
        StartKeywordLoader();
        SetTimer(kTimerKeywordLoader, kKeywordLoaderPeriodMs);
    } else if (wParam == kTimerSearchAllowed) {
        // Used as a one-shot: it is killed on its first tick, and the next accepted search sets it
        // again.
        KillTimer(kTimerSearchAllowed);
        m_searchAllowed = 1;
    }
    return 0;
}

// ---- the network button and the counts ----

void CDlg_Search20::SetNetworkState(int nodeCount)
{
    if (nodeCount == m_lastNodeCount)
        return;
    // True only when the count moves between none and some, in either direction: 0 to 5 refreshes,
    // 2 to 5 does not.
    if ((m_lastNodeCount == 0) != (nodeCount == 0))
        RefreshNetworkButton();
    if (m_gnuDoc != nullptr)
        m_gnuDoc->SetNodeCount(nodeCount);
    m_lastNodeCount = nodeCount;
    // Counts 1 and 2 are their own states, 3 and above share state 3, and a negative count falls
    // to 0. Going from 4 to 7 nodes therefore ends at the test below without a new image.
    const int state = nodeCount >= 3 ? 3 : (nodeCount > 0 ? nodeCount : 0);
    if (state == m_displayState)
        return;
    // Leaving state 0 enables the search button whatever the box holds; the next keyword change
    // sets it from the text again.
    if (m_displayState == 0 && m_searchButton != nullptr)
        m_searchButton->setEnabled(true);
    m_displayState = state;
    SetNetworkImage(state);
}

void CDlg_Search20::SetNetworkImage(int state)
{
    state = std::clamp(state, 0, 3);
    // The cells lie in reverse order: state 3 takes the cell at x = 0, and state 0 the one at x =
    // 57.
    const int k = 3 - state;
    CSkinManager* skin = GetSkinManager();
    if (skin == nullptr || m_networkButton == nullptr)
        return;
    CBitmap left;
    CBitmap cell;
    CutBitmapRect(skin->GetPart(kPartNetworkLeft), &left, QRect(0, 0, 5, 24));
    CutBitmapRect(skin->GetPart(kPartNetworkCells), &cell, QRect(19 * k, 0, 19, 24));
    // The 5-pixel left edge and the 19-pixel cell make up the button's 24 pixels. The button is
    // given the address of a member, so the image lasts as long as the pane.
    JoinBitmapsHorizontally(&left, &cell, &m_networkImage);
    m_networkButton->SetBitmaps(&m_networkImage, &m_networkImage, &m_networkImage, &m_networkImage, 24, 24);
    m_networkButton->update();
}

void CDlg_Search20::RefreshNetworkButton()
{
    update();
    // This does more than the button: it also refills the ticker and rebuilds the status text from
    // the current counts.
    RecalcLayout();
}

void CDlg_Search20::ToggleView()
{
    // Only the mode changes here; the ticker is stopped and hidden, or shown again, by DrawPane at
    // the next paint.
    m_viewMode = m_viewMode == 0 ? 1 : 0;
    RefreshNetworkButton();
}

QString CDlg_Search20::FormatCount(qint64 value)
{
    QString digits = QString::number(value < 0 ? -value : value);
    // Commas go in from the right, so positions further left stay valid: 1234567 becomes 1234,567
    // and then 1,234,567. The sign is added last and so never counts as a digit.
    for (int at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

QString CDlg_Search20::BuildStatusText() const
{
    return FillPlaceholders(LoadLangString(51626), {FormatCount(ChatNetworkStats::userCount),
                                                    FormatCount(ChatNetworkStats::postCount)});
}

QString CDlg_Search20::NetworkToolTipText() const
{
    // The resources are joined in the order 51747, 51749, 51748, with only the middle one holding
    // the two counts.
    return LoadLangString(51747) +
           FillPlaceholders(LoadLangString(51749), {FormatCount(ChatNetworkStats::userCount),
                                                    FormatCount(ChatNetworkStats::postCount)}) +
           LoadLangString(51748);
}

void CDlg_Search20::OnToolTipDisplay(platform::NotifyHeader* header, platform::LRESULT* result)
{
    // The cast relies on the message map, which routes only UDM_TOOLTIP_DISPLAY here. The text is
    // rebuilt each time, so the tip shows the current counts rather than those from OnInitDialog.
    auto* display = reinterpret_cast<NM_PPTOOLTIP_DISPLAY*>(header);
    if (display->ti != nullptr && display->ti->tool == m_networkButton)
        display->ti->sTooltip = NetworkToolTipText();
    *result = 0;
}

platform::LRESULT CDlg_Search20::OnChatEvent(platform::WPARAM, platform::LPARAM)
{
    // The text is refreshed in both views, though it is drawn only when m_viewMode is 1.
    m_statusText = BuildStatusText();
    update();
    return 0;
}

// ---- the skin, the layout and the drawing ----

void CDlg_Search20::LoadSkin()
{
    CSkinManager* skin = GetSkinManager();
    if (skin == nullptr)
        return;
    // The four button images stand side by side, 42 pixels wide each, starting at x = 0, 42, 84
    // and 126.
    for (int i = 0; i < 4; ++i)
        CutBitmapRect(skin->GetPart(kPartSearchButton), &m_searchImages[i], QRect(42 * i, 0, 42, 24));
    if (m_searchButton != nullptr)
        m_searchButton->SetBitmaps(&m_searchImages[0], &m_searchImages[1], &m_searchImages[2],
                                   &m_searchImages[3], 42, 24);
    // Cuts the image anew for the state already shown; SetNetworkState would not do so, as it
    // returns early while the state is unchanged.
    SetNetworkImage(m_displayState);
    m_backSize = skin->GetPart(kPartPaneBack)->size();
    if (m_ticker != nullptr) {
        m_ticker->SetTextColor(skin->GetColor(kColorTickerText));
        m_ticker->SetSeparatorColor(skin->GetColor(kColorTickerLine));
    }
}

platform::LRESULT CDlg_Search20::OnSkinChanged(platform::WPARAM, platform::LPARAM)
{
    LoadSkin();
    update();
    return 0;
}

void CDlg_Search20::resizeEvent(QResizeEvent* event)
{
    platform::Window::resizeEvent(event);
    RecalcLayout();
}

void CDlg_Search20::RecalcLayout()
{
    const int w = width();
    m_inputRect = QRect(QPoint(35, 9), QPoint(w - 1, 28));
    // Both corners belong to a QRect made from two points, hence the extra -1. At a width of 280
    // the background covers x = 59 to 237, exactly between the network button (35 to 58) and the
    // search button (238 to 279).
    m_inputBackRect = QRect(QPoint(59, 9), QPoint(w - 42 - 1, 32));
    m_statusRect = QRect(QPoint(0, 34), QPoint(w - 1, 50));
    if (m_networkButton != nullptr)
        m_networkButton->setGeometry(35, 9, 24, 24);
    if (m_searchButton != nullptr)
        m_searchButton->setGeometry(w - 42, 9, 42, 24);
    // Below a width of 106 the subtraction would turn negative, so the box shrinks to zero width
    // instead.
    if (m_keywordBox != nullptr)
        m_keywordBox->setGeometry(64, 13, std::max(0, w - 42 - 64), 20);
    if (m_ticker != nullptr)
        m_ticker->setGeometry(35, 39, std::max(0, w - 35), 20);
    // Passing true keeps the ticker's position, so that resizing or a node update does not start
    // it over.
    FillTicker(true);
    m_statusText = BuildStatusText();
    if (m_ticker != nullptr)
        m_ticker->update();
    update();
}

void CDlg_Search20::FillTicker(bool keepPosition)
{
    if (m_ticker == nullptr)
        return;
    // The loader may replace the list at any moment, so the lock is held for the whole walk. An
    // empty list leaves the ticker untouched.
    std::lock_guard<std::mutex> guard(m_keywordLock);
    if (m_keywords.isEmpty())
        return;
    // The ticker's items stay for the whole program; a keyword offered again is not repeated.
    for (const QString& keyword : m_keywords) {
        bool known = false;
        for (const TickerItem& item : TickerItems()) {
            // Comparing with the trimmed keyword lets "abc " match an item "abc".
            if (item.text == keyword.trimmed())
                known = true;
        }
        if (!known)
            m_ticker->AddItem(keyword);
    }
    m_ticker->Restart(keepPosition);
}

void CDlg_Search20::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawPane(painter);
}

void CDlg_Search20::DrawPane(QPainter& painter)
{
    // Everything but the ticker is drawn into a buffer and copied in one go, which avoids flicker.
    // The inner block ends the buffer's painter before the buffer itself is drawn.
    QImage buffer(size(), QImage::Format_RGB32);
    buffer.fill(Qt::white);
    {
        QPainter memory(&buffer);
        CSkinManager* skin = GetSkinManager();
        if (skin != nullptr) {
            const CBitmap* back = skin->GetPart(kPartPaneBack);
            // A background taller than the pane is cropped at the bottom; a shorter one is
            // stretched down to the full height. The width is always fitted to the pane.
            if (back != nullptr && !back->isNull())
                memory.drawImage(QRect(0, 0, width(), height()), back->image(),
                                 QRect(0, 0, back->width(), std::min(back->height(), height())));
            const CBitmap* input = skin->GetPart(kPartInputBack);
            if (input != nullptr && !input->isNull())
                memory.drawImage(m_inputBackRect, input->image());
        }
        if (m_viewMode == 1) {
            memory.setFont(m_statusFont);
            memory.setPen(skin != nullptr ? FromColorRef(skin->GetColor(kColorStatusText))
                                          : QColor(Qt::black));
            memory.drawText(m_statusRect, Qt::AlignCenter | Qt::TextSingleLine, m_statusText);
        }
    }
    painter.drawImage(0, 0, buffer);
    if (m_ticker == nullptr)
        return;
    if (m_viewMode == 1) {
        m_ticker->Stop();
        m_ticker->hide();
    } else {
        bool any = false;
        {
            // The lock covers just this test and is released before the ticker is touched.
            std::lock_guard<std::mutex> guard(m_keywordLock);
            any = !m_keywords.isEmpty();
        }
        if (any) {
            // A rolling ticker is left alone, since otherwise every repaint would restart it.
            if (!m_ticker->IsRolling())
                m_ticker->Restart(true);
            m_ticker->show();
        }
    }
}

void CDlg_Search20::RelayMouse(platform::UINT message, const QPoint& point)
{
    QWidget* top = window();
    if (top == this)
        return;
    auto* main = platform::WindowBase::FromWidget(top);
    if (main == nullptr)
        return;
    // The receiver expects its own client coordinates, so the point is mapped from the pane to the
    // top-level window. Posting lets the current Qt mouse event finish before the main window
    // reacts.
    const QPoint at = mapTo(top, point);
    platform::PostMessage(main->handle(), message, 0, platform::MakeLParam(at.x(), at.y()));
}

void CDlg_Search20::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        RelayMouse(platform::WM_LBUTTONDOWN, event->position().toPoint());
    platform::Window::mousePressEvent(event);
}

void CDlg_Search20::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        RelayMouse(kWmLButtonDblClk, event->position().toPoint());
    platform::Window::mouseDoubleClickEvent(event);
}

void CDlg_Search20::mouseMoveEvent(QMouseEvent* event)
{
    // wParam is sent as 0, so the receiver cannot read the button state from it. Qt reports moves
    // only while a button is held, unless mouse tracking is on.
    RelayMouse(platform::WM_MOUSEMOVE, event->position().toPoint());
    platform::Window::mouseMoveEvent(event);
}

// ---- the recommended keywords ----

QStringList CDlg_Search20::RecommendedKeywords() const
{
    // The caller gets its own list, which stays valid when the loader replaces m_keywords
    // afterwards.
    std::lock_guard<std::mutex> guard(m_keywordLock);
    return m_keywords;
}

void CDlg_Search20::StartKeywordLoader()
{
    if (m_loaderRunning.load())
        return;
    // A finished thread stays joinable, and assigning a new one over it would end the program. The
    // running flag is already clear, so this wait is brief.
    if (m_loader.joinable())
        m_loader.join();
    if (m_keywordAddress.isEmpty() || m_stopLoader.load())
        return;
    // Set before the thread starts: a quick loader could otherwise clear the flag first, and it
    // would then stay true and block every later start.
    m_loaderRunning = true;
    m_loader = std::thread([this] { LoadRecommendedKeywords(); });
}

void CDlg_Search20::WaitKeywordLoader()
{
    // Blocks the caller until the fetch ends; without m_stopLoader set, that can take as long as
    // the fetch's own time-outs.
    if (m_loader.joinable())
        m_loader.join();
}

void CDlg_Search20::LoadRecommendedKeywords()
{
    const platform::WindowHandle pane = handle();
    const QString address = m_keywordAddress;
    // The fetch has its own time-outs and ends early when the pane goes.
    SetHttpFetchThreadStopFlag(&m_stopLoader);
    bool any = false;
    // An exception leaving a thread's function would end the program, so a failure here just means
    // no new keywords.
    try {
        CEzXml document;
        QStringList keywords;
        // The keywords are read into a local list, so the lock is not held during the network
        // fetch. When the fetch or the reading fails, the former list stays.
        if (document.Load(address, 1) && ReadRecommendedKeywords(document, keywords)) {
            std::lock_guard<std::mutex> guard(m_keywordLock);
            m_keywords = keywords;
        }
        // The guard above ended with its block; std::mutex cannot be locked twice by one thread.
        // `any` looks at the shared list, so keywords from an earlier fetch still cause the
        // message.
        std::lock_guard<std::mutex> guard(m_keywordLock);
        any = !m_keywords.isEmpty();
    } catch (...) {
    }
    SetHttpFetchThreadStopFlag(nullptr);
    // Posted, not sent, so the loader never waits for the user-interface thread, which may itself
    // be waiting in WaitKeywordLoader.
    if (any && !m_stopLoader.load())
        platform::PostMessage(pane, WM_VEXO_KEYWORDSLOADED, 0, 0);
    // The last step, because from here on StartKeywordLoader may join this thread and start
    // another.
    m_loaderRunning = false;
}

platform::LRESULT CDlg_Search20::OnKeywordsLoaded(platform::WPARAM, platform::LPARAM)
{
    FillTicker(false);
    update();
    return 0;
}
