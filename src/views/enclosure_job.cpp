#include "views/enclosure_job.h"

EnclosureJob::EnclosureJob(QString key_, const RSSEnclosure& enclosure_, int state_)
    : key(std::move(key_)), enclosure(enclosure_), state(state_)
{
}

QString EnclosureJobKey(const RSSEnclosure& enclosure)
{
    return enclosure.channelGuid + u':' + enclosure.postGuid + u':' + enclosure.url;
}
