// The user's data folder: the choice of a new user's folder and the move of the data to another
// folder.

#include "core/file_utils.h"
#include "core/language_strings.h"
#include "core/local_properties.h"
#include "core/local_properties_keys.h"
#include "platform/file_ops.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <vector>

using namespace settings_keys;

namespace {

constexpr int kFirstLoginText = 51728;
constexpr int kListExistsText = 51729;
constexpr int kFirstLoginTitle = 51730;
constexpr int kListExistsTitle = 51731;
constexpr int kPickFolderTitle = 51732;
constexpr int kPickFolderText = 51733;

const QString kSubscriptionFile = QStringLiteral("vexo.opml");
const QString kPostFolder = QStringLiteral("postdata/");

// Fills each "%s" of a text of the string table in turn; "%%" is one "%".
QString FormatLangText(const QString& text, const QStringList& args)
{
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('%') && i + 1 < text.size()) {
            if (text.at(i + 1) == QLatin1Char('s')) {
                out += next < args.size() ? args.at(next++) : QString();
                ++i;
                continue;
            }
            if (text.at(i + 1) == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

struct FileMove {
    QString source;
    QString target;
};

// The files of a user's data that move with it: the subscription list, its backups, the saved
// post pages and the post database with whatever journal it has.
std::vector<FileMove> PlanDataMove(const QString& oldFolder, const QString& newFolder)
{
    std::vector<FileMove> plan;
    // A user who has not saved a subscription list yet has none to move.
    if (QFileInfo(oldFolder + kSubscriptionFile).isFile())
        plan.push_back({oldFolder + kSubscriptionFile, newFolder + kSubscriptionFile});
    const auto addMatches = [&](const QString& pattern, const QString& targetFolder) {
        for (const platform::FileMatch& match : platform::FindFiles(pattern)) {
            if (match.isRegularFile)
                plan.push_back({match.path, targetFolder + match.name});
        }
    };
    addMatches(oldFolder + QStringLiteral("vexo.bak.*.opml"), newFolder);
    addMatches(oldFolder + kPostFolder + QStringLiteral("*.xml"), newFolder + kPostFolder);
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const QString name = QStringLiteral("vexo.db3") + QLatin1String(suffix);
        if (QFileInfo(oldFolder + kPostFolder + name).isFile())
            plan.push_back({oldFolder + kPostFolder + name, newFolder + kPostFolder + name});
    }
    return plan;
}

// Moves every file or none: a failure moves the files already moved back.
bool MoveAll(const std::vector<FileMove>& plan)
{
    for (const FileMove& file : plan) {
        if (QFileInfo::exists(file.target))
            return false;  // never put another user's file aside
    }
    size_t done = 0;
    for (; done < plan.size(); ++done) {
        if (!platform::MoveFile(plan[done].source, plan[done].target))
            break;
    }
    if (done == plan.size())
        return true;
    while (done > 0) {
        --done;
        platform::MoveFile(plan[done].target, plan[done].source);
    }
    return false;
}

// Copies every file or none: copies go to temporary names first and replace their targets only
// once all of them are made.
bool CopyAll(const std::vector<FileMove>& plan)
{
    const QString partSuffix = QStringLiteral(".vexo-part");
    size_t done = 0;
    for (; done < plan.size(); ++done) {
        if (!platform::CopyFile(plan[done].source, plan[done].target + partSuffix, false))
            break;
    }
    bool ok = done == plan.size();
    for (size_t i = 0; ok && i < plan.size(); ++i)
        ok = ::rename(QFile::encodeName(plan[i].target + partSuffix).constData(),
                      QFile::encodeName(plan[i].target).constData()) == 0;
    for (const FileMove& file : plan)
        QFile::remove(file.target + partSuffix);
    return ok;
}

bool SameFolder(const QString& a, const QString& b)
{
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

}  // namespace

void CLocalProperties::AskUserDataFolder()
{
    if (m_prompts == nullptr)
        return;  // nobody to ask: the user shares the folder, as after "No"
    const QString lastUser = m_LastUser.get();
    // The shared folder stays until the user has settled on a folder of their own.
    QString chosen = m_UserPath.get();
    for (;;) {
        if (!m_prompts->AskYesNo(FormatLangText(LoadLangString(kFirstLoginText), {lastUser, lastUser}),
                                 LoadLangString(kFirstLoginTitle)))
            return;
        QString picked;
        if (!m_prompts->PickFolder(chosen, LoadLangString(kPickFolderTitle), LoadLangString(kPickFolderText),
                                   picked))
            continue;
        chosen = platform::WithTrailingSlash(picked);
        if (SameFolder(chosen, m_SharedUserPath.get()))
            return;  // the shared folder itself: sharing it, and its list is no one's to delete
        const QString list = chosen + kSubscriptionFile;
        if (!QFileInfo::exists(list))
            break;
        if (m_prompts->AskYesNo(LoadLangString(kListExistsText), LoadLangString(kListExistsTitle))) {
            QFile::remove(list);
            break;
        }
    }
    m_UserPath.set(chosen);
    // The new user starts with a copy of the shared list.
    const QString sharedList = m_SharedUserPath.get() + kSubscriptionFile;
    if (QFileInfo::exists(sharedList))
        platform::CopyFile(sharedList, chosen + kSubscriptionFile, false);
}

bool CLocalProperties::SetUserPath(const QString& folder, PostStoreFolderLink& postStore)
{
    const QString target = platform::WithTrailingSlash(folder);
    // The folder in use, however spelled: its own list is not another user's.
    if (target == m_UserPath.get() || SameFolder(target, m_UserPath.get()))
        return true;
    const QString list = target + kSubscriptionFile;
    if (QFileInfo::exists(list)) {
        if (m_prompts != nullptr &&
            m_prompts->AskYesNo(LoadLangString(kListExistsText), LoadLangString(kListExistsTitle)))
            QFile::remove(list);
        return false;
    }
    // Nothing is switched unless all the data moved.
    if (!MoveUserData(m_UserPath.get(), target, true, postStore))
        return false;
    m_UserPath.set(target);
    WriteUserValue(kUserPathValue, target);
    SetDerivedFolders();
    return true;
}

bool CLocalProperties::MoveUserData(const QString& oldFolder, const QString& newFolder, bool move,
                                    PostStoreFolderLink& postStore)
{
    const QString oldPath = platform::WithTrailingSlash(oldFolder);
    const QString newPath = platform::WithTrailingSlash(newFolder);
    if (!CreateDirectoryPath(newPath + kPostFolder))
        return false;
    if (SameFolder(oldPath, newPath))
        return true;  // the data is already there; moving a file onto itself would lose it

    // The post database is closed while its files move and opened again where they are then:
    // the posts go with the subscription list, or the list would find none in the new folder.
    if (!postStore.ReleaseDatabase())
        return false;
    const std::vector<FileMove> plan = PlanDataMove(oldPath, newPath);
    const bool ok = move ? MoveAll(plan) : CopyAll(plan);
    postStore.ChannelSetPath((ok ? newPath : oldPath) + kPostFolder);
    return ok;
}
