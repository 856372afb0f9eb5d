// The installer's message boxes: ShowProblem for problems the user must know
// about, ShowMessage for other news and AskYesNo for questions, both owned by the main window once it
// exists, and the captions built from the product name.
#pragma once

#include "platform-shell.h"

// Size of a caption buffer, terminator included.
constexpr int PROBLEM_CAPTION_SIZE = 160;

// The window that owns every box from now on (null: no owner, as in the
// windowless pass). Returns 1.
int ProblemSetOwner(ShellWindow owner);
ShellWindow ProblemOwner();

// Shows text in an OK box; a null caption is "Installation Problem...".
// Always returns 1.
int ShowProblem(const char* text, const char* caption);

// Shows a message that is no problem (DONE's closing words, the uninstaller's
// report of success) in an OK box under caption. Always returns 1.
int ShowMessage(const char* text, const char* caption);

// Asks question in a Yes/No box with a question mark; a null caption is
// "Installation...". Returns 0 when the answer is No, else 1.
int AskYesNo(const char* question, const char* caption);

// Builds product_name followed by suffix (" Installation...", say) into
// caption, which holds size bytes. The product name is cut where the whole
// would not fit, so the suffix stays whole whenever it fits at all. Returns 1.
int ProblemCaption(char* caption, int size, const char* product_name, const char* suffix);
