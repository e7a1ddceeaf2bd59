// The program's string table: message texts by resource number.
#pragma once

// The text of string `id`, or nullptr when the table has no such string.
const char* stringText(int id);

// True when the table is sorted by id without duplicates (checked by a test).
bool stringTableIsSorted();
