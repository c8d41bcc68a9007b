// The layout rules dialog on the application's rules (viewer/RulesDialogs.cpp).
#pragma once

void ShowRulesDialog();
