#pragma once
// The scripts the browser view puts into every page: the channel client, `window.external` of
// program pages and the state mirror; and the element update script.

#include <QString>

namespace platform {

// The script run at document creation in every frame. `programPagePrefix` is the file URL of the
// private temp folder, ending in '/': only documents below it get `window.external`.
QString BrowserBridgeScript(const QString& programPagePrefix);

// A script that applies one element update; the arguments are put in as JSON texts.
QString BrowserElementUpdateScript(const QString& frameName, const QString& id, int update,
                                   const QString& name, const QString& value);

}  // namespace platform
