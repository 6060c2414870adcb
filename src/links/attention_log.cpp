// The attention log: records, the 100-day history, the upload rule and the upload thread.

#include "links/attention_log.h"

#include "core/ez_xml.h"
#include "core/http_form_post.h"
#include "core/registry_access.h"
#include "core/url_escape.h"
#include "links/service_settings.h"
#include "links/startup_worker.h"
#include "platform/clock.h"
#include "platform/registry.h"

#include <zlib.h>
#include <QBuffer>
#include <QFile>
#include <cmath>

namespace {

const QString kActionCountKey = QStringLiteral("Attention\\actioncnt");
const QString kLogKey = QStringLiteral("Attention\\log");
constexpr double kDecay = 0.97;

// The sum of kDecay to the powers 0 to 99 in closed form, about 31.75: the total weight of 100
// days at full activity.
double Normaliser()
{
    return (1.0 - std::pow(kDecay, 100)) / (1.0 - kDecay);
}

QString FullKey(const QString& subkey)
{
    return kProgramKey + QLatin1Char('\\') + subkey;
}

}  // namespace

CAttentionLog::CAttentionLog(AttentionSettingsLink* settings, const QString& logServerUrl)
    : m_settings(settings), m_logServerUrl(logServerUrl)
{
    // Whole days since 1970 in UTC, so the day turns at UTC midnight, whatever the local time. It
    // must be set before LoadHistory, which measures ages against it.
    m_dayNumber = static_cast<int>(Now() / 86400);
    LoadHistory();
    LoadPendingRecords();
}

CAttentionLog::~CAttentionLog()
{
    // The wait comes first because a failed upload puts its batch back into m_pending, which the
    // save then writes. A std::thread still joinable when destroyed would also end the program.
    WaitForUpload();
    SavePendingRecords();
}

int64_t CAttentionLog::Now()
{
    return platform::CurrentUnixTime();
}

CAttentionLog* CAttentionLog::GetInstance()
{
    // None is made while attention logging is off; one made before it went off is not answered.
    CAttentionLog* log = CProgramMadeOnUse<CAttentionLog>::Made();
    return log != nullptr && log->m_settings->IsSendAttention() ? log : nullptr;
}

void CAttentionLog::DestroyInstance()
{
    CProgramMadeOnUse<CAttentionLog>::EndInnermost();
}

CAttentionLogHolder::CAttentionLogHolder(AttentionSettingsLink& settings)
    : CProgramMadeOnUse<CAttentionLog>([&settings]() -> std::unique_ptr<CAttentionLog> {
          if (!settings.IsSendAttention())
              return nullptr;
          return std::make_unique<CAttentionLog>(
              &settings, ServiceUrl(kLogService, QStringLiteral("/logd/Kamrel/recv.jsp")));
      }),
      settings_(settings)
{
}

CAttentionLog* CAttentionLogHolder::Log()
{
    return settings_.IsSendAttention() ? Get() : nullptr;
}

int CAttentionLog::ActionWeight(int action)
{
    switch (action) {
        case 2:
            return 2;
        case 4:
            return 6;
        default:
            return 1;
    }
}

// Slots hold counts times 100, and the cap of 10000 lets a day count for 100 points at most. Slot
// 0 is left out because today is added separately in ScoreText. The sum is truncated after each
// step: 550 in slot 1 gives 533.5, cut to 533; 300 in slot 2 adds 282.27, giving 815.
int CAttentionLog::ComputePastWeight(const std::array<int, kDays>& history)
{
    double sum = 0;
    for (int i = 1; i < kDays; ++i) {
        if (history[i] != 0)
            sum = std::trunc(sum + std::min(history[i], 10000) * std::pow(kDecay, i));
    }
    return static_cast<int>(sum);
}

uint32_t CAttentionLog::CheckValue(const QByteArray& body)
{
    const auto length = static_cast<uInt>(std::min<qsizetype>(body.size(), 10));
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(body.constData()), length));
}

QString CAttentionLog::ScoreText() const
{
    // Today's count is brought to the scale of the slots and is neither decayed nor capped. With
    // 50 points today and no past, 5000 / 317482 gives "0.02".
    const double score = (m_todayCount * 100.0 + m_pastWeight) / (Normaliser() * 10000.0);
    return QString::asprintf("%.2f", score);
}

