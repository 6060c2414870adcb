// The test programs draw skinned windows without VEXO's application object, which holds the
// program's skin manager there. This holder stands in for it for the whole run (also in the child
// processes a suite starts); a test that starts the application object nests the program's own
// holder inside it for the application's life.
#include "controls/skin_manager.h"

namespace {

CSkinManagerHolder g_programSkins;

}  // namespace
