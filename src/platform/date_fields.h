#pragma once

class QDateTimeEdit;

namespace platform {

// A click inside the date or time field selects the part under it (day, month, hour...), so the
// digits typed next replace that part. Qt refuses a digit typed into a part already full, so
// after a plain click only the arrows would change the value.
void TypeOverClickedPart(QDateTimeEdit* field);

}  // namespace platform
