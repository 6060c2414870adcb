#pragma once
// How browser views draw. The engine draws its pages through the toolkit's scene graph, with
// OpenGL by default. Where OpenGL is the processor's own (a machine or display without graphics
// hardware: llvmpipe and its kind), every change of a page, a clock ticking in one of its frames,
// is rendered by the processor through OpenGL and the whole window composed again, which costs the
// program several times what the scene graph's own software renderer costs for the same page; there
// the views draw with that renderer instead. A choice the user made for the scene graph
// (QT_QUICK_BACKEND, QSG_RHI_BACKEND) stands.
//
// User-interface thread only, once the application object exists.

namespace platform {

// Makes the choice, once, before the first browser view or window that hosts views is made; later
// calls do nothing.
void ChooseBrowserRendering();

// Whether an OpenGL renderer by that name (GL_RENDERER) is the processor's own.
bool IsSoftwareOpenGlRenderer(const char* renderer);

}  // namespace platform
