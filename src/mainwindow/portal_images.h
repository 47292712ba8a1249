#pragma once
// The main window's portal images and the portal group filter, found below the main window.
#include <QPixmap>

#include <string>

class QWidget;

// Picture of the main window's portal image (Portale_Subito, ...); null for other tags.
QPixmap GetPortalLogo(const QWidget* main_window, const std::string& tag);
// Hides the eleven portal images and shows the one of the tag.
void ShowPortalPanel(QWidget* main_window, const std::string& tag);
// With the option GruppoPortale checked: selects the Filtra_Gruppo item whose upper-cased
// text is the tag and clicks BtFiltra (true); without a match selects the first item (false).
bool ApplyPortalGroupFilter(QWidget* main_window, const std::string& tag_upper, bool gruppo_portale);