QStringList CAttentionLog::PendingRecords() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pending;
}

// Reads two layouts: "cs_" values hold text under their age in days, "up_" values a number under
// the day itself. The first kind is converted to the second, so that a later start can work out
// the ages afresh.
void CAttentionLog::LoadHistory()
{
    const QString path = FullKey(kActionCountKey);
    if (!RegKeyExists(kActionCountKey, true, true))
        return;
    const QStringList names = platform::Registry::ValueNames(platform::RegistryRoot::CurrentUser, path);
    bool oldFormat = false;
    for (int i = names.size() - 1; i >= 0; --i) {
        const QString& name = names[i];
        platform::RegistryValue value;
        const bool read =
            platform::Registry::ReadValue(platform::RegistryRoot::CurrentUser, path, name, value);
        bool remove = false;
        if (name.startsWith(QLatin1String("cs_"), Qt::CaseInsensitive)) {
            oldFormat = true;
            remove = true;
            bool ok = false;
            const int slot = name.mid(3).toInt(&ok);
            if (ok && slot >= 0 && slot < kDays && read && value.type == platform::RegistryType::Text)
                m_history[slot] = value.text.toInt() * 100;
        } else if (name.compare(QLatin1String("lastcnttime"), Qt::CaseInsensitive) == 0) {
            oldFormat = true;
            remove = true;
        } else if (name.startsWith(QLatin1String("up_"), Qt::CaseInsensitive)) {
            bool ok = false;
            const int day = name.mid(3).toInt(&ok);
            // The unsigned age rejects both ends with one test: on day 20000, up_19998 has age 2,
            // while up_20001 wraps to 4294967295 and is deleted like a day 100 or more back.
            const uint32_t age = static_cast<uint32_t>(m_dayNumber - day);
            if (ok && age < kDays && read && value.type == platform::RegistryType::Number)
                m_history[age] = static_cast<int>(value.number) * 100;
            else
                remove = true;
        }
        if (remove)
            platform::Registry::DeleteValue(platform::RegistryRoot::CurrentUser, path, name);
    }
    m_pastWeight = ComputePastWeight(m_history);
    m_todayCount = m_history[0] / 100;
    if (oldFormat) {
        for (int i = 0; i < kDays; ++i)
            StoreDayCount(m_dayNumber - i, m_history[i] / 100);
    }
}

void CAttentionLog::LoadPendingRecords()
{
    if (!RegKeyExists(kLogKey, true, true))
        return;
    const QString path = FullKey(kLogKey);
    const QStringList names = platform::Registry::ValueNames(platform::RegistryRoot::CurrentUser, path);
    std::lock_guard<std::mutex> lock(m_lock);
    for (int i = names.size() - 1; i >= 0; --i) {
        if (names[i].startsWith(QLatin1String("al_"), Qt::CaseInsensitive))
            m_pending.append(RegReadString(kLogKey, names[i], true, true));
        // The key is emptied as it is read, whatever the names, so a shorter list saved at exit,
        // numbered from al_0 again, leaves no stale values behind it. Until then the records are
        // in memory only.
        platform::Registry::DeleteValue(platform::RegistryRoot::CurrentUser, path, names[i]);
    }
    TrimPendingRecords();
}

void CAttentionLog::TrimPendingRecords()
{
    if (m_pending.size() > kMaxPendingRecords)
        m_pending.erase(m_pending.begin(), m_pending.begin() + (m_pending.size() - kMaxPendingRecords));
}

void CAttentionLog::StoreDayCount(int day, int count)
{
    // A zero is not stored; LoadHistory leaves the slot of a missing day at 0. The count is
    // unscaled, so callers divide slot values by 100.
    if (count > 0)
        RegWriteDword(FullKey(kActionCountKey), QStringLiteral("up_%1").arg(day),
                      static_cast<uint32_t>(count), true);
}

