#include "controls/bmp_manager.h"

#include "controls/resource_ids.h"

CVexoBMPManager::CVexoBMPManager()
{
    file_.SetImage(LoadResourceBitmap(IDB_ENCLOSURE_FILE));
    audio_.SetImage(LoadResourceBitmap(IDB_ENCLOSURE_AUDIO));
    video_.SetImage(LoadResourceBitmap(IDB_ENCLOSURE_VIDEO));
}

CBitmap* CVexoBMPManager::GetBitmapByType(int type)
{
    switch (type) {
        case 1:
            return &file_;
        case 2:
            return &audio_;
        case 3:
            return &video_;
        default:
            return nullptr;
    }
}

CVexoBMPManager* GetBMPManager()
{
    // Kept to the program's end on purpose: windows may still draw with its bitmaps while the
    // application object is torn down.
    static CVexoBMPManager* manager = new CVexoBMPManager();
    return manager;
}
