/*
 * Carries each request of the post list view to whatever serves it: the store, the settings
 * object, the subscription pane, the download manager, a Qt dialog or a function handed in from
 * outside. Most methods check their target and forward the call. A null pointer or an unset
 * function gives a neutral answer (0, false, default weights) or no action, so callers need no
 * checks of their own. The three pointers are kept raw and are not deleted here, so their objects
 * must outlive this one.
 */
#include "views/dlg_rss_list_services.h"

#include "controls/vexo_message_box.h"
#include "core/local_properties.h"
#include "platform/paths.h"
#include "store/post_store.h"
#include "subscriptions/repository.h"
#include "views/dlg_browser_host.h"
#include "views/enclosure_manager.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace {

constexpr int32_t kDeleteMask = 0xFFFFF;

}  // namespace

QString DesktopFileFilter(const QString& filter)
{
    const QStringList parts = filter.split(u'|', Qt::SkipEmptyParts);
    QStringList entries;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts.at(i + 1).split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            // Qt takes "*.*" literally and would hide names without a dot, so it becomes "*".
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        entries << parts.at(i) + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return entries.join(QStringLiteral(";;"));
}

CPostListViewServices::CPostListViewServices(CRSSDB* store, CLocalProperties* settings, CDlg_Repository* pane)
    : m_store(store), m_settings(settings), m_pane(pane)
{
}

platform::WindowHandle CPostListViewServices::MainWindow() const
{
    return mainWindow ? mainWindow() : BrowserHostMainWindow();
}

void CPostListViewServices::FocusNext()
{
    if (focusNext)
        focusNext();
}

void CPostListViewServices::FocusPrevious()
{
    if (focusPrevious)
        focusPrevious();
}

void CPostListViewServices::FocusSubscriptionTree()
{
    if (focusSubscriptionTree)
        focusSubscriptionTree();
}

int CPostListViewServices::MessageBox(const QString& text, const QString& title, unsigned type)
{
    // An empty title picks the overload without one, leaving the caption to the message box.
    return title.isEmpty() ? VexoMessageBox(text, type) : VexoMessageBox(text, title, type);
}

QString CPostListViewServices::AskSaveFile(const QString& defaultExtension, const QString& filter,
                                           const QString& suggestedName)
{
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(DesktopFileFilter(filter));
    QString suffix = defaultExtension;
    // The suffix is joined to the offered name with its own dot below; keeping a leading one would
    // give "title..htm".
    if (suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    // Opens in the user's home with the post's title offered as the name.
    const QString suggested = platform::SuggestedFilePath(suggestedName);
    dialog.setDirectory(QFileInfo(suggested).absolutePath());
    // A blank title still sets the folder but offers no name. The extension is written out because
    // Qt adds the default suffix only to names without a dot, which a title like "Version 2.1"
    // has.
    if (!suggestedName.trimmed().isEmpty())
        dialog.selectFile(QFileInfo(suggested).fileName() + u'.' + suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

int CPostListViewServices::PostDelete(RSSPostListPtr& posts)
{
    return m_store != nullptr ? m_store->PostDelete(posts, 0, kDeleteMask) : 0;
}

int CPostListViewServices::PostScrap(RSSPostListPtr& posts, int32_t scrapBoxId)
{
    return m_store != nullptr ? m_store->PostScrap(posts, scrapBoxId) : 0;
}

bool CPostListViewServices::CanDownloadEnclosures()
{
    // AddEnclosureDownload checks the manager alone, so the window and the pane are tested only
    // here, before anything is queued.
    return CEnclosureManager::GetInstance() != nullptr && MainWindow() && m_pane != nullptr;
}

int CPostListViewServices::AddEnclosureDownload(const RSSEnclosure& enclosure, int32_t channelId)
{
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    return manager != nullptr ? manager->AddDownload(enclosure, channelId, 0) : 0;
}

void CPostListViewServices::CountInterest(int32_t channelId, int32_t action)
{
    if (m_pane != nullptr)
        m_pane->CountInterest(channelId, action);
}

void CPostListViewServices::TrackScrapBoxMenu(platform::WindowHandle target, const QPoint& screenPoint)
{
    if (trackScrapBoxMenu)
        trackScrapBoxMenu(target, screenPoint);
}

bool CPostListViewServices::UseAutoWidthColumn() const
{
    return m_settings != nullptr && m_settings->GetUseAutoWidthColumn() != 0;
}

void CPostListViewServices::SetUseAutoWidthColumn(bool on)
{
    if (m_settings != nullptr)
        m_settings->SetUseAutoWidthColumn(on ? 1 : 0);
}

InterestWeights CPostListViewServices::LoadInterestWeights() const
{
    InterestWeights weights;
    if (m_settings == nullptr)
        return weights;
    // The index passed to GetKeyWeight ties each setting to its field; changing the order here
    // would swap weights without any error. Without settings, the defaults of InterestWeights
    // stand.
    weights.read = m_settings->GetKeyWeight(0);
    weights.readOn = m_settings->GetKeyWeight(1);
    weights.scrap = m_settings->GetKeyWeight(2);
    weights.filter = m_settings->GetKeyWeight(3);
    weights.hit = m_settings->GetKeyWeight(4);
    weights.scale = m_settings->GetKeyWeight(5);
    weights.useRelevance = m_settings->GetUseSWBKeyWeight() != 0;
    return weights;
}
