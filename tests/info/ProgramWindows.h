#pragma once

// Creates the program's three windows in the start-up block's order, so that the player window is
// the main window, and shows the player window. Returns whether it became active.
bool startProgramWindows();

// Brings up the contact window through the window lookup. Returns whether it became active.
bool showContactWindow();
