#pragma once
// The scripts the browser view puts into every page: the channel client and the state mirror,
// which run in a world of their own that page scripts cannot reach; `window.external` of program
// pages in the page's own world; and the element update script.

#include <QString>

namespace platform {

// The script run at document creation in every frame, in the bridge's own world (the world the
// channel is given to). `programPagePrefix` is the file URL of the private temp folder, ending in
// '/': only documents below it have their `window.external` calls carried to the host.
QString BrowserBridgeScript(const QString& programPagePrefix);

// The script run at document creation in every frame, in the page's own world: documents below
// `programPagePrefix` get `window.external`, whose calls go to the bridge's world as DOM events.
QString BrowserExternalScript(const QString& programPagePrefix);

// A script that applies one element update; the arguments are put in as JSON texts.
QString BrowserElementUpdateScript(const QString& frameName, const QString& id, int update,
                                   const QString& name, const QString& value);

}  // namespace platform
