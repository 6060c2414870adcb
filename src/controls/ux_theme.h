#pragma once
// Optional access to a system visual-style library. This desktop has none, so the wrapper always
// reports it absent: every operation answers 0 or nullptr and callers fall back to their own
// drawing, exactly as when the library is missing.

#include "platform/colour_ref.h"
#include "platform/device_context.h"
#include "platform/message_types.h"

#include <QRect>
#include <QString>

struct MARGINS {
    int cxLeftWidth = 0;
    int cxRightWidth = 0;
    int cyTopHeight = 0;
    int cyBottomHeight = 0;
};

class CUxTheme {
public:
    CUxTheme() = default;  // the library is looked for here; there is none to load
    virtual ~CUxTheme() { Close(); }

    // 1 when a theme for the window class list could be opened; 0 without the library.
    int Open(platform::WindowHandle window, const QString& classList);
    void Close();
    bool IsOpen() const { return m_hTheme != nullptr; }

    int DrawBackground(platform::DeviceContext* dc, int part, int state, const QRect* rect);
    int GetColor(int part, int state, int property, platform::COLORREF* out);
    int GetEnumValue(int part, int state, int property, int* out);
    int GetInt(int part, int state, int property, int* out);
    int GetMargins(int part, int state, int property, MARGINS* out);
    int GetFilename(int part, int state, int property, QString* out);
    int GetCurrentThemeName(QString* file, QString* colour, QString* size);
    // The theme file's bitmap of that name; nullptr without a theme file.
    void* LoadThemeBitmap(const QString& name);

    // The resource name a theme file keeps an image under: every '\' and '.' becomes '_'.
    static QString ThemeBitmapResourceName(const QString& name);

private:
    void* m_hUxTheme = nullptr;
    void* m_hThemeFile = nullptr;
    void* m_hTheme = nullptr;
};
