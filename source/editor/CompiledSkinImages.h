#pragma once

// The 24 skin bitmaps compiled into the module, so that the editor finds them when the bundle's
// Resources folder is missing or incomplete (the folder is looked in first).

namespace morvaskelde::vudozizudiru::gui {

// Registers the compiled skin images with the UI layer under their file names
// ("DUAL11SHELL.PNG", "DUAL11SHELL#2.0X.PNG", ...). Safe to call more than once; call it
// before the first editor opens (static initialisers of static libraries are not relied on).
void registerCompiledSkinImages();

// The number of compiled skin images (24).
int compiledSkinImageCount();

}  // namespace morvaskelde::vudozizudiru::gui