void CAttentionLog::ApplyDayChange()
{
    const int today = static_cast<int>(Now() / 86400);
    if (today == m_dayNumber)
        return;
    // The closing day is stored under the old day number, before m_dayNumber moves on. The past
    // weight is computed after the shift, when the closed day stands in slot 1.
    m_history[0] = m_todayCount * 100;
    StoreDayCount(m_dayNumber, m_todayCount);
    // The history moves by one slot per day change, as the counts are kept per change.
    for (int i = kDays - 1; i > 0; --i)
        m_history[i] = m_history[i - 1];
    m_history[0] = 0;
    m_pastWeight = ComputePastWeight(m_history);
    m_todayCount = 0;
    m_dayNumber = today;
}

void CAttentionLog::AppendRecord(const QString& record)
{
    {
        // The block ends the lock before CheckUpload, which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_lock);
        m_pending.append(record);
        TrimPendingRecords();
    }
    CheckUpload();
}

void CAttentionLog::AddPostAction(QString text1, QString text2, QString text3, int action, int state)
{
    if (text1.isEmpty() || text3.isEmpty() || text2.isEmpty())
        return;
    // The search starts at 1 to pass over an address at the very beginning. A hit means a second
    // address is joined on: if it starts at 20, the first 20 characters stay and text2 is emptied.
    const int second = static_cast<int>(text3.indexOf(QLatin1String("http://"), 1));
    if (second > 0) {
        text3.truncate(second);
        text2.clear();
    }
    // The day change comes before the count so that the points go to the new day, and the count
    // before ScoreText so that the record's score includes this action.
    ApplyDayChange();
    m_todayCount += ActionWeight(action);
    const platform::LocalTime now = platform::GetLocalTime();
    const QString time =
        QString::asprintf("%04d%02d%02d%02d%02d", now.year, now.month, now.day, now.hour, now.minute);
    const QString userKey = m_settings ? m_settings->GetUserKey() : QString();
    // The strings go into one arg call because it fills the places in a single pass; with chained
    // calls an escaped text containing something like %20 could be taken for a place.
    AppendRecord(QStringLiteral("AC|%1|%2|%3|%4|%5|%6|%7|%8")
                     .arg(userKey, EscapeUrl(text1), EscapeUrl(text3), QString::number(action), time,
                          QString::number(state), ScoreText(), EscapeUrl(text2)));
}

void CAttentionLog::AddChannelAction(const QString& feedUrl, int action)
{
    if (feedUrl.isEmpty())
        return;
    const QString userKey = m_settings ? m_settings->GetUserKey() : QString();
    AppendRecord(QStringLiteral("CC|%1|%2|%3").arg(userKey, EscapeUrl(feedUrl), QString::number(action)));
}

void CAttentionLog::CheckUpload()
{
    if (m_uploading.load())
        return;
    // The finished thread is still joinable, and assigning a new std::thread over it would end the
    // program. m_uploading is cleared as the thread's last step, so the join is short.
    if (m_upload.joinable())
        m_upload.join();
    int pending = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        pending = static_cast<int>(m_pending.size());
        // Without a log server there is nobody to send to: the records wait (within their
        // limit) and no upload thread is started for nothing.
        if (m_logServerUrl.isEmpty())
            return;
    }
    // Unsigned tick differences stay right when the counter wraps: from 4294967196 to 200 is 300
    // ms.
    const uint32_t now = platform::GetTickCount();
    // A server that did not take the last batch is not asked again at every new record.
    if (m_lastUploadFailed.load() && now - m_lastUploadTick <= kRetryWaitMs)
        return;
    if ((now - m_lastUploadTick > 300000 && pending > 5) || pending > 30) {
        m_sendFlag = 1;
        m_lastUploadTick = now;
    }
    // The flag is cleared in UploadMain, so if the thread could not be started, the next check
    // that gets here tries again whatever the counts.
    if (m_sendFlag)
        StartUpload();
}

void CAttentionLog::StartUpload()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_sendList = m_pending;
        m_pending.clear();
    }
    StoreDayCount(m_dayNumber, m_todayCount);
    // Set before the thread starts: set afterwards, it could overwrite the false of a quick thread
    // and block further uploads.
    m_uploading = true;
    try {
        m_upload = std::thread(&CAttentionLog::UploadMain, this);
    } catch (const std::exception&) {
        m_uploading = false;
        std::lock_guard<std::mutex> lock(m_lock);
        m_pending = m_sendList + m_pending;
        m_sendList.clear();
    }
}

