#pragma once
// The boot's step for the on-screen log viewer: when the active scene holds one, a debug build
// hands it every log message from now on (the logging facade's log callback), and any other build
// destroys the viewer's scene object at once. No viewer in the scene: nothing happens.
void AttachLogViewer(bool debugBuild);
