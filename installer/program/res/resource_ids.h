// Resource identifiers shared by the .rc scripts and the code that loads them.
#pragma once

#define IDI_APP 1  // the product icon; the first icon group is the executable's icon
