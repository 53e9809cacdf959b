#pragma once

class VeskApp;

// Plugs the phone's package previews (photo notes and activities) into the preview pane.
void setupPhoneViews(VeskApp &app);
