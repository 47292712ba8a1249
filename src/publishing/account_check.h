#pragma once
// TForm1.CheckDatiSubito: whether the Subito account settings are filled.

// True when the Subito account settings are filled (password or MultigestionaleMotori
// password, name, region, city, province); otherwise shows the warning about the missing
// Subito account data, opens the options dialog on the account page and gives false.
bool CheckDatiSubito();
