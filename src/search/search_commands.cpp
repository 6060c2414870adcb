/*
 * Forwards the page commands to the attached result list and the channel commands to the search
 * manager, each after a null check, so a detached object answers with false, an empty string or
 * nothing. Service pages are the one asynchronous path: their callback watches m_replies through a
 * QPointer, and replacing that object in Attach silences the callbacks still under way. A list
 * therefore has to be detached before it is deleted.
 */
#include "search/search_commands.h"

#include "search/search_manager.h"
#include "search/search_result_list.h"

#include <QPointer>

CSearchCommands::CSearchCommands() : m_replies(std::make_unique<QObject>()) {}

CSearchCommands::~CSearchCommands() = default;

void CSearchCommands::Attach(CSearchResultList* list, CSearchManager* manager, ISearchResultUi* ui)
{
    m_list = list;
    m_manager = manager;
    m_ui = ui;
    // Pages asked for before the switch belong to the list that was attached then.
    m_replies = std::make_unique<QObject>();
}

void CSearchCommands::ShowSource(const QString& source)
{
    if (m_list != nullptr)
        m_list->ShowSource(source);
}

void CSearchCommands::RebuildPage(const QString&)
{
    if (m_list == nullptr)
        return;
    QString text;
    m_list->RebuildPage(text);
}

void CSearchCommands::SaveAsChannel(const QString& keyword)
{
    if (m_list != nullptr && m_manager != nullptr)
        m_manager->SaveAsChannel(m_list->SearchId(), keyword);
}

QString CSearchCommands::PageFileName(int webPage)
{
    if (m_list == nullptr)
        return {};
    // A reply for a keyword that is no longer on show would replace the new search's page.
    const QString keyword = m_list->Keyword();
    QPointer<QObject> context(m_replies.get());
    CSearchResultList* list = m_list;
    ISearchResultUi* ui = m_ui;
    // The callback holds the list as a raw pointer, so the isNull test has to come first: once
    // m_replies has been replaced, the list may be gone.
    m_list->BuildWebPage(webPage, [context, list, ui, keyword](const QString& html) {
        if (context.isNull() || ui == nullptr || list->Keyword() != keyword)
            return;
        if (ui->HasMainWindow())
            ui->ShowIntegratedSearch(html, QString());
    });
    return {};
}

QString CSearchCommands::BuildPage(int page)
{
    if (m_list == nullptr)
        return {};
    QString text;
    // A failed build gives an empty page, even if the list had already written part of the text.
    if (!m_list->BuildPage(text, page))
        return {};
    return text;
}

bool CSearchCommands::NextWebPage()
{
    // The list answers with a number; 0 or less is reported as false.
    return m_list != nullptr && m_list->NextWebPage() > 0;
}

bool CSearchCommands::PrevWebPage()
{
    return m_list != nullptr && m_list->PrevWebPage() > 0;
}

bool CSearchCommands::NextPage(bool byBlock)
{
    return m_list != nullptr && m_list->NextPage(byBlock);
}

bool CSearchCommands::PrevPage(bool byBlock)
{
    return m_list != nullptr && m_list->PrevPage(byBlock);
}

void CSearchCommands::OpenWebPage(int sort)
{
    if (m_list != nullptr)
        m_list->OpenWebPage(sort);
}

void CSearchCommands::RemoveSearchByChannel(int32_t id)
{
    if (m_manager != nullptr)
        m_manager->RemoveSearchByChannel(id);
}

void CSearchCommands::SetKeyword(int32_t searchId, const QString& keyword, bool reused, bool force)
{
    if (m_list != nullptr)
        m_list->SetKeyword(searchId, keyword, reused, force);
}
