#include "platform/browser_surface.h"

#include "platform/browser_rendering.h"

#include <QQuickWidget>
#include <QWidget>

namespace platform {

void PrepareWindowForBrowsers(QWidget* window)
{
    if (window == nullptr || !window->isWindow())
        return;
    // The surface the views need follows how they draw.
    ChooseBrowserRendering();
    if (window->findChild<QQuickWidget*>(QStringLiteral("browserSurface"), Qt::FindDirectChildrenOnly))
        return;
    // The toolkit picks a window's surface from the widgets inside it when the native window is
    // made; a hidden scene-graph widget of the kind a view draws with asks for the same surface.
    // It never shows, so it never starts a scene graph of its own.
    auto* probe = new QQuickWidget(window);
    probe->setObjectName(QStringLiteral("browserSurface"));
    probe->setAttribute(Qt::WA_TransparentForMouseEvents);
    probe->setFocusPolicy(Qt::NoFocus);
    probe->hide();
}

}  // namespace platform
