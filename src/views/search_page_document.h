#pragma once
// The page documents of search results: the integrated page that mixes the three sources, the
// page of one source with paging, the top bar above a search page and the page of the web
// search service (fetched off the user-interface thread, built when the answer arrives).
//
// Texts from peers and from the service are never taken as markup: tags are removed, entities
// decoded and the text escaped before the searched words are marked in bold.

#include "core/ez_xml.h"
#include "platform/worker_threads.h"
#include "store/post_list.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

// Source kinds of the search.
constexpr int kSearchSourceTotal = 0;
constexpr int kSearchSourceLocal = 1;
constexpr int kSearchSourceP2P = 2;
constexpr int kSearchSourceWeb = 4;

constexpr int kSearchTitleLength = 50;
constexpr int kSearchBodyLength = 200;
constexpr int kDisplayUrlLength = 100;
constexpr int kWebSearchPort = 8080;
constexpr int kWebSearchPageSize = 10;

// "현재 접속자 %s명, 전체 포스트수 %s개" with both numbers written with thousands separators.
QString MakeP2PStateText(qint64 userCount, qint64 postCount);

// A text from outside as page markup: tags (and scripts with their content) removed, entities
// decoded, cut to `maxLength` characters and "..." when longer (0: no cut), escaped, and then
// every occurrence of each blank-separated word of `keyword` (exact letter case) in bold.
QString MarkedSearchText(const QString& text, const QString& keyword, int maxLength);

// The integrated page (shared style 733). `p2pState` is the state text (empty when the peer
// network is not connected).
bool BuildTotalSearchPage(const RSSPostList& results, QString& html, const QString& keyword, int p2pCount,
                          int webCount, int localCount, const QString& p2pState);
// The page of one source (shared style 734); `pageIndex`/`lastPageIndex` 0-based, `total` the
// results of that source; the caller hands the results of the page.
bool BuildSourceSearchPage(const RSSPostList& results, QString& html, const QString& keyword, int pageIndex,
                           int lastPageIndex, int total, int sourceKind, int sort, const QString& p2pState);
// The top bar above a search page (shared style 748).
bool BuildSearchTopBar(QString& html, const QString& keyword, int sourceKind);

// The web search service's query for one page: sort 0 relevance, 1 time; `page` 1-based.
QString WebSearchQueryUrl(const QString& host, const QString& keyword, int sort, int page,
                          const QString& sessionKey);
// The host of the web search service (the installation's "Main" value "SearchHost"); empty when
// the installation names none.
QString WebSearchHost();
// The page built from the service's reply (shared style 747); false when the reply is no
// result list or the page cannot be built.
bool BuildWebSearchPageFromReply(const QByteArray& reply, const QString& keyword, int sort, int page,
                                 QString& html);
// Fetches one page of results on a worker thread of `fetches` and, back on the user-interface
// thread, builds the page and calls `done` with its HTML (empty on any failure: no host, no
// answer, no list). Nothing is called when `context` is gone by then, or when `fetches` was
// stopped first (its owner's end stops the request and joins the thread).
void StartWebSearchPage(platform::WorkerThreads& fetches, const QString& keyword, int sort, int page,
                        QObject* context, std::function<void(const QString& html)> done);
// The same for a query URL already made (an empty URL fails at once, reported the same way).
void FetchWebSearchPage(platform::WorkerThreads& fetches, const QString& url, const QString& keyword,
                        int sort, int page, QObject* context, std::function<void(const QString& html)> done);
