#pragma once
// The monthly publication counter: this month's row in table_currentcounter, the months
// before in table_monthlycounters.
#include <QDate>

#include <functional>
#include <string>

// Adds n to this month's counter and returns the new total. At a change of month the old
// rows go into the history first and the month starts at n. Errors give 0 (nothing changed).
int AddMonthlyPublications(int n);
// This month's publication count; 0 when the month has no row.
int GetMonthlyPublications();
// The start-up's call: carries the counter over when the month has changed.
void RollOverMonthlyPublications();

// "yyyy-mm" of the date.
std::string MonthYearText(const QDate& date);
// Tests: the date taken as "today" (empty function: the clock).
void SetMonthlyCountersToday(std::function<QDate()> today);
