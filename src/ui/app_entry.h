// The program's entry: display check, single instance, start-up of the shell (app/), the
// main window run modally, and the shutdown in its fixed order.
#pragma once

// Exit codes: 0 normal end (also a second start that raised the first, and a window that
// ended itself after its message); 1 fatal error; 2 no display; 3 a skin missing or broken.
int RunTidra(int argc, char** argv);
