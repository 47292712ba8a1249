#pragma once

class QComboBox;

namespace platform {

// Typing in the combo, with its list open or closed, picks the first entry whose name starts with
// (else holds) what was typed; "code - name" entries are matched on their name.
void SearchComboByName(QComboBox* combo);

}  // namespace platform
