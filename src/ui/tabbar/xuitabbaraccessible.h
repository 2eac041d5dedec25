#pragma once
// The tab bar as the accessibility layer sees it: a page tab list whose
// children are page tabs named by their captions. A tab's "press" action
// selects it as a click does, so a screen reader (or a test driving the
// accessibility layer) can read and switch the pages as with a standard tab
// bar.

// Registers the factory that gives every XUITabBar its accessible interface.
// Safe to call more than once; the bar's constructor calls it.
void installTabBarAccessibility();
