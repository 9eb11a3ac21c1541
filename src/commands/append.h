// Appending the records of another table.
#pragma once

void append_from(const char* path);
