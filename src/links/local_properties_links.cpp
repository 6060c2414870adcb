// The service links' view of the settings object.

#include "links/local_properties_links.h"

#include "core/local_properties.h"

bool LocalPropertiesLinks::IsSyncAvailable() const
{
    // m_settings is a reference to an object owned elsewhere, so the settings object must outlive
    // this link.
    return m_settings.CanSync();
}
bool LocalPropertiesLinks::GetAlwaysSync() const
{
    // The stored number is compared with zero, so 1 and 2 both count as on.
    return m_settings.GetAlwaysSync() != 0;
}
QString LocalPropertiesLinks::GetLastUserSeq() const
{
    return m_settings.GetLastUserSeq();
}
void LocalPropertiesLinks::SetLastUserSeq(const QString& userSeq)
{
    m_settings.SetLastUserSeq(userSeq);
}
void LocalPropertiesLinks::SetAccountId(const QString& id)
{
    m_settings.SetAccountId(id);
}
bool LocalPropertiesLinks::IsSendAttention() const
{
    return m_settings.GetSendAttention() != 0;
}
QString LocalPropertiesLinks::GetUserKey() const
{
    // The user key is the settings object's IRC id; while it is empty, ReportVendorCode returns 0
    // before it posts anything.
    return m_settings.GetIRCID();
}
QString LocalPropertiesLinks::GetTempFolder() const
{
    return m_settings.GetTempFolder();
}
QString LocalPropertiesLinks::GetVendorCode() const
{
    return m_settings.GetVendorCode();
}
QString LocalPropertiesLinks::GetVendorURL() const
{
    return m_settings.GetVendorURL();
}
