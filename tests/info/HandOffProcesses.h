#pragma once

// How many xdg-mime and xdg-email processes this process has started that have not yet been
// reaped. Once none is left, the program has heard how each hand-off to the mail program ended.
int runningHandOffs();
