#include "controls/ux_theme.h"

int CUxTheme::Open(platform::WindowHandle window, const QString& /*classList*/)
{
    if (m_hUxTheme == nullptr || window.isNull() || m_hTheme != nullptr)
        return 0;
    return 0;
}

void CUxTheme::Close()
{
    m_hTheme = nullptr;
    m_hThemeFile = nullptr;
}

int CUxTheme::DrawBackground(platform::DeviceContext* /*dc*/, int /*part*/, int /*state*/,
                             const QRect* /*rect*/)
{
    return 0;
}

int CUxTheme::GetColor(int /*part*/, int /*state*/, int /*property*/, platform::COLORREF* /*out*/)
{
    return 0;
}

int CUxTheme::GetEnumValue(int /*part*/, int /*state*/, int /*property*/, int* /*out*/)
{
    return 0;
}

int CUxTheme::GetInt(int /*part*/, int /*state*/, int /*property*/, int* /*out*/)
{
    return 0;
}

int CUxTheme::GetMargins(int /*part*/, int /*state*/, int /*property*/, MARGINS* /*out*/)
{
    return 0;
}

int CUxTheme::GetFilename(int /*part*/, int /*state*/, int /*property*/, QString* /*out*/)
{
    return 0;
}

int CUxTheme::GetCurrentThemeName(QString* /*file*/, QString* /*colour*/, QString* /*size*/)
{
    return 0;
}

void* CUxTheme::LoadThemeBitmap(const QString& /*name*/)
{
    return nullptr;
}

QString CUxTheme::ThemeBitmapResourceName(const QString& name)
{
    QString result = name;
    result.replace(u'\\', u'_');
    result.replace(u'.', u'_');
    return result;
}
