#pragma once

class Shell;

// Plugs the field reports into the main window: their cards in the grid and their preview in the
// preview column. Called once by the application shell.
void setupFieldReports(Shell &app);
