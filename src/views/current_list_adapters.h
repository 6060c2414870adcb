/*
 * Lets code that knows only the narrow list interfaces reach the concrete post store, settings
 * object and subscription pane. Each adapter holds just a reference to its service and keeps no
 * copy of any answer, so the service must outlive the adapter.
 */
#pragma once
// The list of posts on show over the program's own services: the post store, the settings
// object and the subscription pane. The application wires these into CurrentListLinks.

#include "core/local_properties.h"
#include "store/post_store.h"
#include "subscriptions/repository.h"
#include "views/current_list_links.h"

class CCurrentListStore : public ICurrentListStore {
public:
    explicit CCurrentListStore(CRSSDB& store) : m_store(store) {}
    int ChannelGet(int32_t channelId, int32_t mask) override;
    int GroupGet(int32_t groupId, const QList<int32_t>& channelIds, int32_t mask) override;
    int SetPostRead(const CRefPtr<RSSPost>& post, int32_t state) override;
    int SetPostReadOn(const CRefPtr<RSSPost>& post, int32_t state) override;

private:
    CRSSDB& m_store;
};

class CCurrentListSettings : public ICurrentListSettings {
public:
    explicit CCurrentListSettings(CLocalProperties& settings) : m_settings(settings) {}
    QString Style() const override { return m_settings.GetStyle(); }
    QString PaperStyle() const override { return m_settings.GetPaperStyle(); }
    // The stored number becomes a bool: 1 and 2 both read as true, only 0 as false. Chk1 below
    // passes its number on unchanged.
    bool ListDescSummary() const override { return m_settings.GetListDescSummary() != 0; }
    bool SrcviewSingleTab() const override { return m_settings.GetSrcviewSingleTab() != 0; }
    int Chk1() const override { return m_settings.GetChk1(); }
    void SetChk1(int value) override { m_settings.SetChk1(value); }

private:
    CLocalProperties& m_settings;
};

class CCurrentListPane : public ICurrentListPane, public CChannelLookup {
public:
    explicit CCurrentListPane(CDlg_Repository& pane) : m_pane(pane) {}
    bool CountInterest(int32_t channelId, int32_t action) override;
    bool GetItemTitle(int32_t id, QString& title) override;
    // The adapter is its own lookup, so this is never null here; the pointer is valid as long as
    // the adapter lives.
    CChannelLookup* ChannelLookup() override { return this; }
    bool CopyChannel(CRSSChannel& channel) override;

private:
    CDlg_Repository& m_pane;
};
