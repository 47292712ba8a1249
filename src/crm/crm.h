#pragma once
// What the rest of the program uses of the customer archive, the agenda and WhatsApp replies.
#include <string>

class QWidget;

// The customer archive window (Form_Clienti), filled with CaricaClienti.
void ShowClienti();
// The agenda window (Form_Agenda) on the current week.
void ShowAgenda();
// The WhatsApp Web window (Form_WhatsApp).
void ShowWhatsApp();
// "Mostra possibili clienti interessati": the requests matching the ad, in TForm_QueryResult.
void ShowMatchingRequests(const std::string& ad_id);
// The agenda reminder timer (CheckAgenda), switched on by the end of the start-up.
void StartCheckAgenda();

// Registers the room's services and creates its start-up windows.
void InstallCrm();
