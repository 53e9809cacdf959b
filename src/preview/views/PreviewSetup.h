#pragma once

class Shell;

// Plugs the preview pane into the main window's preview column and shows bring-back notices over
// every main window. Called once by the application shell.
void setupPreview(Shell &app);
