#pragma once

class Shell;

// Plugs the phone's package previews (photo notes and activities) into the preview pane.
void setupPhoneViews(Shell &app);
