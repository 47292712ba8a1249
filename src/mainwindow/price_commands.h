#pragma once
// The list's price commands: the selected ad's price (F6), one price for the checked ads, a
// percentage change of their prices and their shipping price (Shift+F6).
#include <optional>
#include <string>

#include "mainwindow/article_commands.h"

class QLineEdit;
class QTreeWidget;

// A number in the fixed format (decimal "."); nullopt for anything else.
std::optional<double> ReadPriceNumber(const std::string& text);
// price / 100 * percent + price, rounded to a whole number (halves away from zero); nullopt
// when that is negative or out of range.
std::optional<std::string> PercentChangedPrice(double price, double percent);

// TForm1.Impostaunnuovoprezzoperlannuncioselezionato1Click. search_box (Filtra_Titolo) gets
// the focus afterwards when given.
void Impostaunnuovoprezzoperlannuncioselezionato1Click(QTreeWidget* lista, QLineEdit* search_box = nullptr,
                                                       const ListChanged& changed = {});
// TForm1.Impostaunprezzopertuttigliannunci1Click.
void Impostaunprezzopertuttigliannunci1Click(QTreeWidget* lista, const ListChanged& changed = {});
// TForm1.AumentaDimiuisciiprezziselezionatiin1Click.
void AumentaDimiuisciiprezziselezionatiin1Click(QTreeWidget* lista, const ListChanged& changed = {});
// TForm1.ImpostaunprezzoperlaspedizioneSHIFTF61Click.
void ImpostaunprezzoperlaspedizioneSHIFTF61Click(QTreeWidget* lista, const ListChanged& changed = {});
