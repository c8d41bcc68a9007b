// The application's side of the hosts the core layers ask (server/ServerHost.h,
// data/StudyHost.h): each call
// goes on to the application object.
#pragma once

// Installs the application's hosts; the application object does it when it comes to be.
void InstallCoreHosts();
// Boxes and dialogs asked of the dialog service go through the application's modal routines
// (app/QBAppMessageBox.cpp).
void InstallModalRouter();
