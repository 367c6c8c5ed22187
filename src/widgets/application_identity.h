#pragma once

// Names the running program the way its installed files do: application name "xmu-control"
// (the X11 window class the desktop entry's StartupWMClass gives), the version, and
// APPLICATION_ID as desktop file name, so the desktop matches the window with its menu entry
// and icon. Needs the application object. The settings folder does not depend on these names.
void set_application_identity();
