/*
 * Picks the scene graph's renderer once per run by asking a throwaway OpenGL context for its
 * renderer's name, and leaves the default in place when the user chose already or no name can be
 * read.
 */
#include "platform/browser_rendering.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace platform {

bool IsSoftwareOpenGlRenderer(const char* renderer)
{
    const QByteArray name = QByteArray(renderer).toLower();
    // The space after swr keeps longer words that merely begin with those letters from matching.
    for (const char* software : {"llvmpipe", "softpipe", "software rasterizer", "swrast", "swr "}) {
        if (name.contains(software))
            return true;
    }
    return false;
}

namespace {

// The GL_RENDERER of the OpenGL the windows would draw with; empty when there is none.
QByteArray OpenGlRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return {};
    // The name belongs to the context, so it is copied before the context is let go.
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const QByteArray renderer(name != nullptr ? name : "");
    context.doneCurrent();
    return renderer;
}

}  // namespace

void ChooseBrowserRendering()
{
    static bool chosen = false;
    if (chosen || QGuiApplication::instance() == nullptr)
        return;
    // Set ahead of the checks below, so a default left alone is not probed again; a call made
    // before the application object exists does not use up the one try.
    chosen = true;
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        return;
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL)
        return;
    const QByteArray renderer = OpenGlRenderer();
    if (!renderer.isEmpty() && IsSoftwareOpenGlRenderer(renderer.constData()))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace platform
