// The role references of the application object, bound before any code runs.
#include "app/QBApp.h"

// Gives every role accessor, such as AppSettings(), one shared object to return: each reference is
// g_app converted to that role's base class, so a member changed through one role is seen by all
// its users.
CAppLocks& g_appLocks = g_app;
CAppProfile& g_appProfile = g_app;
CAppLife& g_appLife = g_app;
CAppDialogs& g_appDialogs = g_app;
CAppMainFrames& g_appMainFrames = g_app;
CAppMonitors& g_appMonitors = g_app;
CAppSettings& g_appSettings = g_app;
CAppModality& g_appModality = g_app;
// The protected destructor of this role keeps callers from deleting the application through the
// reference.
CAppResources& g_appResources = g_app;
CAppDocument& g_appDocument = g_app;
CAppStudyDoc& g_appStudyDoc = g_app;
CAppJobs& g_appJobs = g_app;
CAppTransfers& g_appTransfers = g_app;
CAppSessions& g_appSessions = g_app;
CAppPlugins& g_appPlugins = g_app;
CAppReports& g_appReports = g_app;
CAppFrames& g_appFrames = g_app;
CAppLayouts& g_appLayouts = g_app;
CAppViews& g_appViews = g_app;
CAppActive& g_appActive = g_app;
CAppModes& g_appModes = g_app;
CAppCards& g_appCards = g_app;
CAppViewer& g_appViewer = g_app;
CAppCommands& g_appCommands = g_app;
