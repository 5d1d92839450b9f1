// What the window's own controls tell assistive technology (screen readers) through Qt's
// accessibility interfaces, beyond what Qt's widgets tell of themselves: a memo is an editable
// text whose whole text, cursor and selection can be read (and changed) through
// QAccessibleTextInterface and QAccessibleEditableTextInterface, offsets counting UTF-16 units
// with one unit for each line break; the footer is a link that can be pressed.
#pragma once

namespace kestrawin {

// Makes Qt ask this unit for the interfaces of TMemo and TStaticText; the first call does it, later
// calls change nothing.
void InstallAccessibility();

}  // namespace kestrawin
