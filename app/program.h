#pragma once
// The start of the rooms, shared by the program's entry and the tests of the start-up road.
class TForm1;

// After the main window's creation step: every room's Install function and the hooks between
// rooms, in the start-up's order.
void InstallRooms(TForm1& form);
// The windows created once after the main window, in the start-up's order (with the splash texts).
void CreateStartupWindows(TForm1& form);
