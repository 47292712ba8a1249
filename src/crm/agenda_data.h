#pragma once
// The agenda without widgets: the clock and intervals of the reminders, the notes of
// table_agenda, and the cloud copy's transfer text and requests.
#include <QDateTime>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/database.h"

// Intervals and "now" of the agenda; tests set them.
struct AgendaTiming {
  int CheckAgendaMs = 30000;  // CheckAgenda
  int SoundMs = 10000;        // TimerSound
  int NoTopMs = 10000;        // TimerNoTop
  int CloudReadTimeoutMs = 30000;
  QDateTime Now;  // when valid, the moment used instead of the clock
};
AgendaTiming& CrmTiming();
QDateTime AgendaNow();

// The time band (1..8) of a time of day; 0 for 23:59:59 (not drawn).
int AgendaBand(const QTime& time);
// Start and end texts of a band ("10.00.00", "12.00.00").
std::string AgendaBandStart(int band);
std::string AgendaBandEnd(int band);
// The locale's long month name (Italian), 1..12.
std::string AgendaMonthName(int month);
// The month label of the week that begins on that Monday.
std::string AgendaMonthLabel(const QDate& monday);

struct AgendaNote {
  std::string id, oggetto, nota, data, suono = "0", avvisaprima = "0", smarca = "0", userid, colore;
};
AgendaNote ReadNote(const ResultTable& t, int row);
// The notes whose data lies in [from, to), ordered by data.
std::vector<AgendaNote> NotesBetween(SqliteDb& db, const std::string& from, const std::string& to);
std::optional<AgendaNote> FindNote(SqliteDb& db, const std::string& id);
// Inserts (id "??") or updates the note; the note's id.
std::string WriteNote(SqliteDb& db, const std::string& id, const AgendaNote& note);

// The moment a note's reminder is due: its data minus its lead; nullopt when either cannot be read.
std::optional<QDateTime> NoteDueMoment(const AgendaNote& note);
// Open notes (smarca "0") due before now, in table order: a note stays due until it is marked
// done or postponed. A note whose date or lead cannot be read is left out with a log line.
std::vector<AgendaNote> DueNotes(SqliteDb& db, const QDateTime& now);

// Postpones a note: it is marked done and a copy is made N minutes later; the copy's id.
std::string PostponeNote(SqliteDb& db, const std::string& id, int minutes, const QDateTime& now);

// The cipher key of the agenda fields (15 characters; [Agenda] chiave of the settings file or the
// built-in one).
std::string AgendaCipherKey();
// The transfer text of every note, in table order.
std::string BuildAgendaTransferText(SqliteDb& db, const std::string& key);
// The last line of a whole import answer.
extern const char* const kAgendaAnswerEnd;
// The notes of an import answer (every line before the end line); nullopt when a line is no
// note or the answer does not end with the end line (it was cut). Fields are written as UTF-8
// and read back as UTF-8 or, from an older copy, as Windows-1252.
std::optional<std::vector<std::array<std::string, 9>>> ParseAgendaTransferText(const std::string& answer,
                                                                               const std::string& key);

// One request to the agenda script; the body of the answer, "" when none came.
std::string AgendaCloudRequest(const std::string& op, const std::string& dati, const std::string& user,
                               const std::string& access_key);
