#pragma once
// The bitmap manager: a store of built-in bitmaps beside the skin manager, loaded once and never
// from a skin. The enclosure download list takes its cell icons from it.

#include "controls/skin_bitmap.h"

class CVexoBMPManager {
public:
    CVexoBMPManager();  // loads every bitmap it hands out
    virtual ~CVexoBMPManager() = default;
    CVexoBMPManager(const CVexoBMPManager&) = delete;
    CVexoBMPManager& operator=(const CVexoBMPManager&) = delete;

    // The enclosure list's cell icons: type 1 a file, 2 an audio file, 3 a video file; nullptr
    // for any other type. A bitmap that did not load is returned empty.
    CBitmap* GetBitmapByType(int type);

private:
    CBitmap file_;
    CBitmap audio_;
    CBitmap video_;
};

// The one bitmap manager; the first call creates it. It lives until the program ends.
CVexoBMPManager* GetBMPManager();
