#pragma once

class Shell;

// Gives the application the New Memory window's content, and the main window's Ctrl+N that
// opens it. Called once by the application shell, after the store is set.
void setupRichText(Shell &app);