void CAttentionLog::UploadMain()
{
    // An exception leaving a thread's function would end the program. The uploading flag below is
    // cleared on both paths.
    try {
        if (m_sendFlag.exchange(0))
            SendPendingRecords();
    } catch (...) {
    }
    m_uploading = false;
}

bool CAttentionLog::SendPendingRecords()
{
    QString text;
    QString url;
    {
        // The lock is held while the text is built and not during the request, so the
        // user-interface thread can go on recording.
        std::lock_guard<std::mutex> lock(m_lock);
        for (const QString& record : m_sendList)
            text += record + QStringLiteral("\r\n");
        url = m_logServerUrl;
    }
    if (text.isEmpty())
        return true;
    // The request holds plain pointers into body and check, so both must live until HttpPostForm
    // returns.
    const QByteArray body = text.toUtf8();
    const QByteArray check = QByteArray::number(CheckValue(body));
    QBuffer response;
    response.open(QIODevice::ReadWrite);
    HttpFormPostRequest post;
    post.url = url;
    post.response = &response;
    post.body = body.constData();
    post.bodyLength = static_cast<int>(body.size());
    post.extra = check.constData();
    post.extraLength = static_cast<int>(check.size());
    post.formEncoded = true;
    const bool sent = !url.isEmpty() && HttpPostForm(post) == 1;
    m_lastUploadFailed = !sent;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!sent) {
        // Nothing reached the server: the batch goes back before what was recorded meanwhile,
        // so the next upload (or the save at exit) keeps the order, within the limit.
        m_pending = m_sendList + m_pending;
        TrimPendingRecords();
    }
    m_sendList.clear();
    return sent;
}

void CAttentionLog::WaitForUpload()
{
    if (m_upload.joinable())
        m_upload.join();
}

void CAttentionLog::SavePendingRecords()
{
    StoreDayCount(m_dayNumber, m_todayCount);
    std::lock_guard<std::mutex> lock(m_lock);
    for (int i = 0; i < m_pending.size(); ++i)
        RegWriteString(kLogKey, QStringLiteral("al_%1").arg(i), m_pending[i], true, true);
}

void UploadAttentionFile(AttentionSettingsLink* settings, const QString& checkServerUrl)
{
    if (!settings)
        return;
    QFile file(settings->GetTempFolder() + QStringLiteral("attentionlog.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString userKey = settings->GetUserKey();
    if (userKey.isEmpty())
        return;
    CEzXml document;
    XmlNode root;
    if (!document.Load(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><vexo/>"), 2) ||
        !document.SelectSingleNode(root, QStringLiteral("//vexo")) || root.isNull() ||
        !document.SetAttribute(root, QStringLiteral("userkey"), userKey))
        return;
    const QByteArray bytes = file.readAll();
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    qsizetype at = 0;
    while (true) {
        // A line is "url,raw,date" and ends with CR LF. In "a,5,d" the commas are at 1 and 3 and
        // the CR at 5, so the next line starts at 7. Further commas fall into the date, and a last
        // line without CR is left out.
        const qsizetype comma1 = text.indexOf(QLatin1Char(','), at);
        if (comma1 < 0)
            break;
        const qsizetype comma2 = text.indexOf(QLatin1Char(','), comma1 + 1);
        if (comma2 < 0)
            break;
        const qsizetype cr = text.indexOf(QLatin1Char('\r'), comma2 + 1);
        if (cr < 0)
            break;
        XmlNode entry;
        // A failure here leaves without sending and without deleting the file.
        if (!document.CreateElement(entry, QStringLiteral("attention")) || entry.isNull() ||
            !document.SetAttribute(entry, QStringLiteral("url"), text.mid(at, comma1 - at)) ||
            !document.SetAttribute(entry, QStringLiteral("raw"), text.mid(comma1 + 1, comma2 - comma1 - 1)) ||
            !document.SetAttribute(entry, QStringLiteral("date"), text.mid(comma2 + 1, cr - comma2 - 1)) ||
            !document.AppendChild(entry, root))
            return;
        at = cr + 2;
    }
    PostXmlToService(document.GetDocument().xml(), checkServerUrl);
    file.close();
    file.remove();
}
