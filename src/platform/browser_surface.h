#pragma once
// The surface of a window that hosts browser views. A browser view draws through the toolkit's
// scene graph, which composites into the window with OpenGL (unless the views draw with its
// software renderer, browser_rendering.h); a window whose native surface was
// made for plain raster drawing is destroyed and made again, unmapped and mapped on the screen,
// the moment its first view starts drawing. A window that will host views is given the surface
// they need before it is first shown, so it shows once, as it stays.
//
// User-interface thread only.

class QWidget;

namespace platform {

// Makes `window` (a top-level widget not shown yet) get the surface browser views draw into
// when its native window is made (a window already shown is made again now, once). Starts no
// engine.
void PrepareWindowForBrowsers(QWidget* window);

}  // namespace platform
