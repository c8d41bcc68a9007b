// The application's side of the hosts the viewer and the annotations ask (viewer/ViewerHost.h):
// each call goes on to the application object, its cards and frames, the plug-ins and the
// collaboration session.
#pragma once

// Installs the application's hosts; the application object does it when it comes to be.
void InstallViewerHosts();
