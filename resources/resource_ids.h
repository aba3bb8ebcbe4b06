#pragma once
// The ids of the installer's embedded resources, for the resource script and
// the code that loads them alike. Plain macros: the resource compiler reads
// this file too.

#define PLOVIX_ICON_ID 101
#define PLOVIX_PACKAGE_ID 102  // type "BINARY": the 7z package
#define PLOVIX_LOGO_ID 103     // type "PNG", as the four below
#define PLOVIX_PROGRESS_FILL_ID 104
#define PLOVIX_PROGRESS_TRACK_ID 105
#define PLOVIX_CLOSE_ID 106
#define PLOVIX_CLOSE_HOVER_ID 107
