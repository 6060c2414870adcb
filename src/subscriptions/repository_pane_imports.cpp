// CRepositoryPane: the OPML import wizard (one in the whole program) and the imports of lists
// from outside accounts and "opml://" addresses.

#include "controls/vexo_message_box.h"
#include "core/language_strings.h"
#include "subscriptions/dlg_opml_import.h"
#include "subscriptions/opml_fetch.h"
#include "subscriptions/repository_pane.h"

#include <QTimer>

namespace {

constexpr int IDS_LOGIN_FAILED = 51495;
const QString kLoginFailedTitle = QStringLiteral("로그인 실패");
constexpr int IDS_BAD_URL = opml_import::IDS_BAD_URL;
constexpr unsigned kIconInformation = 0x40;

// The one slot is shared by every pane in the program. Being a QPointer, it turns null by itself
// when the wizard is destroyed by other means than CloseOpmlDialog.
QPointer<CDlg_OpmlImport>& WizardSlot()
{
    static QPointer<CDlg_OpmlImport> wizard;
    return wizard;
}

// The wizard's view of the pane that opened it.
class PaneImportLink : public IOpmlImportPane {
public:
    // Keeps a plain reference, so the link must not outlive its pane; the pane owns it through
    // m_importLink.
    explicit PaneImportLink(CRepositoryPane& pane) : m_pane(pane) {}
    bool GroupNameExists(const QString& title) const override
    {
        // The lookup needs a place for the record it finds; here only the yes or no counts.
        RecordPtr record;
        return m_pane.Repository().GroupNameExists(title, record);
    }
    bool ChannelNameExists(const QString& title) const override
    {
        RecordPtr record;
        return m_pane.Repository().ChannelNameExists(title, record);
    }
    bool FeedSubscribed(const QString& xmlUrl) const override
    {
        RecordPtr record;
        return m_pane.Repository().FindChannelByUrl(xmlUrl, record);
    }
    bool ImportOpmlFile(const QString& path) override
    {
        QList<int32_t> ids;
        return m_pane.Repository().LoadOpml(path, ids, OPML_MODE_IMPORT | OPML_MODE_REPORT, 0);
    }
    platform::WindowHandle LoginWindow() const override { return m_pane.handle(); }
    void CloseOpmlDialog(int kind) override { m_pane.CloseOpmlDialog(kind); }

private:
    CRepositoryPane& m_pane;
};

}  // namespace

CDlg_OpmlImport* CRepositoryPane::ImportWizard()
{
    return WizardSlot().data();
}

void CRepositoryPane::ImportOpmlFile()
{
    OpenImportWizard(opml_import::kKindFile);
    m_repository->SetModified();
}

void CRepositoryPane::ImportOpmlUrl()
{
    OpenImportWizard(opml_import::kKindUrl);
}

bool CRepositoryPane::OpenImportWizard(int kind)
{
    return OpenImportWizardWithText(kind, QString());
}

// Answers false without touching anything when a wizard is already open, which is how
// OpenImportWizardWhenFree knows that it must wait. The text is used for the document kind only.
bool CRepositoryPane::OpenImportWizardWithText(int kind, const QString& text)
{
    if (ImportWizard() != nullptr)
        return false;
    // The link is made once and kept for later wizards. The wizard gets only a bare pointer to it.
    if (m_importLink == nullptr)
        m_importLink = std::make_unique<PaneImportLink>(*this);
    auto* wizard = new CDlg_OpmlImport(window(), m_importLink.get());
    // Closing the window must not delete the wizard by itself: CloseOpmlDialog hides it and
    // schedules the deletion.
    wizard->setAttribute(Qt::WA_DeleteOnClose, false);
    // A tool window of the main window: it stays above it and is not a window of its own in the
    // task bar.
    wizard->setWindowFlag(Qt::Tool, true);
    wizard->SetKind(kind);
    WizardSlot() = wizard;
    wizard->InitDialog();
    if (kind == opml_import::kKindDocument) {
        wizard->SetDocumentText(text);
        // Shown even when the list cannot be read: the user sees an empty page and can cancel.
        wizard->ParseOpml();
        wizard->ShowPage(2);
    }
    wizard->show();
    wizard->raise();
    wizard->activateWindow();
    return true;
}

