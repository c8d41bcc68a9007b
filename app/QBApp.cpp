#include "app/QBApp.h"

CQBApp g_app;

CQBApp::CQBApp() = default;
CQBApp::~CQBApp() = default;
