#pragma once
// The settings object as the service links see it: the account and user sequence of the
// synchronisation, the attention switch and user key, the partner code of the start-up report.

#include "links/attention_log.h"
#include "links/startup_worker.h"
#include "links/sync_links.h"

class CLocalProperties;

class LocalPropertiesLinks : public SyncAccountLink,
                             public AttentionSettingsLink,
                             public StartupSettingsLink {
public:
    explicit LocalPropertiesLinks(CLocalProperties& settings) : m_settings(settings) {}

    // SyncAccountLink
    bool IsSyncAvailable() const override;
    bool GetAlwaysSync() const override;
    QString GetLastUserSeq() const override;
    void SetLastUserSeq(const QString& userSeq) override;
    void SetAccountId(const QString& id) override;

    // AttentionSettingsLink and StartupSettingsLink
    bool IsSendAttention() const override;
    QString GetUserKey() const override;
    QString GetTempFolder() const override;
    QString GetVendorCode() const override;
    QString GetVendorURL() const override;

private:
    CLocalProperties& m_settings;
};