// Kind 2 is the export dialog and kind 1 the import wizard; other kinds do nothing.
void CRepositoryPane::CloseOpmlDialog(int kind)
{
    if (kind == 2)
        CloseExportDialog();
    if (kind != 1)
        return;
    CDlg_OpmlImport* wizard = ImportWizard();
    if (wizard == nullptr)
        return;
    // The slot is emptied before the deferred deletion, so a new wizard can be opened at once
    // although the old object still exists for a moment.
    WizardSlot() = nullptr;
    wizard->hide();
    // The wizard may be inside one of its own handlers: it goes when that has returned.
    wizard->deleteLater();
}

void CRepositoryPane::ImportFromFeedReaderService()
{
    IRepositorySettings& settings = m_repository->Links().settings;
    const QString host = settings.FeedReaderServiceHost();
    if (host.isEmpty()) {
        MessageBox(LoadLangString(IDS_BAD_URL), QString(), kIconInformation);
        return;
    }
    // The service is named by its host in the log-in prompt.
    ImportFromWebService(FeedReaderServiceTemplate(host), host, false, QString(), QString());
}

void CRepositoryPane::ImportFromBlogService()
{
    IRepositorySettings& settings = m_repository->Links().settings;
    const QString host = settings.BlogServiceHost();
    const QString opmlHost = settings.BlogOpmlHost();
    // Both hosts go into the address template, so one missing setting is enough to stop with the
    // message.
    if (host.isEmpty() || opmlHost.isEmpty()) {
        MessageBox(LoadLangString(IDS_BAD_URL), QString(), kIconInformation);
        return;
    }
    ImportFromWebService(BlogServiceTemplate(host, opmlHost), host, false, QString(), QString());
}

// True also between two imports, when nothing is being fetched but requests still wait in the
// queue.
bool CRepositoryPane::IsImportLoading() const
{
    return m_webImportBusy || !m_webImportQueue.isEmpty();
}

// Requests are handled one at a time in the order they arrive: each is queued first, and
// StartNextWebImport takes it at once only if no fetch is running.
void CRepositoryPane::ImportFromWebService(const QString& addressTemplate, const QString& title, bool quiet,
                                           const QString& user, const QString& password)
{
    m_webImportQueue.append({addressTemplate, title, quiet, user, password});
    StartNextWebImport();
}

void CRepositoryPane::StartNextWebImport()
{
    if (m_webImportQueue.isEmpty() || m_webImportBusy)
        return;
    // The request is copied out of the queue and captured by value in both callbacks, because its
    // queue entry is gone before they run. The fetch callback captures nothing of the pane.
    const WebImportRequest request = m_webImportQueue.takeFirst();
    if (m_webImport == nullptr)
        m_webImport = std::make_unique<COpmlFetchThread>();
    m_webImportBusy = m_webImport->Start(
        [request](const OpmlLoginAsker& ask, const std::atomic<bool>& stop) {
            return FetchOpmlForAccount(request.addressTemplate, request.title, request.user, request.password,
                                       LoadOpmlAddress, ask, stop);
        },
        handle(), this, [this, request](const OpmlFetchResult& result) { OnWebImportDone(request, result); });
}

void CRepositoryPane::OnWebImportDone(const WebImportRequest& request, const OpmlFetchResult& result)
{
    // The mark must be cleared before StartNextWebImport is called below, which would otherwise
    // return at once and leave the queue standing.
    m_webImportBusy = false;
    // A fetched list opens the wizard. The log-in message appears only if a log-in was needed, the
    // request was not quiet and the user did not cancel; other failures pass without a message
    // here.
    if (result.loaded)
        OpenImportWizardWhenFree(result.text);
    else if (result.loginNeeded && !request.quiet && !result.cancelled)
        MessageBox(LoadLangString(IDS_LOGIN_FAILED), kLoginFailedTitle, kIconInformation);
    StartNextWebImport();
}

void CRepositoryPane::OpenImportWizardWhenFree(const QString& text)
{
    if (OpenImportWizardWithText(opml_import::kKindDocument, text))
        return;
    // A wizard is open: the fetched list waits for it to close instead of being dropped.
    CDlg_OpmlImport* wizard = ImportWizard();
    if (wizard == nullptr)
        return;
    // The timer puts the new attempt off until the old wizard's destruction has finished. The
    // timer call has no context object, so the guarded pointer covers a pane that is gone by then.
    // If two lists wait for the same wizard, the first opens the next one, and the second fails
    // again and waits for that.
    QPointer<CRepositoryPane> self(this);
    QObject::connect(wizard, &QObject::destroyed, this, [self, text] {
        QTimer::singleShot(0, [self, text] {
            if (self != nullptr)
                self->OpenImportWizardWhenFree(text);
        });
    });
}
