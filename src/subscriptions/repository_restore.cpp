// CDlg_Repository: bringing deleted groups and channels back from a start-up backup of the
// subscription file.

#include "subscriptions/repository.h"
#include "subscriptions/subscription_backups.h"

#include <QFile>

namespace {

const QString kRestoreTitle = QStringLiteral("구독채널 복원");

}  // namespace

bool CDlg_Repository::RestoreFromBackup(const RestorePointChooser& choosePoint)
{
    if (!choosePoint)
        return false;
    const QString folder = m_links.settings.UserPath();
    QList<int64_t> times = SubscriptionBackupTimes(folder);
    auto tell = [this](const QString& text) {
        m_links.host.MessageBox(text, kRestoreTitle, repository_box::kOk);
    };
    while (!times.isEmpty()) {
        const int64_t chosen = choosePoint(times);
        if (chosen == 0 || !times.contains(chosen))
            return false;
        const QString path = SubscriptionBackupPath(folder, chosen);
        // The posts of channels deleted since that backup are put back beside their channels.
        m_links.postStore.DropGroupTables(static_cast<int32_t>(chosen));
        QList<int32_t> ids;
        const bool loaded = LoadOpml(path, ids, OPML_MODE_RESTORE, 0);
        if (loaded || m_lastLoad == LoadOutcome::NoOutline) {
            // A backup of an empty list is sound: it has nothing to bring back.
            if (!ids.isEmpty())
                tell(
                    QStringLiteral("구독채널이 복원 되었습니다.\r\n복원된 채널은 구독목록의 이름 앞에 [복원] "
                                   "으로 표시되어 있습니다."));
            else
                tell(
                    QStringLiteral("복원할 채널이 없습니다.\r\n선택하신 복원 파일에는 새로 추가할 채널이나 "
                                   "그룹이 없습니다."));
            return loaded && !ids.isEmpty();
        }
        tell(
            QStringLiteral("구독채널을 복원할 수 없습니다.\r\n복원 파일이 정상적이지 않습니다. 다른 복원 "
                           "시점을 선택해 주세요."));
        // Only a file that could not be read is broken; one that stopped part-way (the tree
        // refused an item) is kept for another try.
        if (m_lastLoad == LoadOutcome::NotLoaded)
            QFile::remove(path);
        times.removeAll(chosen);
    }
    return false;
}
