/*
 * Records what a search manager asks of its post store, its window and its peer network, and
 * answers at once from public fields. A test sets those fields beforehand and reads the recorded
 * vectors afterwards. Nothing is stored, searched or fetched here, so a test has to hand any
 * results to the manager itself. The window fake can also serve as a base class: the end-to-end
 * test overrides only its channel creation and keeps the other answers.
 */
#pragma once
// Fakes of the search manager's neighbours: the post store requests, the main window with its
// pane and the peer network; the tests drive the clock (support/driven_clock.h).

#include "search/search_manager.h"
#include "support/driven_clock.h"

#include <QString>
#include <ostream>
#include <vector>

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the global
// namespace, beside QString, rather than move into vexo::test.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace vexo::test {

// The recording methods fill this by position, so a change in field order has to be made in each
// of their braces too.
struct StoreCall {
    enum Kind { AddList, AddOne, Update, UpdateFields, Search } kind;
    int32_t channelId = 0;
    // Holds the mask for Update and UpdateFields, and the kind for the other three calls.
    int32_t kindOrMask = 0;
    RSSPostList posts;  // copies of the posts as they were handed over
    // Filled by Search alone, like the spec below; other calls leave both at their defaults.
    QString keyword;
    DBSearchSpec spec;
};

class FakeSearchStore : public ISearchPostStore {
public:
    void PostAdd(RSSPostListPtr& posts, int32_t channelId, int32_t kind) override
    {
        calls.push_back({StoreCall::AddList, channelId, kind, Copy(*posts), {}, {}});
    }
    void PostAdd(const CRefPtr<RSSPost>& post, int32_t kind) override
    {
        calls.push_back({StoreCall::AddOne, post->channelId, kind, Copy(RSSPostList{post}), {}, {}});
    }
    void PostUpdate(int32_t channelId, RSSPostListPtr& posts, int32_t mask) override
    {
        calls.push_back({StoreCall::Update, channelId, mask, Copy(*posts), {}, {}});
    }
    void PostUpdateFields(const CRefPtr<RSSPost>& post, int32_t mask) override
    {
        calls.push_back({StoreCall::UpdateFields, post->channelId, mask, Copy(RSSPostList{post}), {}, {}});
    }
    void SearchPosts(int32_t kind, const QString& keyword, const DBSearchSpec& spec,
                     int32_t channelId) override
    {
        calls.push_back({StoreCall::Search, channelId, kind, {}, keyword, spec});
    }

    // Keeps the order of the calls, so a test can check the sequence within one kind.
    std::vector<StoreCall> Of(StoreCall::Kind kind) const
    {
        std::vector<StoreCall> out;
        for (const StoreCall& call : calls) {
            if (call.kind == kind)
                out.push_back(call);
        }
        return out;
    }

    std::vector<StoreCall> calls;

private:
    // Clones each post, because copying the CRefPtr alone would share the object and later changes
    // to the post would show up in the recorded call. A null entry is not allowed, as each one is
    // dereferenced.
    static RSSPostList Copy(const RSSPostList& posts)
    {
        RSSPostList out;
        for (const CRefPtr<RSSPost>& post : posts)
            out.append(CRefPtr<RSSPost>(new RSSPost(*post)));
        return out;
    }
};

class FakeSearchUi : public ISearchManagerUi {
public:
    bool HasPane() override { return hasPane; }
    int32_t AddKeywordSearchChannel(const QString& keyword, CRefPtr<CRSSChannel>& record) override
    {
        // Noted before the failure check, so refused attempts are listed as well.
        addedKeywords.push_back(keyword);
        if (failAdd)
            return 0;
        record->id = nextId++;
        record->keyword = keyword;
        // The id in hexadecimal, padded to 32 digits: 501 gives 29 zeros followed by 1f5, so
        // different ids get different guids.
        record->guid = QStringLiteral("%1").arg(record->id, 32, 16, QLatin1Char('0'));
        return record->id;
    }
    void EndChannelRefresh(int32_t channelId) override { endedRefresh.push_back(channelId); }
    void MarkChannelValid(int32_t channelId) override { validChannels.push_back(channelId); }
    bool GetItem(int32_t channelId, CRefPtr<CRSSChannel>& record) override
    {
        // Knows one channel at most; a null item or another id leaves the caller's record
        // untouched.
        if (item.IsNull() || item->id != channelId)
            return false;
        record = item;
        return true;
    }
    bool IsKeywordChannelRegistered(const CRSSChannel&) override { return registered; }
    void SubscribeTemporaryChannel(int32_t channelId) override { subscribed.push_back(channelId); }
    void RemoveTemporaryChannel(int32_t channelId) override { removedTemporary.push_back(channelId); }
    void ShowItemNotice(int32_t channelId, int) override { notices.push_back(channelId); }
    void ShowBusy(bool show) override { busy.push_back(show); }
    void MarkChannelPostsSeen(int32_t channelId) override { seen.push_back(channelId); }
    void SetKeywordSearchView() override { ++searchViews; }
    void ShowMessage(const QString& text, const QString& caption) override
    {
        // Pushed together with its caption, so equal indexes in both vectors belong to one
        // message.
        messages.push_back(text);
        captions.push_back(caption);
    }

    bool hasPane = true;
    bool failAdd = false;
    bool registered = false;
    int32_t nextId = 501;
    CRefPtr<CRSSChannel> item;
    int searchViews = 0;
    std::vector<QString> addedKeywords, messages, captions;
    std::vector<int32_t> endedRefresh, validChannels, subscribed, removedTemporary, notices, seen;
    std::vector<bool> busy;
};

class FakePeerNetwork : public ISearchPeerNetwork {
public:
    struct Query {
        Guid guid;
        QString keyword;
        uint32_t kind;
        int64_t date;
        int days;
    };
    Guid NetSearch(const Guid& searchGuid, const QString& keyword, uint32_t searchKind, int64_t date,
                   int dayCount, uint32_t) override
    {
        queries.push_back({searchGuid, keyword, searchKind, date, dayCount});
        return searchGuid;
    }
    bool HasFreeFetchSlot() override
    {
        if (freeSlots <= 0)
            return false;
        // Asking uses up a slot, and RemoveFetch does not give it back: with freeSlots at 2, the
        // third call returns false.
        --freeSlots;
        return true;
    }
    CGnuFetchJob* StartFetch(const GnuFetchRequest& request, int) override
    {
        // Repeated requests are recorded too, so this vector can grow longer than jobKeys.
        fetches.push_back(request);
        // One job per key, as the engine keeps it.
        for (size_t i = 0; i < jobKeys.size(); ++i) {
            if (jobKeys[i] == request.Key)
                return JobAt(i);
        }
        // Keys stay after RemoveFetch, so a key requested again gets its earlier job pointer.
        jobKeys.push_back(request.Key);
        return JobAt(jobKeys.size() - 1);
    }
    void RemoveFetch(CGnuFetchJob* job) override { removed.push_back(job); }

    // Makes distinct non-null pointers from the index, 0x1000, 0x1010, 0x1020 and so on. No job
    // exists behind them, so they may be compared but never dereferenced.
    static CGnuFetchJob* JobAt(size_t index)
    {
        return reinterpret_cast<CGnuFetchJob*>(static_cast<uintptr_t>(0x1000 + 0x10 * index));
    }

    int freeSlots = 1000;
    std::vector<Query> queries;
    std::vector<GnuFetchRequest> fetches;
    std::vector<QString> jobKeys;
    std::vector<CGnuFetchJob*> removed;
};

}  // namespace vexo::test
