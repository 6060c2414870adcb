#pragma once
// The post store as the settings move the data folder with it: the database is closed while its
// files move and opened again where they are then.

#include "core/local_properties_support.h"
#include "store/post_store.h"

class CPostStoreFolder : public PostStoreFolderLink {
public:
    explicit CPostStoreFolder(CRSSDB& store) : store_(store) {}
    bool ReleaseDatabase() override { return store_.ReleaseDatabase(); }
    void ChannelSetPath(const QString& postFolder) override { store_.ChannelSetPath(postFolder); }

private:
    CRSSDB& store_;
};
